#pragma once

#include <QString>

// Checks that a save folder and file name are usable, with the messages the tabs show, and the
// numbering that keeps every data and settings file from being overwritten. The checks never
// throw: every problem becomes false or a failed result with its message.
namespace FilePathCheck {

// The Windows system error for a name of incorrect syntax (windows.h has it as a macro).
#ifndef ERROR_INVALID_NAME
constexpr int ERROR_INVALID_NAME = 123;
#endif

struct CheckResult {
    bool valid = false;
    QString message;  // empty when valid
};

extern const char* const kNoDirectory;         // "No save directory entered"
extern const char* const kNoSuchDirectory;     // "Save directory does not exist"
extern const char* const kNoFileName;          // "No file name entered"
extern const char* const kForbiddenCharacter;  // "File name not valid, cannot contain ..."
extern const char* const kNotWritable;         // "Save directory or file name not valid"

// The nine characters no file name, device label or profile name may hold.
QString forbiddenCharacters();
bool containsForbiddenCharacter(const QString& name);

// The folder a check's message is about, to be shown with it: `folder` when the message says
// the save folder does not exist (the path typed may not be the one the user thinks of), else
// empty.
QString folderToName(const QString& message, const QString& folder);

bool pathnameValid(const QString& path);
bool pathCreatable(const QString& path);
bool pathExistsOrCreatable(const QString& path);
CheckResult validSaveCheck(const QString& folder, const QString& fileName);
CheckResult validFullPathCheck(const QString& path);
// The given path when nothing exists there, else the first free "stem (i)suffix", i >= 2.
QString checkExisting(const QString& path);

// Folder and file name joined with one separator (the file name is taken as a name, never as
// an absolute path).
QString joinPath(const QString& folder, const QString& name);

}  // namespace FilePathCheck
