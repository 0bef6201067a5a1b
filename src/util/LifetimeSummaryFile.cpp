#include "util/LifetimeSummaryFile.h"

#include "util/DurableFile.h"
#include "util/FilePathCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>

#include <cerrno>
#include <cstring>

namespace LifetimeSummaryFile {

namespace {
MeasurementFiles::SaveOutcome failed(const QString& path) {
    return {false, path, QString::fromUtf8(MeasurementFiles::kErrorSavingData)};
}
}  // namespace

QString fileName(const QString& device) {
    return QStringLiteral("%1 Lifetime Summary.csv").arg(device);
}

MeasurementFiles::SaveOutcome create(const QString& directory, const QString& device,
                                     const FileFunctions::ColumnTable& table) {
    const QString settings = QString::fromLatin1(MeasurementFiles::kSettingsFolder);
    const QString folder = FilePathCheck::joinPath(directory, settings);
    if (!QFileInfo(folder).isDir() && !QDir(directory).mkdir(settings)) return failed(QString());
    // The name is checked on its own first, so a device label cannot lead outside the folder.
    const FilePathCheck::CheckResult name = FilePathCheck::validSaveCheck(folder, fileName(device));
    if (!name.valid) return {false, QString(), name.message};
    const QString path =
        FilePathCheck::checkExisting(FilePathCheck::joinPath(folder, fileName(device)));
    const FilePathCheck::CheckResult full = FilePathCheck::validFullPathCheck(path);
    if (!full.valid) return {false, QString(), full.message};
    return replace(path, table);
}

MeasurementFiles::SaveOutcome replace(const QString& path,
                                      const FileFunctions::ColumnTable& table) {
    // Titles and numbers only, all of them ASCII, so the local encoding holds them.
    const QByteArray bytes =
        QTextCodec::codecForLocale()->fromUnicode(FileFunctions::csvText(table));
    QSaveFile file(path);
    errno = 0;
    // The write is only buffered: a full disk shows in the flush, and commit() would rename the
    // cut file over the last good one anyway.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.commit()) {
        // The file and the reason: a bare "Error saving data." at every pass says neither.
        // QSaveFile's own text after a failed flush is "Unknown error"; the system's is not.
        const QString why =
            errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
        return {false, path,
                QStringLiteral("%1 %2: %3")
                    .arg(QString::fromUtf8(MeasurementFiles::kErrorSavingData),
                         QDir::toNativeSeparators(path), why)};
    }
    DurableFile::syncFolderOf(path);  // the rename, as the file's data already are
    return {true, path, QString()};
}

Writer::Outcome Writer::replace(const FileFunctions::ColumnTable& table) {
    if (path_.isEmpty()) return {};
    const MeasurementFiles::SaveOutcome written = LifetimeSummaryFile::replace(path_, table);
    const bool was_failing = failing_;
    failing_ = !written.ok;
    ever_failed_ = ever_failed_ || failing_;
    if (!written.ok) return {false, was_failing ? QString() : written.message};
    if (!was_failing) return {};
    return {
        true,
        QStringLiteral("Lifetime summary saved again to %1").arg(QDir::toNativeSeparators(path_))};
}

}  // namespace LifetimeSummaryFile
