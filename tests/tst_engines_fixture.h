#pragma once

// Shared by the engine tests: a clock that moves only when slept on, and a device opener that
// hands every new handle the same scripted connection, counting the opens.

#include "fixtures/RecordingConnection.h"
#include "models/CurrentRanging.h"
#include "util/Clock.h"
#include "util/Worker.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>
#include <memory>

namespace enginetest {

class TestClock : public Clock {
  public:
    double now() override { return t; }
    void sleep(double seconds) override {
        t += seconds;
        ++sleeps;
        if (onSleep) onSleep(t);
    }
    double t = 1000.0;  // an arbitrary origin: nothing may assume the clock starts at 0
    long sleeps = 0;
    std::function<void(double)> onSleep;
};

struct Bench {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<fixtures::RecordingConnection> conn =
        std::make_shared<fixtures::RecordingConnection>([c = clock] { return c->now(); });
    int opens = 0;

    DeviceOpener opener() {
        return [this](const QString&) {
            ++opens;
            auto dev = std::make_unique<varnalis::Device>();
            dev->add_connection(conn);
            return dev;
        };
    }

    QStringList commands() const { return conn->commands(); }

    // Commands with the wait that followed each (not counting the handle's own 1 ms pause
    // before the next write), e.g. "smu1 set range 1 +50"; the last command has no wait.
    QStringList timeline() const {
        const auto writes = conn->writes();
        QStringList out;
        for (int i = 0; i < writes.size(); ++i) {
            if (i + 1 == writes.size()) {
                out << writes[i].command;
                break;
            }
            const double gap = writes[i + 1].time - writes[i].time - 0.001;
            out << QStringLiteral("%1 +%2").arg(writes[i].command).arg(std::lround(gap * 1000));
        }
        return out;
    }

    double timeOf(int index) const { return conn->writes().at(index).time; }
};

// The kind of the failure `run` throws ("" when it throws none), looking through the
// PartialResult in which a run hands over what it measured before the failure.
inline QString failureKind(const std::function<void()>& run) {
    try {
        try {
            run();
        } catch (const Worker::PartialResult& partial) {
            std::rethrow_if_nested(partial);
            throw;
        }
    } catch (const varnalis::Error& e) {
        return QString::fromLatin1(e.kind());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

inline const QString kErrorFlag = QStringLiteral("true") + QChar(0);

// Expected trace helpers.
inline QStringList boardReset(int lastWait) {
    return {QStringLiteral("smartio set direction port 0 0 +0"),
            QStringLiteral("smartio set direction port 1 0 +0"),
            QStringLiteral("smartio set direction port 2 0 +0"),
            QStringLiteral("smartio set direction port 3 0 +0"),
            QStringLiteral("smartio set value port 0 0 +50"),
            QStringLiteral("smartio set value port 1 0 +50"),
            QStringLiteral("smartio set value port 2 1 +50"),
            QStringLiteral("smartio set value port 3 0 +%1").arg(lastWait)};
}

}  // namespace enginetest
