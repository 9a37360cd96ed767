#pragma once

// Faults of the file system for tests, without root or mounts: a SQLite VFS that fails on
// command, and another program's lock that is never released while it lives.

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;

namespace faults {

// A VFS over the default one. While it lives it is the default VFS, so every connection opened
// meanwhile (the engine's own too) goes through it; connections must be closed before it goes.
class FaultVfs {
public:
    FaultVfs();
    ~FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    // Writes fail with SQLITE_FULL, as on a full disk, once this many more bytes have been
    // written through any file of the VFS; a negative budget writes without limit.
    void failWritesAfter(std::int64_t bytes);
    // The file opens read-only from now on, as a file without write permission does.
    void makeFileReadOnly(const std::string& path);
    // No file can be made or removed in the folder (journals, write-ahead logs) and it says it
    // is not writable, as a folder without write permission does. Existing files stay writable.
    void makeFolderReadOnly(const std::string& folder);
    // Everything as the real file system has it again.
    void clear();

    std::int64_t bytesWritten() const;
    int writesRefused() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Another program's connection holding the write lock of a database file (BEGIN IMMEDIATE)
// until it goes away. It opens the file through the real file system, past any FaultVfs.
class LockHolder {
public:
    explicit LockHolder(const std::string& file);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    sqlite3* db_ = nullptr;
};

} // namespace faults
