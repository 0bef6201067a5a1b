#pragma once

#include <QString>

#include <boost/stacktrace.hpp>
#include <stdexcept>

namespace varnalis {

// Base of every failure this system raises. The call chain is captured where the error is
// constructed (that is, where it is thrown), so that the crash report can show it later.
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

VARNALIS_ERROR_KIND(SerialError, Error)              // a serial port could not be opened or used
VARNALIS_ERROR_KIND(WriteTimeoutError, SerialError)  // a serial write did not finish in time
VARNALIS_ERROR_KIND(NetworkError, Error)             // a socket could not connect, send or receive
VARNALIS_ERROR_KIND(TimeoutError, Error)             // no reply began within the first-byte limit
VARNALIS_ERROR_KIND(ReplyFormatError, Error)         // a reply the chosen format cannot convert
VARNALIS_ERROR_KIND(IndexError, Error)               // a reply element that is not there
VARNALIS_ERROR_KIND(UnsupportedPlatformError, Error)
VARNALIS_ERROR_KIND(InvalidValueError, Error)  // settings that fail validation (shown to the user)
VARNALIS_ERROR_KIND(NotFoundError, Error)      // a file or profile that does not exist
VARNALIS_ERROR_KIND(ReadError, Error)          // a file that exists but cannot be read or parsed
VARNALIS_ERROR_KIND(PermissionError, Error)    // a file or folder the user may not write
VARNALIS_ERROR_KIND(FileError, Error)          // any other file-system failure

}  // namespace varnalis
