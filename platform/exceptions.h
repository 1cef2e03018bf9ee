// SPDX-License-Identifier: GPL-3.0-or-later
// The exception family that every handler may raise. Each carries its message
// text; the application's error dispatcher reports them (EAbort silently).
#pragma once

#include <stdexcept>
#include <string>

namespace ondrava {

class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message)
        : std::runtime_error(message), message_(message) {}
    // The whole message: what() stops at a NUL that a text typed by the user may hold.
    const std::string& Message() const { return message_; }

  private:
    std::string message_;
};

// Raised to end a handler quietly: never shown.
class EAbort : public Exception {
    using Exception::Exception;
};

class EExternal : public Exception {
    using Exception::Exception;
};
class EIntError : public EExternal {
    using EExternal::EExternal;
};
class ERangeError : public EIntError {
    using EIntError::EIntError;
};

class EConvertError : public Exception {
    using Exception::Exception;
};
class EOutOfResources : public Exception {
    using Exception::Exception;
};
class EIniFileException : public Exception {
    using Exception::Exception;
};

// Picture loading failures.
class EStreamError : public Exception {
    using Exception::Exception;
};
class EFOpenError : public EStreamError { // "Cannot open file "%s". %s"
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError { // "Stream read error"
    using EStreamError::EStreamError;
};
class EInvalidGraphic : public Exception { // "Bitmap image is not valid"
    using Exception::Exception;
};
class EJPEG : public Exception { // a JPEG the decoder rejects
    using Exception::Exception;
};

} // namespace ondrava
