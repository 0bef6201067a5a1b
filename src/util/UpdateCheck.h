#pragma once

#include "util/Version.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// Tells whether a newer version than this one has been published, from the version file at a web
// address. Blocking: it runs on the caller's thread, which needs a Qt application object, and
// ends within its time-out however the server behaves.
class UpdateCheck {
  public:
    enum class Outcome { UpdateAvailable, UpToDate, Failed };

    struct Result {
        Outcome outcome = Outcome::Failed;
        QString version;  // normal form of the published version, when it is offered
        QString reason;   // why the check failed, for the log and the command line
    };

    struct Fetch {
        bool ok = false;
        QByteArray body;
        QString error;
    };

    // A silent server must not hold the interface for long.
    static constexpr int kDefaultTimeoutMs = 5000;
    // A version file is a few bytes; anything far larger is not one.
    static constexpr qint64 kMaxBodyBytes = 64 * 1024;

    // GET `url` (http or https), following redirections that are no less safe. Fails on any
    // network error, a status outside 2xx, a body over kMaxBodyBytes, or when no byte has moved
    // for `timeoutMs`.
    static Fetch fetch(const QUrl& url, int timeoutMs = kDefaultTimeoutMs);

    // The decision on the text of a version file: "-" read as ".", a lower-case "v" at either end
    // dropped; a newer version is offered unless its normal form contains a "b" (published betas
    // are never offered).
    static Result evaluate(const QString& published, const Version& current);

    // fetch, decode, evaluate.
    static Result run(const QUrl& url, const Version& current, int timeoutMs = kDefaultTimeoutMs);
};
