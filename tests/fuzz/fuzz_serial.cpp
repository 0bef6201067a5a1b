// Serial-number decoding: whatever a unit answers to "serial" either fails the read with an
// error or gives five fields that fit their widths and form the number again.

#include "FuzzCheck.h"

#include "varnalis/Connection.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace {

// A unit whose every reply is the fuzzer's input, decoded as the socket and serial links do.
class ScriptedUnit : public varnalis::Connection {
  public:
    explicit ScriptedUnit(QString reply) : reply_(std::move(reply)) {}
    QString read(bool) override { return reply_; }
    void write(const QByteArray& cmd) override { written += cmd; }
    void close() override {}
    QString toString() const override { return QStringLiteral("<Scripted />"); }

    QByteArray written;

  private:
    QString reply_;
};

constexpr quint64 kSerialMask = (quint64(1) << 48) - 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    auto unit = std::make_shared<ScriptedUnit>(reply);
    varnalis::Device device;
    device.add_connection(unit);
    try {
        const varnalis::SerialNumber s = device.serial();
        FUZZ_CHECK(s.board_number >= 0 && s.board_number < (1 << 16), "board number: 16 bits");
        FUZZ_CHECK(s.week >= 0 && s.week < (1 << 6), "week: 6 bits");
        FUZZ_CHECK(s.year >= 0 && s.year < (1 << 8), "year: 8 bits");
        FUZZ_CHECK(s.model >= 0 && s.model < (1 << 8), "model: 8 bits");
        FUZZ_CHECK(s.product >= 0 && s.product < (1 << 10), "product: 10 bits");
        FUZZ_CHECK(s.value() <= kSerialMask, "the fields form a 48-bit number");
        FUZZ_CHECK(varnalis::SerialNumber::fromValue(s.value()) == s,
                   "the fields survive a round trip through the number");
        s.toJson();
    } catch (const varnalis::ReplyFormatError&) {
        // not a serial number: the read fails with this error, as it should
    }
    FUZZ_CHECK(unit->written == "serial", "the read sends exactly \"serial\"");
    return 0;
}
