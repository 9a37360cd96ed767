/*
 * Puts a layer in front of SQLite's default VFS that can act out a full disk, a read-only file or
 * a read-only folder while the real file system stays as it is. The constructor registers it as
 * the default, so connections opened later without a VFS name pass through it. xOpen puts a
 * FaultFile header before the real file's object, and later calls on that file find the shared
 * State and the real file through the header. The setters only change State, which the callbacks
 * consult as they run. LockHolder stands apart: it goes round the layer to hold a write lock that
 * other connections run into.
 */
#include "tests/faults/FaultVfs.h"

#include <set>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace faults {

// SQLite keeps pointers to vfs and methods, so this object must not move or go away while the VFS
// is registered or a file is open through it; the unique_ptr in FaultVfs keeps its address fixed.
struct FaultVfs::State {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    sqlite3_io_methods methods{};
    // A ceiling for the total in written, not an amount left; -1 means no limit.
    std::int64_t budget = -1;
    // Adds up the writes let through to any file opened through this VFS, journals included.
    std::int64_t written = 0;
    int refused = 0;
    std::set<std::string> readOnlyFiles;
    std::set<std::string> readOnlyFolders;

    // Works on the text of the path: /tmp/a/x.db gives /tmp/a, and a bare name gives ".". The
    // folder has to be registered in just that spelling, without a slash at the end. A null path,
    // which SQLite uses for temporary files, is never read-only.
    bool folderReadOnly(const char* path) const {
        if (path == nullptr) {
            return false;
        }
        const std::string p(path);
        const auto slash = p.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : p.substr(0, slash);
        return readOnlyFolders.count(folder) != 0;
    }
};

namespace {

using State = FaultVfs::State;

// The file as SQLite sees it: this header, then the real VFS's file.
struct FaultFile {
    // Has to stay the first member, because SQLite's sqlite3_file pointer is cast to FaultFile and
    // back.
    sqlite3_file base;
    State* state;
    const char* name; // valid until close (SQLite keeps it)
    // The real file's object starts right behind this header, in the room that szOsFile reserves
    // for it.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FaultFile* of(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f);
}
State* stateOf(sqlite3_vfs* vfs) {
    return static_cast<State*>(vfs->pAppData);
}
bool exists(const char* path) {
    struct stat st {};
    return path != nullptr && ::stat(path, &st) == 0;
}

int xClose(sqlite3_file* f) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int xRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xRead(real, buf, amount, offset);
}
// Refuses a whole write rather than part of it. With a budget of 1500 and 1000 written, 400 bytes
// pass; the next 200 would make 1600 and are refused, leaving the total at 1400, so 100 more still
// fit exactly.
int xWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
    FaultFile* file = of(f);
    State* st = file->state;
    if (st->budget >= 0 && st->written + amount > st->budget) {
        ++st->refused;
        return SQLITE_FULL;
    }
    st->written += amount;
    return file->real()->pMethods->xWrite(file->real(), buf, amount, offset);
}
// Gives nothing back to the budget, which counts bytes sent and not the size of the files;
// rewriting a page is charged again.
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xTruncate(real, size);
}
int xSync(sqlite3_file* f, int flags) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xSync(real, flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xFileSize(real, size);
}
int xLock(sqlite3_file* f, int level) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xLock(real, level);
}
int xUnlock(sqlite3_file* f, int level) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xUnlock(real, level);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xCheckReservedLock(real, out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xFileControl(real, op, arg);
}
int xSectorSize(sqlite3_file* f) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xSectorSize(real);
}
int xDeviceCharacteristics(sqlite3_file* f) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xDeviceCharacteristics(real);
}
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    FaultFile* file = of(f);
    // The shared-memory file of a write-ahead log is made beside the database on first use.
    if (file->name != nullptr && file->state->folderReadOnly(file->name) &&
        !exists((std::string(file->name) + "-shm").c_str())) {
        return SQLITE_CANTOPEN;
    }
    return file->real()->pMethods->xShmMap(file->real(), page, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xShmLock(real, offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    sqlite3_file* real = of(f)->real();
    real->pMethods->xShmBarrier(real);
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xShmUnmap(real, deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xFetch(real, offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    sqlite3_file* real = of(f)->real();
    return real->pMethods->xUnfetch(real, offset, p);
}

int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    State* st = stateOf(vfs);
    FaultFile* file = of(f);
    // SQLite calls xClose after a failed open if pMethods is set, so it must be null before the
    // first early return.
    file->base.pMethods = nullptr;
    file->state = st;
    file->name = name;
    // An existing file still opens, even with the create flag; only a new one would need to write
    // to the folder.
    if (st->folderReadOnly(name) && (flags & SQLITE_OPEN_CREATE) != 0 && !exists(name)) {
        return SQLITE_CANTOPEN;
    }
    // A read-only main database is opened for reading rather than refused. Journals are not
    // affected, and the name must match the registered path exactly.
    if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 &&
        st->readOnlyFiles.count(name) != 0) {
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    const int rc = st->real->xOpen(st->real, name, file->real(), flags, outFlags);
    // The real VFS may set its methods even when its open fails, and then expects a close.
    // Following it here means that SQLite calls the forwarding functions only when there is a real
    // table behind them.
    if (file->real()->pMethods != nullptr) {
        file->base.pMethods = &st->methods;
    }
    return rc;
}
// Deleting a file is a change to its folder, so the folder's mark decides, and it does so whether
// or not the file exists.
int xDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    State* st = stateOf(vfs);
    if (st->folderReadOnly(name)) {
        return SQLITE_IOERR_DELETE;
    }
    return st->real->xDelete(st->real, name, syncDir);
}
int xAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    State* st = stateOf(vfs);
    // Only the question about write access is answered here. "No" is a valid answer given through
    // out, so the return code is still SQLITE_OK. The name may be a folder or a file.
    if (flags == SQLITE_ACCESS_READWRITE && name != nullptr &&
        (st->readOnlyFolders.count(name) != 0 || st->readOnlyFiles.count(name) != 0)) {
        *out = 0;
        return SQLITE_OK;
    }
    return st->real->xAccess(st->real, name, flags, out);
}
// Like the forwards below, this passes st->real and not vfs: the real VFS needs its own structure,
// with its own pAppData.
int xFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    State* st = stateOf(vfs);
    return st->real->xFullPathname(st->real, name, size, out);
}
void* xDlOpen(sqlite3_vfs* vfs, const char* name) {
    State* st = stateOf(vfs);
    return st->real->xDlOpen(st->real, name);
}
void xDlError(sqlite3_vfs* vfs, int size, char* out) {
    State* st = stateOf(vfs);
    st->real->xDlError(st->real, size, out);
}
// Declares a function that itself returns a pointer to a function, the form that sqlite3_vfs
// prescribes for this member.
void (*xDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    State* st = stateOf(vfs);
    return st->real->xDlSym(st->real, handle, symbol);
}
void xDlClose(sqlite3_vfs* vfs, void* handle) {
    State* st = stateOf(vfs);
    st->real->xDlClose(st->real, handle);
}
int xRandomness(sqlite3_vfs* vfs, int size, char* out) {
    State* st = stateOf(vfs);
    return st->real->xRandomness(st->real, size, out);
}
int xSleep(sqlite3_vfs* vfs, int microseconds) {
    State* st = stateOf(vfs);
    return st->real->xSleep(st->real, microseconds);
}
int xCurrentTime(sqlite3_vfs* vfs, double* out) {
    State* st = stateOf(vfs);
    return st->real->xCurrentTime(st->real, out);
}
int xGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    State* st = stateOf(vfs);
    // The real VFS may leave this member null; 0 then stands for no error code.
    return st->real->xGetLastError ? st->real->xGetLastError(st->real, size, out) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    State* st = stateOf(vfs);
    return st->real->xCurrentTimeInt64(st->real, out);
}
int xSetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    State* st = stateOf(vfs);
    return st->real->xSetSystemCall(st->real, name, call);
}
sqlite3_syscall_ptr xGetSystemCall(sqlite3_vfs* vfs, const char* name) {
    State* st = stateOf(vfs);
    return st->real->xGetSystemCall(st->real, name);
}
const char* xNextSystemCall(sqlite3_vfs* vfs, const char* name) {
    State* st = stateOf(vfs);
    return st->real->xNextSystemCall(st->real, name);
}

} // namespace

FaultVfs::FaultVfs()
    : state_(std::make_unique<State>()) {
    State& st = *state_;
    // Has to come before the registration below, or the search would find this VFS itself.
    st.real = sqlite3_vfs_find(nullptr);
    // The system-call members exist only from version 3 on, and the forwards call them without
    // looking at the version again.
    if (st.real == nullptr || st.real->iVersion < 3) {
        throw std::runtime_error("no default SQLite VFS of version 3 to wrap");
    }
    // The 3 tells SQLite that the shared-memory and fetch members may be called. The list is
    // positional, so its order must follow sqlite3_io_methods.
    st.methods = {3,
                  xClose,
                  xRead,
                  xWrite,
                  xTruncate,
                  xSync,
                  xFileSize,
                  xLock,
                  xUnlock,
                  xCheckReservedLock,
                  xFileControl,
                  xSectorSize,
                  xDeviceCharacteristics,
                  xShmMap,
                  xShmLock,
                  xShmBarrier,
                  xShmUnmap,
                  xFetch,
                  xUnfetch};
    st.vfs.iVersion = 3;
    // SQLite allocates this many bytes for each file, so both the header and the real file's
    // object have to fit.
    st.vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + st.real->szOsFile;
    st.vfs.mxPathname = st.real->mxPathname;
    st.vfs.zName = "dz-faults";
    // The only way for the callbacks to get at the State, as SQLite hands them just the VFS
    // pointer.
    st.vfs.pAppData = &st;
    st.vfs.xOpen = xOpen;
    st.vfs.xDelete = xDelete;
    st.vfs.xAccess = xAccess;
    st.vfs.xFullPathname = xFullPathname;
    st.vfs.xDlOpen = xDlOpen;
    st.vfs.xDlError = xDlError;
    st.vfs.xDlSym = xDlSym;
    st.vfs.xDlClose = xDlClose;
    st.vfs.xRandomness = xRandomness;
    st.vfs.xSleep = xSleep;
    st.vfs.xCurrentTime = xCurrentTime;
    st.vfs.xGetLastError = xGetLastError;
    st.vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    st.vfs.xSetSystemCall = xSetSystemCall;
    st.vfs.xGetSystemCall = xGetSystemCall;
    st.vfs.xNextSystemCall = xNextSystemCall;
    // The 1 makes this VFS the default.
    if (sqlite3_vfs_register(&st.vfs, 1) != SQLITE_OK) {
        throw std::runtime_error("cannot register the fault VFS");
    }
}

// Connections opened through this VFS must be closed first, since their files still use the method
// table in State.
FaultVfs::~FaultVfs() {
    sqlite3_vfs_unregister(&state_->vfs);
    // Unregistering the default leaves SQLite to pick any other: the real one it is again.
    sqlite3_vfs_register(state_->real, 1);
}

// Counts from now: after 1000 bytes, a call with 500 sets the ceiling at 1500. 0 refuses the next
// write that has any bytes, and a negative number lifts the limit.
void FaultVfs::failWritesAfter(std::int64_t bytes) {
    state_->budget = bytes < 0 ? -1 : state_->written + bytes;
}
// Takes effect when a file is next opened or asked about; a connection that already has it open
// goes on writing.
void FaultVfs::makeFileReadOnly(const std::string& path) {
    state_->readOnlyFiles.insert(path);
}
void FaultVfs::makeFolderReadOnly(const std::string& folder) {
    state_->readOnlyFolders.insert(folder);
}
// Lifts the faults but keeps both counters, so bytesWritten and writesRefused run on over the
// object's whole life.
void FaultVfs::clear() {
    state_->budget = -1;
    state_->readOnlyFiles.clear();
    state_->readOnlyFolders.clear();
}
std::int64_t FaultVfs::bytesWritten() const {
    return state_->written;
}
int FaultVfs::writesRefused() const {
    return state_->refused;
}

LockHolder::LockHolder(const std::string& file) {
    // Naming the "unix" VFS keeps the faults away from this connection. BEGIN IMMEDIATE takes the
    // write lock at once instead of at the first write.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Copied before the close, because the message text belongs to the connection. The handle
        // is closed by hand since the destructor does not run when a constructor throws.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot take the write lock of " + file + ": " + why);
    }
}

LockHolder::~LockHolder() {
    // Ends the transaction and so frees the lock; nothing was written in it.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

} // namespace faults
