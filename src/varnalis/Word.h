#pragma once

#include <QString>

#include <variant>

namespace varnalis {

// One word of a command or one argument of a send: text, integer, real or truth value.
class Word {
  public:
    Word(const char* text) : value_(QString::fromUtf8(text)) {}
    Word(const QString& text) : value_(text) {}
    Word(int v) : value_(qint64(v)) {}
    Word(long v) : value_(qint64(v)) {}
    Word(long long v) : value_(qint64(v)) {}
    Word(unsigned v) : value_(qint64(v)) {}
    Word(unsigned long v) : value_(qint64(v)) {}
    Word(unsigned long long v) : value_(qint64(v)) {}
    Word(double v) : value_(v) {}
    Word(bool v) : value_(v) {}
    QString toText() const;  // text itself, integer digits, shortest real, "True"/"False"
    bool operator==(const Word& other) const { return value_ == other.value_; }
    bool operator!=(const Word& other) const { return !(*this == other); }

  private:
    std::variant<QString, qint64, double, bool> value_;
};

}  // namespace varnalis
