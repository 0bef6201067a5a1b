/*
 * Checks for a newer published version. fetch downloads the version file over http or https,
 * blocking on a local event loop, and evaluate reads its text as a Version and compares it with
 * the running one. run chains fetch, VersionFile::decode and evaluate, and any failure along the
 * way becomes Outcome::Failed with a reason.
 */
#include "util/UpdateCheck.h"

#include "util/VersionFile.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
UpdateCheck::Result failed(const QString& reason) {
    return {UpdateCheck::Outcome::Failed, QString(), reason};
}
}  // namespace

UpdateCheck::Fetch UpdateCheck::fetch(const QUrl& url, int timeoutMs) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {false, {}, QStringLiteral("not an http or https address")};

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The checks below read a cancelled reply as this time-out having passed.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);

    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        // Once more than 65536 bytes have arrived, the download is aborted; the flag keeps later
        // progress signals from calling abort again.
        if (received > kMaxBodyBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The check blocks the interface on purpose; user input must not start anything meanwhile.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

    Fetch result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Size is tested first because the abort above also leaves OperationCanceledError, which would
    // otherwise read as a time-out.
    if (tooLarge) {
        result.error = QStringLiteral("the answer is larger than %1 bytes").arg(kMaxBodyBytes);
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        result.error = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299) {
        // A redirection that was not followed ends here too.
        result.error = QStringLiteral("HTTP status %1").arg(status.toInt());
    } else {
        result.ok = true;
        result.body = reply->readAll();
    }
    delete reply;
    return result;
}

UpdateCheck::Result UpdateCheck::evaluate(const QString& published, const Version& current) {
    QString text = published;
    // "v1-2-0" becomes "1.2.0" before parsing.
    text.replace(QLatin1Char('-'), QLatin1Char('.'));
    // Only a lower-case "v" is dropped here; the version rules accept a "V" prefix themselves.
    while (text.startsWith(QLatin1Char('v'))) text.remove(0, 1);
    while (text.endsWith(QLatin1Char('v'))) text.chop(1);

    const std::optional<Version> version = Version::parse(text);
    // Text left empty by the stripping also fails to parse; the quoted input is cut to 80
    // characters.
    if (!version) return failed(QStringLiteral("not a version: \"%1\"").arg(published.left(80)));
    const QString normal = version->normalForm();
    // A beta such as 1.3b1 normalises to "1.3b1" and is never offered, while a newer alpha ("a")
    // or release candidate ("rc") is.
    if (*version > current && !normal.contains(QLatin1Char('b')))
        return {Outcome::UpdateAvailable, normal, QString()};
    return {Outcome::UpToDate, QString(), QString()};
}

UpdateCheck::Result UpdateCheck::run(const QUrl& url, const Version& current, int timeoutMs) {
    const Fetch fetched = fetch(url, timeoutMs);
    // The reason is prefixed with the address and a colon.
    if (!fetched.ok) return failed(QStringLiteral("%1: %2").arg(url.toString(), fetched.error));
    const std::optional<QString> text = VersionFile::decode(fetched.body);
    if (!text) return failed(QStringLiteral("the version file is neither UTF-16 nor UTF-8"));
    return evaluate(*text, current);
}
