#pragma once

#include <QByteArray>
#include <QString>

// Low-level file operations that keep a file whole and on disk through a full disk, a size
// limit and a power cut. POSIX calls; other systems fall back to Qt's files without the syncs.
namespace DurableFile {

// Appends all of `bytes` to the existing file at `path` or nothing: after a short write (a
// full disk, a size limit) the file is cut back to the size it had, so it never ends inside
// a row. Links are not followed. With `sync`, the data reach the disk before it returns; with
// `create`, a missing file is made (and its folder synced). False with `error` set (the
// system's words) when nothing was appended.
bool appendWhole(const QString& path, const QByteArray& bytes, bool sync, QString* error,
                 bool create = false);

// Makes the data of an existing file durable (fdatasync). False with `error` when it failed.
bool syncFile(const QString& path, QString* error);

// Makes a folder's entries durable (after a file was created in it or renamed into it), so a
// power cut cannot lose a file that was just made. Best effort: false when it failed.
bool syncFolder(const QString& folder);
// The same for the folder that holds `path`.
bool syncFolderOf(const QString& path);

}  // namespace DurableFile
