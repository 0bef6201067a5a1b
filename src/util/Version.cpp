/*
 * Parses version strings made of an epoch, release numbers, pre-release, post-release and
 * development tags and a local label, and prints and orders them. parse matches one
 * case-insensitive pattern and stores every number as digit text without leading zeros. That lets
 * normalForm rebuild a single spelling, and lets compare order numbers of any length without
 * converting them. compare works field by field (epoch, release, pre-release rank and phase, post,
 * development, local label) and returns -1, 0 or 1.
 */
#include "util/Version.h"

#include <QRegularExpression>

namespace {

struct PhaseTag {
    const char* tag;
    Version::Phase phase;
};

// Every spelling of a pre-release tag and the phase it stands for.
constexpr PhaseTag kPhaseTags[] = {
    {"a", Version::Phase::Alpha},
    {"alpha", Version::Phase::Alpha},
    {"b", Version::Phase::Beta},
    {"beta", Version::Phase::Beta},
    {"rc", Version::Phase::ReleaseCandidate},
    {"c", Version::Phase::ReleaseCandidate},
    {"pre", Version::Phase::ReleaseCandidate},
    {"preview", Version::Phase::ReleaseCandidate},
};

// Normal-form spelling of each phase, in phase order.
constexpr const char* kPhaseNames[] = {"a", "b", "rc"};

// Built once, on first use. The post-release group takes either a bare "-N" ("1.0-3") or a post,
// rev or r tag, so only one of post_n1 and post_n2 can be filled.
const QRegularExpression& versionPattern() {
    // Longer tags come first in each alternation so that "alpha" is not read as "a" + "lpha".
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^v?)"
            R"((?:(?<epoch>[0-9]+)!)?)"
            R"((?<release>[0-9]+(?:\.[0-9]+)*))"
            R"((?<pre>[-_.]?(?<pre_tag>alpha|a|beta|b|preview|pre|rc|c)[-_.]?)"
            R"((?<pre_n>[0-9]+)?)?)"
            R"((?<post>-(?<post_n1>[0-9]+)|[-_.]?(?:post|rev|r)[-_.]?(?<post_n2>[0-9]+)?)?)"
            R"((?<dev>[-_.]?dev[-_.]?(?<dev_n>[0-9]+)?)?)"
            R"((?:\+(?<local>[a-z0-9]+(?:[-_.][a-z0-9]+)*))?$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Digits without leading zeros; "" (an absent number) reads as 0.
QString canonicalNumber(const QString& digits) {
    int first = 0;
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0')) ++first;
    return digits.isEmpty() ? QStringLiteral("0") : digits.mid(first);
}

int compareNumbers(const QString& a, const QString& b) {
    // Expects canonical digits: a longer number is larger, so "10" beats "9", and numbers of equal
    // length compare as text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int compareFlags(bool a, bool b) {
    return a == b ? 0 : (a ? 1 : -1);
}

bool allDigits(const QString& text) {
    for (QChar c : text)
        if (!c.isDigit()) return false;
    return true;
}

// A segment of digits counts as a number and comes after any segment with letters.
int compareLocalSegments(const QString& a, const QString& b) {
    const bool aNumber = allDigits(a), bNumber = allDigits(b);
    // Numeric segments sort after textual ones, so "abc" comes before "2", and "2" comes before
    // "10".
    if (aNumber != bNumber) return aNumber ? 1 : -1;
    if (aNumber) return compareNumbers(canonicalNumber(a), canonicalNumber(b));
    return a.compare(b);
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

}  // namespace

std::optional<Version> Version::parse(const QString& text) {
    const QRegularExpressionMatch m = versionPattern().match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;

    Version v;
    // Only an epoch written in the text replaces the member's starting value.
    if (m.capturedLength(QStringLiteral("epoch")) > 0)
        v.epoch_ = canonicalNumber(m.captured(QStringLiteral("epoch")));
    for (const QString& part : m.captured(QStringLiteral("release")).split(QLatin1Char('.')))
        v.release_ << canonicalNumber(part);
    if (m.capturedLength(QStringLiteral("pre")) > 0) {
        v.has_pre_ = true;
        const QString tag = m.captured(QStringLiteral("pre_tag")).toLower();
        // The tags are unique, so one entry matches; "preview" and "c" both become a release
        // candidate.
        for (const PhaseTag& entry : kPhaseTags)
            if (tag == QLatin1String(entry.tag)) v.pre_phase_ = entry.phase;
        // An absent number reads as 0, so "1.0rc" is 1.0rc0.
        v.pre_number_ = canonicalNumber(m.captured(QStringLiteral("pre_n")));
    }
    if (m.capturedLength(QStringLiteral("post")) > 0) {
        v.has_post_ = true;
        // Only one of the two groups matched, so joining them picks its digits; "1.0.post" gets
        // post number 0.
        v.post_number_ = canonicalNumber(m.captured(QStringLiteral("post_n1")) +
                                         m.captured(QStringLiteral("post_n2")));
    }
    if (m.capturedLength(QStringLiteral("dev")) > 0) {
        v.has_dev_ = true;
        v.dev_number_ = canonicalNumber(m.captured(QStringLiteral("dev_n")));
    }
    // "+Ubuntu-1.2" becomes ["ubuntu", "1", "2"], which normalForm joins with dots.
    if (m.capturedLength(QStringLiteral("local")) > 0)
        v.local_ = m.captured(QStringLiteral("local"))
                       .toLower()
                       .split(QRegularExpression(QStringLiteral("[-_.]")));
    return v;
}

QString Version::normalForm() const {
    QString text;
    if (epoch_ != QLatin1String("0")) text += epoch_ + QLatin1Char('!');
    text += release_.join(QLatin1Char('.'));
    // No separator goes before the tag, so "V1.02-Beta-3" normalises to "1.2b3"; the phase's
    // integer value indexes kPhaseNames.
    if (has_pre_) text += QLatin1String(kPhaseNames[static_cast<int>(pre_phase_)]) + pre_number_;
    if (has_post_) text += QStringLiteral(".post") + post_number_;
    if (has_dev_) text += QStringLiteral(".dev") + dev_number_;
    if (!local_.isEmpty()) text += QLatin1Char('+') + local_.join(QLatin1Char('.'));
    return text;
}

int Version::compare(const Version& other) const {
    if (int c = compareNumbers(epoch_, other.epoch_)) return sign(c);

    // A missing trailing number counts as 0: 2.3 equals 2.3.0.
    const int parts = std::max(release_.size(), other.release_.size());
    // For 2.3 against 2.3.1, the third pass compares "0" with "1" and returns -1.
    for (int i = 0; i < parts; ++i) {
        const QString a = i < release_.size() ? release_.at(i) : QStringLiteral("0");
        const QString b = i < other.release_.size() ? other.release_.at(i) : QStringLiteral("0");
        if (int c = compareNumbers(a, b)) return sign(c);
    }

    // Pre-release rank: a bare development release (no pre, no post) comes before every
    // pre-release of its release, and a final release after all of them.
    auto preRank = [](const Version& v) {
        if (v.has_pre_) return 1;
        // A post-release that also carries dev ranks as a final release, so 1.0.post1.dev1 still
        // sorts after 1.0.
        return v.has_dev_ && !v.has_post_ ? 0 : 2;
    };
    if (int c = preRank(*this) - preRank(other)) return sign(c);
    // Equal ranks of 1 mean both sides have a pre-release; phases compare in their enum order.
    if (has_pre_) {
        if (pre_phase_ != other.pre_phase_) return pre_phase_ < other.pre_phase_ ? -1 : 1;
        if (int c = compareNumbers(pre_number_, other.pre_number_)) return sign(c);
    }

    if (int c = compareFlags(has_post_, other.has_post_)) return c;
    if (has_post_)
        if (int c = compareNumbers(post_number_, other.post_number_)) return sign(c);

    // A development release comes before the release it leads to.
    if (int c = compareFlags(!has_dev_, !other.has_dev_)) return c;
    // Both sides have dev here, so the numbers decide: 1.0a1.dev1 sorts before 1.0a1.dev2.
    if (has_dev_)
        if (int c = compareNumbers(dev_number_, other.dev_number_)) return sign(c);

    // A local label sorts after no label, so 1.0 comes before 1.0+x.
    if (int c = compareFlags(!local_.isEmpty(), !other.local_.isEmpty())) return c;
    // Segments are compared pairwise up to the length of the shorter label.
    const int segments = std::min(local_.size(), other.local_.size());
    for (int i = 0; i < segments; ++i)
        if (int c = compareLocalSegments(local_.at(i), other.local_.at(i))) return sign(c);
    // A label that is the beginning of another comes first.
    return sign(local_.size() - other.local_.size());
}
