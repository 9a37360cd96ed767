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

// What went wrong with the database, in terms that do not depend on the database software: the
// engine maps its driver's codes onto these once, and callers decide on the kind (offer to try
// again when busy, say where the alias file is looked for, ...) without reading the text.
enum class DatabaseErrorKind {
    AliasNotConfigured, // no usable line for the alias in the alias file
    FolderMissing,      // the alias's folder does not exist (or is no folder)
    FileMissing,        // the folder holds no database file
    NotADatabase,       // the file is empty, damaged, or no database at all
    ReadOnly,           // the file or its folder cannot be written
    DiskFull,           // a write found no room
    Busy,               // another user's lock was not released within the busy timeout
    Conflict,           // another user changed or deleted the record meanwhile
    OutOfRange,         // a value that the field cannot hold
    ServerUnreachable,  // the database server does not answer, or the connection to it broke
    LoginRefused,       // the server refuses this user (password, role, access rules)
    DatabaseMissing,    // the server holds no database of that name
    Other,
};

const char* toString(DatabaseErrorKind kind);

// Errors of the database engine: open, post, link, SQL, and text that a field cannot store.
// For the situations a user meets the message starts with a line in plain Dutch that says what
// happened and what to do, followed by the technical detail for support; for the others the
// message is the technical text alone.
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(std::string message)
        : Exception(message)
        , detail_(std::move(message)) {}
    EDatabaseError(DatabaseErrorKind kind, const std::string& userText, std::string detail)
        : Exception(userText.empty() ? detail : userText + "\n" + detail)
        , kind_(kind)
        , detail_(std::move(detail)) {}

    DatabaseErrorKind kind() const noexcept { return kind_; }
    // The technical text, without the user's line.
    const std::string& detail() const noexcept { return detail_; }

private:
    DatabaseErrorKind kind_ = DatabaseErrorKind::Other;
    std::string detail_;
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
