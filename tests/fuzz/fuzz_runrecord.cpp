// The two things a resume reads from disk: the run record (JSON) and the lifetime data files
// it continues. The input's first byte chooses which. A record that parses is written back and
// reads back to the same record; a data file is either refused with a reason or split into
// whole rows and a cut tail that together are the whole input. A record's data files are
// accepted for a resume only where they resolve into the save directory of a record kept in
// its "Settings" folder.

#include "FuzzCheck.h"

#include "util/LifetimeResume.h"
#include "util/LifetimeRunRecord.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (data[0] % 2 == 0) {
        QString error;
        const std::optional<LifetimeRunRecord> record = LifetimeRunRecord::fromJson(bytes, &error);
        if (!record) {
            FUZZ_CHECK(!error.isEmpty(), "a refused record says why");
            return 0;
        }
        const QByteArray again = record->toJson();
        const std::optional<LifetimeRunRecord> back = LifetimeRunRecord::fromJson(again, &error);
        FUZZ_CHECK(back, "a record written back parses");
        FUZZ_CHECK(back->toJson() == again, "a record written back reads back the same");
        FUZZ_CHECK(back->start == record->start && back->data_files == record->data_files &&
                       back->settings == record->settings && back->serial == record->serial,
                   "the fields survive the round trip");
        static const QTemporaryDir save_dir;
        static const bool made = QDir(save_dir.path()).mkdir(QStringLiteral("Settings"));
        FUZZ_CHECK(made, "the save directory is there");
        const QString refusal = LifetimeResume::dataFileRefusal(
            *record, save_dir.filePath(QStringLiteral("Settings/Run.json")));
        if (refusal.isEmpty()) {
            const QString canonical = QFileInfo(save_dir.path()).canonicalFilePath();
            for (const QString& file : record->data_files)
                FUZZ_CHECK(
                    QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath() == canonical,
                    "an accepted data file is in the save directory");
        }
        return 0;
    }
    const LifetimeResume::DataFile f = LifetimeResume::parseDataFile(bytes, true);
    if (!f.ok) {
        FUZZ_CHECK(!f.problem.isEmpty(), "a refused data file says why");
        return 0;
    }
    FUZZ_CHECK(f.whole_bytes + f.cut.size() == bytes.size(), "whole rows and cut tail are all");
    FUZZ_CHECK(bytes.left(int(f.whole_bytes)).endsWith("\r\n"), "whole rows end with a line end");
    FUZZ_CHECK(!f.cut.contains("\r\n"), "the cut tail is one row at most");
    FUZZ_CHECK(f.samples.size() == f.rows, "every whole row is kept");
    // Shortening a file to its whole rows leaves a file that has no cut tail.
    const LifetimeResume::DataFile whole =
        LifetimeResume::parseDataFile(bytes.left(int(f.whole_bytes)), false);
    FUZZ_CHECK(whole.ok && whole.cut.isEmpty() && whole.rows == f.rows,
               "the repaired file reads whole");
    return 0;
}
