#pragma once

#include <QObject>

#include <memory>

// Lines of standard input, one per request. Each request consumes exactly one line, so that
// answers piped in ahead of time (`printf '\n\n' | lumivar-cli ivl ...`) are taken one by one.
// A thread of its own does the blocking reads, so the event loop keeps running and no
// platform-specific polling of a console or pipe is needed.
class StdinLines : public QObject {
    Q_OBJECT
  public:
    explicit StdinLines(QObject* parent = nullptr);
    ~StdinLines() override;

    // Reads one more line; answered by lineRead or endOfInput, on this object's thread.
    void request();

  signals:
    void lineRead();
    // No further line: the input was closed (a last line without a line feed still counts as
    // a line).
    void endOfInput();

  private:
    // Hands the oldest finished read over as its signal; called through the event queue.
    Q_INVOKABLE void deliver();

    struct Shared;
    std::shared_ptr<Shared> shared_;
};
