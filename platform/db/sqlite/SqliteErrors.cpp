/*
 * Turns a failed SQLite call into an exception. raise cuts the result code down to its primary
 * code, copies SQLite's message and chooses the exception by that code. For the codes about access
 * it also asks the file system, through folderOf and folderWritable, whether the folder or the
 * file is to blame. A code without a case of its own ends as a plain EDatabaseError.
 */
#include "SqliteDriver.h"
#include "platform/db/Messages.h"
#include "platform/errors/Errors.h"

#include <sqlite3.h>

namespace platform::db::sqlite {

namespace {

// "/data/x/a.db" gives "/data/x", "/a.db" gives "/" and "a.db" gives ".", the current folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether the connection's file system lets this process write into the folder. Asked of the
// connection's VFS, which is the one that just failed.
bool folderWritable(sqlite3* db, const std::string& folder) {
    sqlite3_vfs* vfs = nullptr;
    if (db == nullptr ||
        sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK) {
        vfs = nullptr;
    }
    if (vfs == nullptr) {
        vfs = sqlite3_vfs_find(nullptr);
    }
    int writable = 1;
    if (vfs == nullptr || vfs->xAccess == nullptr ||
        vfs->xAccess(vfs, folder.c_str(), SQLITE_ACCESS_READWRITE, &writable) != SQLITE_OK) {
        // No answer counts as writable, so raise blames the folder only when the file system
        // itself said no.
        return true;
    }
    return writable != 0;
}

} // namespace

void raise(sqlite3* db, int rc, const std::string& path, const std::string& what) {
    using namespace platform::db::detail;
    // Extended codes carry the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xff is 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    // Copied before folderWritable calls into the same connection, because a later call may
    // replace the message.
    const std::string sqliteText = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const std::string file = " (file '" + path + "')";
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw busy(path, what +
                             ": the database is locked by another user and did not become free "
                             "in time" +
                             file);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw notADatabase(path, FileProblem::Damaged,
                           what + ": the database file is damaged or is not a database (" +
                               sqliteText + ")" + file);
    case SQLITE_FULL:
        throw diskFull(path, what + ": " + sqliteText + file);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: {
        const std::string folder = folderOf(path);
        const bool folderReadOnly = !folderWritable(db, folder);
        // A file that cannot be opened in a writable folder has some other cause, so it gets the
        // general error below instead of the read-only one.
        if (primary == SQLITE_CANTOPEN && !folderReadOnly) {
            break;
        }
        throw readOnly(path, folderReadOnly ? folder : std::string(),
                       what + ": " + sqliteText +
                           (folderReadOnly ? " (the folder '" + folder + "' is read-only)"
                                           : std::string(" (the file is read-only)")) +
                           file);
    }
    case SQLITE_CONSTRAINT:
        throw EDatabaseError(what + ": key violation (" + sqliteText + ")" + file);
    default:
        break;
    }
    throw EDatabaseError(what + ": " + sqliteText + file);
}

} // namespace platform::db::sqlite
