/*
 * Writes tables as CSV or as tab-separated text, and stores settings profiles as INI-style text
 * files in a per-application folder. Tables are built by csvText or rowText, encoded in the locale
 * codec by encodeLocal, and written by writeBytes, which turns Qt file errors into PermissionError
 * or FileError. profileText and parseProfileText serialise and read profiles so that continuation
 * lines survive a round trip. writeConfigFile reports its failures only as diagnostics, while the
 * reading and removing functions throw NotFoundError or ReadError.
 */
#include "util/FileFunctions.h"

#include "util/AppErrors.h"
#include "util/FilePathCheck.h"
#include "varnalis/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextCodec>

#include <cstdio>

Q_LOGGING_CATEGORY(lcFileFunctions, "Lumivar.FileFunctions")

namespace FileFunctions {

// ---- cells and writers ----

QString Cell::text() const {
    // Only Kind::Text leaves the switch, returning the stored string; the number kinds use the
    // command library's formatting.
    switch (kind_) {
        case Kind::Whole:
            return varnalis::formatInteger(whole_);
        case Kind::Real:
            return varnalis::formatReal(real_);
        case Kind::Truth:
            return varnalis::formatBool(truth_);
        case Kind::Text:
            break;
    }
    return text_;
}

QString Cell::realText() const {
    // Writes a whole number in real form. csvText uses this when every cell is a number and at
    // least one is real, so the whole file reads uniformly.
    if (kind_ == Kind::Whole) return varnalis::formatReal(double(whole_));
    return text();
}

namespace {

// Any comma, quote or line break puts the field in quotes with inner quotes doubled; for example,
// a"b becomes "a""b".
QString csvField(const QString& text) {
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) {
        QString quoted = text;
        quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return text;
}

QByteArray encodeLocal(const QString& text, const QString& path) {
    QTextCodec* codec = QTextCodec::codecForLocale();
    // Throws before any file is opened, so text that the locale encoding cannot hold never reaches
    // the file.
    if (!codec->canEncode(text))
        throw FileError(
            QStringLiteral("%1: text cannot be written in the system encoding").arg(path));
    return codec->fromUnicode(text);
}

[[noreturn]] void throwFileError(const QFileDevice& file, const QString& path) {
    const QString message = QStringLiteral("%1: %2").arg(path, file.errorString());
    // Only a permission failure gets its own error kind; every other Qt file error becomes
    // FileError with the path and Qt's message.
    if (file.error() == QFileDevice::PermissionsError) throw PermissionError(message);
    throw FileError(message);
}

void writeBytes(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
    QFile file(path);
    if (!file.open(mode)) throwFileError(file, path);
    // Write, flush and close are each checked in turn, because a full disk can show up at any of
    // them while data is still buffered.
    if (file.write(bytes) != bytes.size() || !file.flush()) throwFileError(file, path);
    file.close();
    if (file.error() != QFileDevice::NoError) throwFileError(file, path);
}

void writeCsv(const ColumnTable& table, const QString& path, QIODevice::OpenMode mode) {
    const QByteArray bytes = encodeLocal(csvText(table), path);
    writeBytes(path, bytes, mode);
}

QString rowText(const RowTable& rows, QChar separator) {
    QString out;
    for (const Row& row : rows) {
        QString line;
        for (const Cell& cell : row) line += cell.text() + separator;
        // Drops the trailing separator; a row with no cells gives an empty line.
        if (!line.isEmpty()) line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out;
}

void writeRows(const RowTable& rows, const QString& path, QIODevice::OpenMode mode) {
    // The path's ending picks the separator: "a.csv" gives commas and "a.txt" gives tabs. Anything
    // else, including an upper-case ".CSV", throws before anything is written.
    QChar separator;
    if (path.endsWith(QLatin1String(".csv")))
        separator = QLatin1Char(',');
    else if (path.endsWith(QLatin1String(".txt")))
        separator = QLatin1Char('\t');
    else
        throw InvalidValueError(
            QStringLiteral("%1: only .csv and .txt files can be written").arg(path));
    // Text mode lets Qt write the platform's line ending for each '\n', whereas csvText writes
    // "\r\n" itself.
    writeBytes(path, encodeLocal(rowText(rows, separator), path), mode | QIODevice::Text);
}

}  // namespace

QString csvText(const ColumnTable& table) {
    // The first pass finds the longest column and records whether any non-number or real cell
    // appears; the second loop then counts short columns as text.
    int rows = 0;
    bool anyText = false;
    bool anyReal = false;
    for (const Column& column : table) {
        rows = qMax(rows, column.size());
        for (const Cell& cell : column) {
            if (!cell.isNumber()) anyText = true;
            if (cell.kind() == Cell::Kind::Real) anyReal = true;
        }
    }
    for (const Column& column : table)
        if (column.size() < rows) anyText = true;  // padding cells are empty text
    // For example, columns {1, 2.5} and {3, 4} give allReal, so 1, 3 and 4 are written in real
    // form. Any text cell or shorter column keeps every cell in its own form.
    const bool allReal = !anyText && anyReal;

    QString out;
    for (int r = 0; r < rows; ++r) {
        QStringList fields;
        for (const Column& column : table) {
            if (r >= column.size()) {
                fields << QString();
                continue;
            }
            const Cell& cell = column[r];
            fields << csvField(allReal ? cell.realText() : cell.text());
        }
        // A row made of a single empty field would otherwise be a blank line, so it is written as
        // an explicit empty quoted field.
        if (fields.size() == 1 && fields.front().isEmpty())
            out += QStringLiteral("\"\"");
        else
            out += fields.join(QLatin1Char(','));
        out += QStringLiteral("\r\n");
    }
    return out;
}

void saveToCsv(const ColumnTable& table, const QString& path) {
    writeCsv(table, path, QIODevice::WriteOnly | QIODevice::Truncate);
}

void appendToCsv(const ColumnTable& table, const QString& path) {
    writeCsv(table, path, QIODevice::WriteOnly | QIODevice::Append);
}

void saveToFile(const RowTable& rows, const QString& path) {
    writeRows(rows, path, QIODevice::WriteOnly | QIODevice::Truncate);
}

void appendToFile(const RowTable& rows, const QString& path) {
    writeRows(rows, path, QIODevice::WriteOnly | QIODevice::Append);
}

// ---- settings profiles ----

namespace {

const QString kIniSuffix = QStringLiteral(".ini");

// Prints to stderr and flushes at once, then also logs the message under this file's logging
// category.
void diagnostic(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    qCWarning(lcFileFunctions).noquote() << message;
}

// A profile name is a file name in the profile folder and must not lead out of it.
bool safeProfileName(const QString& name) {
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

}  // namespace

QString profileBaseFolder() {
    // LOCALAPPDATA is used when it is set; otherwise the generic data location from QStandardPaths
    // is used. A fixed organisation subfolder is added to either.
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::toNativeSeparators(FilePathCheck::joinPath(base, QStringLiteral("Kestrine")));
}

QString profileFolder(const QString& software) {
    return QDir::toNativeSeparators(
        FilePathCheck::joinPath(profileBaseFolder(), QDir::toNativeSeparators(software)));
}

QString profilePath(const QString& software, const QString& fileName) {
    // The suffix is always appended and never checked: "lab" gives lab.ini, and "x.ini" would give
    // x.ini.ini.
    return FilePathCheck::joinPath(profileFolder(software), fileName + kIniSuffix);
}

QString profileText(const SettingDict& record) {
    QString text;
    // Sections and keys come out in the dictionaries' insertion order, and each section ends with
    // a blank line, which parseProfileText skips.
    for (const auto& section : record.entries()) {
        text += QLatin1Char('[') + section.first + QStringLiteral("]\n");
        for (const auto& key : section.second.entries()) {
            // A value read from continuation lines holds line breaks; each is written as a line
            // break plus indentation, the continuation form, or the file would not read back.
            QString value = key.second.toProfileText();
            // For example, "a\nb" is written as "a" followed by a line "    b", and
            // parseProfileText joins these back with the line break.
            value.replace(QLatin1Char('\n'), QLatin1String("\n    "));
            text += key.first + QStringLiteral(" = ") + value + QLatin1Char('\n');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

ProfileText parseProfileText(const QString& text) {
    // All three line-break styles split lines, so a profile saved with any of them reads the same
    // way.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineBreak);
    ProfileText profile;
    QString section;  // current section
    bool inSection = false;
    QString key;            // key of the value that a continuation line extends
    bool afterKey = false;  // the previous line was a key or continuation line
    int number = 0;
    // number is captured by reference, so the message names the line being read at the moment of
    // the throw.
    auto malformed = [&number](const QString& why) {
        throw ReadError(QStringLiteral("Line %1: %2").arg(number).arg(why));
    };
    for (const QString& line : lines) {
        ++number;
        const QString trimmed = line.trimmed();
        // A blank or comment line also ends any continuation, so an indented line after it is
        // parsed on its own.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) ||
            trimmed.startsWith(QLatin1Char(';'))) {
            afterKey = false;
            continue;
        }
        // The untrimmed line is tested for indentation, since trimmed has lost it. Right after a
        // key, even an indented "[x]" is taken as value text.
        if (afterKey && line.front().isSpace()) {
            QString& value = profile[section][key];
            value += QLatin1Char('\n') + trimmed;
            continue;
        }
        afterKey = false;
        // The size > 2 test keeps "[]" from being a section; it then fails as a line with neither
        // '=' nor ':'.
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')) &&
            trimmed.size() > 2) {
            const QString name = trimmed.mid(1, trimmed.size() - 2);
            // A repeated section is an error rather than being merged, so each key comes from
            // exactly one line.
            if (profile.contains(name))
                malformed(QStringLiteral("section [%1] occurs twice").arg(name));
            profile.insert(name, OrderedMap<QString>());
            section = name;
            inSection = true;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        const int colon = line.indexOf(QLatin1Char(':'));
        int at = eq;
        // Whichever of '=' and ':' comes first splits the key from the value: "a: b=c" gives key a
        // and value "b=c".
        if (at < 0 || (colon >= 0 && colon < at)) at = colon;
        if (at < 0) malformed(QStringLiteral("neither a section, a key nor a comment"));
        if (!inSection) malformed(QStringLiteral("key before the first section"));
        // Keys are lower-cased, so "Gain" and "gain" count as duplicates. Section names and values
        // keep their case.
        const QString name = line.left(at).trimmed().toLower();
        if (name.isEmpty()) malformed(QStringLiteral("empty key"));
        OrderedMap<QString>& keys = profile[section];
        if (keys.contains(name))
            malformed(QStringLiteral("key %1 occurs twice in [%2]").arg(name, section));
        keys.insert(name, line.mid(at + 1).trimmed());
        key = name;
        afterKey = true;
    }
    return profile;
}

void writeConfigFile(const QString& software, const QString& fileName, const SettingDict& record) {
    // This function reports failures only through diagnostic; it neither throws nor returns a
    // status.
    if (!safeProfileName(fileName)) {
        diagnostic(
            QStringLiteral("Settings profile not written: invalid name \"%1\"").arg(fileName));
        return;
    }
    const QString folder = profileFolder(software);
    // A failed mkpath is only reported; the save below is still attempted and reports its own
    // error.
    if (!QDir().mkpath(folder))
        diagnostic(QStringLiteral("Cannot create the profile folder %1").arg(folder));

    const QString path = profilePath(software, fileName);
    const QString text = profileText(record);
    QTextCodec* codec = QTextCodec::codecForLocale();
    if (!codec->canEncode(text)) {
        diagnostic(QStringLiteral("Settings profile %1 not written: it holds characters the "
                                  "system encoding cannot represent")
                       .arg(path));
        return;
    }
    // Written aside and renamed into place, so a failure leaves an existing profile intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        diagnostic(
            QStringLiteral("Cannot write settings profile %1: %2").arg(path, file.errorString()));
        return;
    }
    // canEncode was checked above, so this conversion does not need to substitute any character.
    const QByteArray bytes = codec->fromUnicode(text);
    // flush() first: commit() renames a file cut by a full disk over the existing profile.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        diagnostic(
            QStringLiteral("Cannot write settings profile %1: %2").arg(path, file.errorString()));
}

ProfileText readProfileFile(const QString& path) {
    // Existence is checked first so that a missing profile gives NotFoundError, distinct from the
    // ReadError of an unreadable one.
    if (!QFileInfo::exists(path))
        throw NotFoundError(QStringLiteral("Settings profile not found: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ReadError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    // The converter state counts bytes the locale codec cannot decode; any such byte rejects the
    // whole file rather than reading altered text.
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForLocale()->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        throw ReadError(QStringLiteral("%1: not readable in the system encoding").arg(path));
    try {
        return parseProfileText(text);
    } catch (const ReadError& e) {
        throw ReadError(QStringLiteral("%1: %2").arg(path, e.message()));
    }
}

ProfileText readConfigFile(const QString& software, const QString& fileName) {
    const QString path = profilePath(software, fileName);
    // An unsafe name is reported as not found; the path is built first only so the message can
    // show it.
    if (!safeProfileName(fileName))
        throw NotFoundError(QStringLiteral("Settings profile not found: %1").arg(path));
    return readProfileFile(path);
}

std::optional<QStringList> getConfigList(const QString& software) {
    const QString folder = profileFolder(software);
    // A missing folder gives nullopt, which tells it apart from an existing folder with no
    // profiles, which gives an empty list.
    if (!QFileInfo(folder).isDir()) return std::nullopt;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    QStringList names;
    for (const QString& entry : entries)
        if (entry.endsWith(kIniSuffix, Qt::CaseSensitive)) names << entry.chopped(4);
    return names;
}

ProfileNameCheck checkProfileName(const QString& software, const QString& name) {
    using O = ProfileNameCheck::Outcome;
    if (name.isEmpty()) return {O::Empty, QStringLiteral("No profile name given.")};
    const FilePathCheck::CheckResult check =
        FilePathCheck::validSaveCheck(profileFolder(software), name);
    if (!check.valid) return {O::Refused, check.message};
    if (QFileInfo::exists(profilePath(software, name))) return {O::Exists, QString()};
    return {O::Free, QString()};
}

void removeConfigFile(const QString& software, const QString& fileName) {
    const QString path = profilePath(software, fileName);
    const QFileInfo info(path);
    // A dangling symbolic link still counts as present, so it can be removed even though exists()
    // follows the link and reports false.
    if (!safeProfileName(fileName) || (!info.exists() && !info.isSymLink()))
        throw NotFoundError(QStringLiteral("Settings profile not found: %1").arg(path));
    QFile file(path);
    if (!file.remove()) {
        // If the file disappeared between the check and the remove, this is reported as not found;
        // any other remove failure becomes PermissionError.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            throw NotFoundError(QStringLiteral("Settings profile not found: %1").arg(path));
        throw PermissionError(QStringLiteral("Cannot delete %1: %2").arg(path, file.errorString()));
    }
}

}  // namespace FileFunctions
