#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A release version number: read from text, written in its normal form and ordered.
//
// Numbers are kept as their digits without leading zeros, so a published "2.2.99999999999999999999"
// still compares correctly instead of overflowing.
class Version {
  public:
    enum class Phase { Alpha, Beta, ReleaseCandidate };

    // Reads `text` (any letter case, white space at either end ignored); nothing when the text is
    // not a valid version.
    static std::optional<Version> parse(const QString& text);

    // "1!2.3.0rc1.post2.dev3+local.1": epoch only when not 0, local label in lower case.
    QString normalForm() const;

    // Negative, zero or positive as this version comes before, equals or comes after `other`.
    int compare(const Version& other) const;

    bool operator==(const Version& other) const { return compare(other) == 0; }
    bool operator!=(const Version& other) const { return compare(other) != 0; }
    bool operator<(const Version& other) const { return compare(other) < 0; }
    bool operator>(const Version& other) const { return compare(other) > 0; }
    bool operator<=(const Version& other) const { return compare(other) <= 0; }
    bool operator>=(const Version& other) const { return compare(other) >= 0; }

  private:
    Version() = default;

    QString epoch_ = QStringLiteral("0");
    QStringList release_;
    bool has_pre_ = false;
    Phase pre_phase_ = Phase::Alpha;
    QString pre_number_;
    bool has_post_ = false;
    QString post_number_;
    bool has_dev_ = false;
    QString dev_number_;
    QStringList local_;  // lower case
};
