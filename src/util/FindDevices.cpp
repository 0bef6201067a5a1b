#include "util/FindDevices.h"

#include "util/Smartboardv2.h"
#include "varnalis/AddressKind.h"
#include "varnalis/Device.h"
#include "varnalis/Discovery.h"
#include "varnalis/Errors.h"
#include "varnalis/TextDecode.h"
#include "varnalis/serial_utils.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

namespace FindDevices {

namespace {
Q_LOGGING_CATEGORY(lcSearch, "FindDevices")

using Label = std::optional<QString>;

constexpr int probeTimeoutMs = 100;
constexpr double discoveryWindow = 0.1;
// Queries of one address that may be under way or waiting at once; more answers from it while
// there are this many add nothing that those queries will not find out.
constexpr int maxQueriesPerAddress = 2;
// The search reads this value of the serial number's year field as a board type never listed.
constexpr qint64 excludedYear = 67;
const QString productId = QStringLiteral("Q-310");

QString labelOf(const varnalis::SerialNumber& s) {
    return QStringLiteral("Q") + QString::number(s.board_number);
}

Label querySerialCandidate(const Seams& seams, const QString& port) {
    if (!seams.probe(port)) return std::nullopt;
    try {
        std::unique_ptr<varnalis::Device> unit = seams.open(port, 0);
        const varnalis::SerialNumber forLabel = unit->serial();
        const varnalis::SerialNumber forYear = unit->serial();
        if (forYear.year == excludedYear) return std::nullopt;
        return labelOf(forLabel);
    } catch (const std::exception& e) {
        qCInfo(lcSearch).noquote()
            << "Skipping" << port << "- its serial number could not be read:" << e.what();
    }
    return std::nullopt;
}

Label queryNetworkCandidate(const Seams& seams, const QString& address) {
    try {
        std::unique_ptr<varnalis::Device> unit = seams.open(address, varnalis::kUnitTcpPort);
        const varnalis::SerialNumber forLabel = unit->serial();
        const varnalis::SerialNumber forYear = unit->serial();
        const varnalis::Reply product = (*unit)(std::vector<varnalis::Word>{"product", "id"});
        if (product.kind() != varnalis::Reply::Kind::Text || product.text() != productId)
            return std::nullopt;
        if (forYear.year == excludedYear) return std::nullopt;
        return labelOf(forLabel);
    } catch (const std::exception& e) {
        qCInfo(lcSearch).noquote()
            << "Skipping" << address << "- it could not be queried:" << e.what();
    }
    return std::nullopt;
}

}  // namespace

bool probeSerialPort(const QString& name) {
    QSerialPort port;
    if (!varnalis::openUnitPort(port, name)) return false;

    const QByteArray command("product id");
    bool ok = port.write(command) == command.size();
    QDeadlineTimer writeDeadline(probeTimeoutMs);
    while (ok && port.bytesToWrite() > 0)
        if (!port.waitForBytesWritten(int(qMax<qint64>(writeDeadline.remainingTime(), 0))))
            ok = false;

    QByteArray answer;
    QDeadlineTimer readDeadline(probeTimeoutMs);
    while (ok && answer.size() < 5) {
        if (port.bytesAvailable() == 0 &&
            !port.waitForReadyRead(int(qMax<qint64>(readDeadline.remainingTime(), 0))))
            break;
        answer += port.read(5 - answer.size());
    }
    port.close();
    if (!ok) return false;
    // A byte sequence that is not complete UTF-8 is a failed probe.
    const std::optional<QString> text = varnalis::decodeStrictUtf8(answer);
    return text && *text == productId;
}

Seams realSeams() {
    Seams s;
    s.list_ports = [] { return varnalis::serial_ports(); };
    s.probe = probeSerialPort;
    s.broadcast = [](const std::function<void(const QString&)>& answer) {
        try {
            varnalis::discoverAddresses(QString(), discoveryWindow, answer);
        } catch (const varnalis::NetworkError& e) {
            qCWarning(lcSearch).noquote() << "No network search:" << e.what();
            return false;
        }
        return true;
    };
    s.open = [](const QString& address, int port) {
        return std::make_unique<varnalis::Device>(address, port);
    };
    return s;
}

DeviceDict findDevices() {
    return findDevices(realSeams());
}

namespace {

// The threads of one search. A probe talks through Qt's sockets and serial ports, which only
// work on threads Qt started (elsewhere they cannot create their notifiers and warn on every
// use), so each task runs on a QThread. Its result travels through a std::future, a hand-over
// the thread checker can follow; the QThread objects are only waited for and deleted here.
class SearchThreads {
  public:
    SearchThreads() = default;
    SearchThreads(const SearchThreads&) = delete;
    SearchThreads& operator=(const SearchThreads&) = delete;
    ~SearchThreads() {
        std::vector<std::unique_ptr<QThread>> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            threads.swap(threads_);
        }
        for (const auto& t : threads) t->wait();
    }

    // Runs `task` on a thread of its own. When the system refuses another thread, the task
    // runs on the first thread that waits for its result instead, so the search still
    // completes.
    template <typename T>
    std::shared_future<T> start(std::function<T()> task) {
        auto packaged = std::make_shared<std::packaged_task<T()>>(std::move(task));
        std::shared_future<T> result = packaged->get_future().share();
        std::unique_ptr<QThread> thread(QThread::create([packaged] { (*packaged)(); }));
        thread->start();
        if (thread->isRunning() || thread->isFinished()) {
            std::lock_guard<std::mutex> lock(mutex_);
            threads_.push_back(std::move(thread));
            return result;
        }
        qCWarning(lcSearch) << "No thread for a search task, it runs in turn";
        return std::async(std::launch::deferred,
                          [packaged, result] {
                              (*packaged)();
                              return result.get();
                          })
            .share();
    }

  private:
    std::mutex mutex_;  // guards threads_: serial probes are started from a search thread
    std::vector<std::unique_ptr<QThread>> threads_;
};

template <typename T>
bool isReady(const std::shared_future<T>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A task's result; a task that failed in a way its own handler did not catch counts as a
// candidate that gave no label.
Label resultOf(const std::shared_future<Label>& f, const QString& address) {
    try {
        return f.get();
    } catch (const std::exception& e) {
        qCInfo(lcSearch).noquote() << "Skipping" << address << "-" << e.what();
    }
    return std::nullopt;
}

}  // namespace

DeviceDict findDevices(const Seams& seams) {
    // Every candidate gets a thread of its own: a silent serial port costs its full probe
    // time-out and a network unit three TCP exchanges, and these waits overlap freely.
    // Declared first, so that every thread is waited for before anything it uses goes.
    SearchThreads threads;
    struct SerialResult {
        QString port;
        Label label;
    };
    std::shared_future<QVector<SerialResult>> serialHalf =
        threads.start<QVector<SerialResult>>([&seams, &threads] {
            QStringList ports;
            try {
                ports = seams.list_ports();
            } catch (const std::exception& e) {
                qCWarning(lcSearch).noquote()
                    << "No serial search: listing the ports failed:" << e.what();
            }
            QVector<std::shared_future<Label>> probes;
            for (const QString& port : ports)
                probes << threads.start<Label>(
                    [&seams, port] { return querySerialCandidate(seams, port); });
            QVector<SerialResult> results;
            for (int i = 0; i < ports.size(); ++i)
                results.append({ports[i], resultOf(probes[i], ports[i])});
            return results;
        });

    // Each answer is queried as soon as it comes in; a unit that answers twice is queried twice,
    // one query after the other, so it never has to serve two connections from us at once.
    struct Answer {
        QString address;
        std::shared_future<Label> label;
    };
    QVector<Answer> answers;
    QHash<QString, QVector<std::shared_future<Label>>> unfinished;  // per address, answer order
    int notQueued = 0;
    try {
        seams.broadcast([&](const QString& address) {
            QVector<std::shared_future<Label>>& queries = unfinished[address];
            queries.erase(std::remove_if(queries.begin(), queries.end(), isReady<Label>),
                          queries.end());
            if (queries.size() >= maxQueriesPerAddress) {
                ++notQueued;
                return;
            }
            std::shared_future<Label> before =
                queries.isEmpty() ? std::shared_future<Label>() : queries.last();
            std::shared_future<Label> query = threads.start<Label>([&seams, address, before] {
                if (before.valid()) before.wait();
                return queryNetworkCandidate(seams, address);
            });
            queries.append(query);
            answers.append({address, query});
        });
    } catch (const std::exception& e) {
        qCWarning(lcSearch).noquote() << "The network search failed:" << e.what();
    }
    if (notQueued > 0)
        qCDebug(lcSearch) << notQueued << "answers came from units already being queried twice";

    DeviceDict found;
    for (const SerialResult& r : serialHalf.get())
        if (r.label) found.insert(r.port, *r.label);
    for (const Answer& a : answers) {
        const Label label = resultOf(a.label, a.address);
        if (label) found.insert(a.address, *label);
    }
    return found;
}

int getSmartRiserID(const QString& address) {
    const std::unique_ptr<varnalis::Device> unit =
        varnalis::openAddress(address, Qt::CaseInsensitive);
    return Smartboardv2::getRiserType(*unit);
}

}  // namespace FindDevices
