/*
 * Gives each database error kind a short fixed English name, as a string literal that the caller
 * must not free.
 */
#include "platform/errors/Errors.h"

namespace platform {

const char* toString(DatabaseErrorKind kind) {
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind added without a name.
    switch (kind) {
    case DatabaseErrorKind::AliasNotConfigured:
        return "alias not configured";
    case DatabaseErrorKind::FolderMissing:
        return "folder missing";
    case DatabaseErrorKind::FileMissing:
        return "file missing";
    case DatabaseErrorKind::NotADatabase:
        return "not a database";
    case DatabaseErrorKind::ReadOnly:
        return "read-only";
    case DatabaseErrorKind::DiskFull:
        return "disk full";
    case DatabaseErrorKind::Busy:
        return "busy";
    case DatabaseErrorKind::Conflict:
        return "conflict";
    case DatabaseErrorKind::OutOfRange:
        return "out of range";
    case DatabaseErrorKind::ServerUnreachable:
        return "server unreachable";
    case DatabaseErrorKind::LoginRefused:
        return "login refused";
    case DatabaseErrorKind::DatabaseMissing:
        return "database missing";
    case DatabaseErrorKind::Other:
        return "other";
    }
    // Reached only by a value that is none of the listed enumerators, such as a number cast to the
    // type.
    return "other";
}

} // namespace platform
