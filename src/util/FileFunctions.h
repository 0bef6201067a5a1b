#pragma once

#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The CSV and text writers and the settings-profile store. None of this needs widgets; the
// dialogs of the module live in FileDialogs.h (lumivar_ui).
namespace FileFunctions {

// One cell of a written table: text, a whole number, a real or a truth value. A whole number
// and a real of the same value are written differently ("0" and "0.0").
class Cell {
  public:
    enum class Kind { Text, Whole, Real, Truth };

    Cell() = default;  // empty text
    Cell(const QString& text) : kind_(Kind::Text), text_(text) {}
    Cell(const char* text) : kind_(Kind::Text), text_(QString::fromUtf8(text)) {}
    Cell(int v) : kind_(Kind::Whole), whole_(v) {}
    Cell(qint64 v) : kind_(Kind::Whole), whole_(v) {}
    Cell(double v) : kind_(Kind::Real), real_(v) {}
    Cell(bool v) : kind_(Kind::Truth), truth_(v) {}
    Cell(const MeasuredValue& v)
        : kind_(v.isWhole() ? Kind::Whole : Kind::Real),
          whole_(v.isWhole() ? qint64(v.value()) : 0),
          real_(v.value()) {}

    Kind kind() const { return kind_; }
    bool isNumber() const { return kind_ == Kind::Whole || kind_ == Kind::Real; }
    // The cell's own text: numbers in the shortest exact form, truth values True/False.
    QString text() const;
    // A number written as a real even when whole (3 -> "3.0").
    QString realText() const;

  private:
    Kind kind_ = Kind::Text;
    QString text_;
    qint64 whole_ = 0;
    double real_ = 0.0;
    bool truth_ = false;
};

using Column = QVector<Cell>;
using ColumnTable = QVector<Column>;  // column i -> field i of every row
using Row = QVector<Cell>;
using RowTable = QVector<Row>;

// The rows of a column table as CSV text (CR LF line ends). Columns shorter than the longest
// are padded with empty cells, so no value moves to another row.
QString csvText(const ColumnTable& table);

// Column writers. Throw PermissionError / FileError when the file cannot be opened or
// written; a file opened before the error keeps what was written.
void saveToCsv(const ColumnTable& table, const QString& path);
void appendToCsv(const ColumnTable& table, const QString& path);

// Row writers: comma for ".csv", tab for ".txt"; any other suffix throws
// InvalidValueError before anything is written. No cell is quoted.
void saveToFile(const RowTable& rows, const QString& path);
void appendToFile(const RowTable& rows, const QString& path);

// ---- settings profiles ----

// LOCALAPPDATA/Kestrine when LOCALAPPDATA is set, else the per-user data folder + /Kestrine.
QString profileBaseFolder();
// base / software; `software` may use either separator ("Corvessa/I-V Characterisation").
QString profileFolder(const QString& software);
QString profilePath(const QString& software, const QString& fileName);

// The INI text of a record, with "\n" line ends (the file gets the platform's).
QString profileText(const SettingDict& record);
// Parses profile text; throws ReadError when it is malformed.
ProfileText parseProfileText(const QString& text);

// Writes the profile, replacing one of that name. Never throws: a failure goes to standard
// error and the log, and an existing profile stays as it was.
void writeConfigFile(const QString& software, const QString& fileName, const SettingDict& record);
// Throws NotFoundError when missing, ReadError when unreadable/malformed.
ProfileText readConfigFile(const QString& software, const QString& fileName);
// Reads a profile file by its path (lumivar-cli), with the same rules and errors.
ProfileText readProfileFile(const QString& path);
// Profile names in folder order; nullopt when the folder does not exist.
std::optional<QStringList> getConfigList(const QString& software);

// The non-dialog part of getProfileName: the answer for a name the user typed.
struct ProfileNameCheck {
    enum class Outcome { Empty, Refused, Exists, Free };
    Outcome outcome;
    QString message;  // for Empty and Refused
};
ProfileNameCheck checkProfileName(const QString& software, const QString& name);

// The non-dialog part of deleteConfigFile. Throws NotFoundError when the profile is
// missing and PermissionError when the file system refuses.
void removeConfigFile(const QString& software, const QString& fileName);

}  // namespace FileFunctions

Q_DECLARE_METATYPE(FileFunctions::Cell)
