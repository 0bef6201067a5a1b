#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace varnalis {

// The parsed reply of a command: empty (no reply was possible), text, list of texts, real,
// array of reals or matrix of reals (a list of rows).
class Reply {
  public:
    enum class Kind { Empty, Text, TextList, Real, Array, Matrix };

    Reply() = default;  // empty
    static Reply fromText(const QString& text);
    static Reply fromTextList(const QStringList& list);
    static Reply fromReal(double value);
    static Reply fromArray(const QVector<double>& values);
    static Reply fromMatrix(const QVector<QVector<double>>& rows);

    Kind kind() const { return kind_; }
    bool isEmpty() const { return kind_ == Kind::Empty; }

    // Typed access; each throws ReplyFormatError when the reply is of another kind.
    QString text() const;
    QStringList textList() const;
    double real() const;
    QVector<double> array() const;
    QVector<QVector<double>> matrix() const;

    // Positional access: a matrix gives its row (an array), an array its real, a list its text,
    // a text its character. Throws IndexError when the element is not there; a real and the
    // empty reply have no elements.
    Reply at(int index) const;
    Reply operator[](int index) const { return at(index); }
    int size() const;

    // JSON text: null, a string, an array of strings, a number, an array of numbers or an array
    // of arrays of numbers.
    QString toJson() const;

    bool operator==(const Reply& other) const;
    bool operator!=(const Reply& other) const { return !(*this == other); }

  private:
    Kind kind_ = Kind::Empty;
    QString text_;
    QStringList list_;
    double real_ = 0.0;
    QVector<double> array_;
    QVector<QVector<double>> matrix_;
};

}  // namespace varnalis
