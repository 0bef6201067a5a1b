#pragma once

#include <QString>

#include <boost/stacktrace.hpp>
#include <stdexcept>

namespace varnalis {

// Base of every failure this system raises; the kinds below are the command library's own, and
// the application adds its kinds on the same base (so one handler sees them all). The call chain is
// captured where the error is constructed (that is, where it is thrown), so that the crash report
// can show it later.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
    // The kind's name, shown in reports ("SerialError", "InvalidValueError", ...).
    virtual const char* kind() const { return "Error"; }
    const boost::stacktrace::stacktrace& trace() const { return trace_; }

  private:
    boost::stacktrace::stacktrace trace_;
};

#define VARNALIS_ERROR_KIND(Name, Base)                          \
    class Name : public Base {                                   \
      public:                                                    \
        explicit Name(const QString& message) : Base(message) {} \
        const char* kind() const override { return #Name; }      \
    };

VARNALIS_ERROR_KIND(SerialError, Error)               // a serial port could not be opened or used
VARNALIS_ERROR_KIND(WriteTimeoutError, SerialError)   // a serial write did not finish in time
VARNALIS_ERROR_KIND(NetworkError, Error)              // a socket could not connect, send or receive
VARNALIS_ERROR_KIND(TimeoutError, Error)              // no reply began within the first-byte limit
VARNALIS_ERROR_KIND(ReplyFormatError, Error)          // a reply the chosen format cannot convert
VARNALIS_ERROR_KIND(IndexError, Error)                // a reply element that is not there
VARNALIS_ERROR_KIND(UnsupportedPlatformError, Error)  // no serial port listing on this platform

}  // namespace varnalis
