#pragma once

#include <QApplication>

// The application object. An exception must never unwind through Qt's event loop: whatever
// escapes an event handler is reported here, the handler is abandoned and the loop goes on.
class LumivarApplication : public QApplication {
    Q_OBJECT
  public:
    LumivarApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
