#pragma once

#include "varnalis/Errors.h"

// The application's own failure kinds. They concern settings, profiles and save paths, which the
// command library knows nothing about; they share its base so that the worker, the crash report
// and the CLI handle every failure alike.

// Settings that fail validation; the text is shown to the user.
VARNALIS_ERROR_KIND(InvalidValueError, varnalis::Error)
// A file or profile that does not exist.
VARNALIS_ERROR_KIND(NotFoundError, varnalis::Error)
// A file that exists but cannot be read or parsed.
VARNALIS_ERROR_KIND(ReadError, varnalis::Error)
// A file or folder the user may not write.
VARNALIS_ERROR_KIND(PermissionError, varnalis::Error)
// Any other file-system failure.
VARNALIS_ERROR_KIND(FileError, varnalis::Error)
