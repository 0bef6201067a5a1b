/*
 * Catches whatever escapes an event's dispatch, reports it through except_hook and returns false,
 * so the event counts as unhandled.
 */
#include "gui/LumivarApplication.h"

#include "gui/CrashReport.h"

LumivarApplication::LumivarApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool LumivarApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        except_hook(std::current_exception());
        return false;
    }
}
