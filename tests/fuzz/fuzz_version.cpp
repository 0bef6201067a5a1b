// The update check's reading of a published version file: the body decoded as the check decodes
// it, then the version rules. A version must read back from its own normal form to an equal
// value, and the order must be a strict order against the program's own version.

#include "FuzzCheck.h"

#include "util/UpdateCheck.h"
#include "util/Version.h"
#include "util/VersionFile.h"

#include <QByteArray>
#include <QString>

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

void checkVersion(const QString& text) {
    const std::optional<Version> v = Version::parse(text);
    if (!v) return;
    const QString normal = v->normalForm();
    const std::optional<Version> again = Version::parse(normal);
    FUZZ_CHECK(again.has_value(), "a normal form reads back");
    FUZZ_CHECK(*again == *v, "a normal form reads back to an equal version");
    FUZZ_CHECK(again->normalForm() == normal, "the normal form is stable");
    FUZZ_CHECK(v->compare(*v) == 0, "a version equals itself");

    static const Version own = *Version::parse(QStringLiteral("2.2.2"));
    FUZZ_CHECK(sign(v->compare(own)) == -sign(own.compare(*v)), "the order is antisymmetric");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The raw bytes as text too, so the rules see inputs the decoder would not let through.
    checkVersion(QString::fromUtf8(bytes));
    const std::optional<QString> text = VersionFile::decode(bytes);
    if (!text) return 0;
    checkVersion(*text);
    const UpdateCheck::Result result =
        UpdateCheck::evaluate(*text, *Version::parse(QStringLiteral("2.2.2")));
    if (result.outcome == UpdateCheck::Outcome::UpdateAvailable) {
        FUZZ_CHECK(!result.version.isEmpty(), "an offered version is named");
        FUZZ_CHECK(!result.version.contains(QLatin1Char('b')), "a beta is never offered");
    }
    return 0;
}
