#pragma once

#include <QString>

// What the update check tells the user, in the tabs and on the command line.
namespace UpdateMessages {

// "Version {version} available, click to visit the downloads page" (the link's text).
QString updateAvailable(const QString& version);
// The message box form: the text above as a link to `downloadsPage`, followed by ".".
QString updateAvailableLink(const QString& version, const QString& downloadsPage);
// "Software is up to date."
QString upToDate();
// "Error: Unable to check if software update is available"
QString checkFailed();

}  // namespace UpdateMessages
