// The monitor's reading of what a broker hands it: a topic line, then a status payload. Any
// bytes may come from a broker; a status read back must be written again to a text that reads
// back to the same status, and a station name must survive its topic escaping.

#include "FuzzCheck.h"

#include "telemetry/StationStatus.h"
#include "telemetry/TopicNames.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int newline = bytes.indexOf('\n');
    const QByteArray topic = newline < 0 ? QByteArray() : bytes.left(newline);
    const QByteArray payload = newline < 0 ? bytes : bytes.mid(newline + 1);

    QString station;
    if (TopicNames::stationOfStatusTopic(QString::fromUtf8(topic), &station)) {
        const QString encoded = TopicNames::encodeName(station);
        FUZZ_CHECK(!encoded.contains(QLatin1Char('/')) && !encoded.contains(QLatin1Char('+')) &&
                       !encoded.contains(QLatin1Char('#')),
                   "an encoded name is one topic level without wildcards");
        bool ok = false;
        FUZZ_CHECK(TopicNames::decodeName(encoded, &ok) == station && ok,
                   "a name reads back from its encoding");
        QString again;
        FUZZ_CHECK(TopicNames::stationOfStatusTopic(QString::fromUtf8(TopicNames::status(station)),
                                                    &again) &&
                       again == station,
                   "the status topic of a station names it");
    }

    const std::optional<StationStatus> status = StationStatus::parse(payload);
    if (!status) return 0;
    (void)status->worstRatio();
    (void)status->updatedTime();
    const QByteArray written = status->toJson();
    const std::optional<StationStatus> back = StationStatus::parse(written);
    FUZZ_CHECK(back.has_value(), "a written status reads back");
    FUZZ_CHECK(back->toJson() == written || StationStatus::parse(back->toJson()) == back,
               "a written status is stable");
    FUZZ_CHECK(back->pixels == status->pixels && back->pass == status->pass &&
                   back->elapsed_s == status->elapsed_s && back->ratio == status->ratio &&
                   back->dropped == status->dropped,
               "numbers read back to the same values");
    return 0;
}
