#pragma once

#include <exception>
#include <string>

namespace platform {

// The error classes of the whole system. Handlers tell them apart by their exact class (an input
// error is treated in place, the base class always reaches the user), so each level is a class of
// its own and nothing is thrown that does not derive from Exception.
class Exception : public std::exception {
public:
    explicit Exception(std::string message)
        : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// A silent abort: the caller's remaining steps do not run and no message is shown.
class EAbort : public Exception {
public:
    EAbort()
        : Exception("Operation aborted") {}
};

// Text that is not a valid number, date or other value of the wanted kind.
class EConvertError : public Exception {
    using Exception::Exception;
};

// Errors of the database engine: open, post, link, SQL, and text that a field cannot store.
class EDatabaseError : public Exception {
    using Exception::Exception;
};

// Text that a number field cannot store ("'x' is not a valid integer value for field 'WONING'").
// Still a database error for everyone who catches those; its own class lets the window treat it
// as an input error.
class EFieldConversionError : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

// Input that does not fit a field's edit mask.
class EDBEditError : public Exception {
    using Exception::Exception;
};

// A value outside the range that its target holds.
class ERangeError : public Exception {
    using Exception::Exception;
};

// A registry value that exists but cannot be read as wanted.
class ERegistryException : public Exception {
    using Exception::Exception;
};

} // namespace platform
