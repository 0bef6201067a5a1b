#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <optional>

// Reads back a lifetime pixel file ("{device} Pixel {pixel}.csv": the header row
// Time (s),V (V),I LED (A),I PD (A) and one row of four numbers per pass). What a crash during a
// write leaves, a last row without its line end, is skipped with a warning; anything else that
// is not such a file fails with the file's name and the line.
namespace LifetimePixelFile {

// One pass as the file holds it.
struct Row {
    double seconds = 0.0;
    double volts = 0.0;
    double led = 0.0;
    double pd = 0.0;
};

struct Contents {
    QVector<double> seconds;  // elapsed time of each pass
    QVector<double> volts;    // voltage of each pass
    QVector<double> led;      // LED current of each pass
    QVector<double> pd;       // photodiode current of each pass
    QStringList warnings;     // "{name}, line {n}: …"
};

using RowSink = std::function<void(const Row&)>;

// Takes a file's bytes in pieces of any size, so that a run of weeks (ten million rows, half a
// gigabyte) is read without holding its text: each complete line is checked and handed to the
// sink at once, and only a line still waiting for its end is kept. `name` only labels the
// messages. feed() and finish() throw ReadError naming the line; rows handed over before a
// failure are not to be used by a caller that wants all or nothing.
class Reader {
  public:
    Reader(const QString& name, RowSink sink);

    void feed(const char* data, qsizetype size);
    // The end of the file: an unfinished last row is skipped with a warning.
    void finish();

    const QStringList& warnings() const { return warnings_; }
    qint64 rows() const { return rows_; }

    // No row of ours comes near this; a longer line means the file is something else.
    static constexpr qsizetype max_line = 64 * 1024;

  private:
    void line(const char* begin, const char* stop);
    [[noreturn]] void fail(qint64 line, const QString& what) const;

    QString name_;
    RowSink sink_;
    QByteArray pending_;  // the start of a line whose end has not come yet
    qint64 line_ = 0;     // lines completed so far
    qint64 rows_ = 0;
    double last_seconds_ = 0.0;
    qint64 blank_ = 0;  // the first blank line after the header, 0 while there is none
    QStringList warnings_;
};

// `name` only labels the messages. Throws ReadError.
Contents parse(const QByteArray& data, const QString& name);
// Throws NotFoundError when the file is missing, ReadError when it cannot be read or parsed.
Contents read(const QString& path);
// Streams the file through `sink` and returns the warnings; throws as read(). `bytes_read`, when
// given, follows the progress through the file (it may be watched from another thread).
QStringList readRows(const QString& path, const RowSink& sink,
                     std::atomic<qint64>* bytes_read = nullptr);

// The pixel number a file name gives: "Dev Pixel 3.csv" and its numbered copy
// "Dev Pixel 3 (2).csv" give 3; none when the name is not a pixel file's.
std::optional<int> pixelOfName(const QString& file_name);

}  // namespace LifetimePixelFile
