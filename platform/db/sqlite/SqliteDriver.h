#pragma once

// The SQLite driver: an alias names a folder, and the folder holds one database file
// (DatabaseFileName) with all of the alias's tables.

#include "platform/db/driver/Driver.h"

#include <memory>
#include <string>

struct sqlite3;

namespace platform::db::sqlite {

// Opens the alias's database file. The folder and the file are looked at first: a missing
// folder or file, a folder in place of the file, an empty file or one that is no SQLite
// database is reported by name and left as it is; SQLite never makes or converts a file.
std::unique_ptr<driver::Connection> connect(const AliasInfo& alias,
                                            const driver::ConnectOptions& options);

// The SQLite connection behind a connection of this driver, or null for another driver's: for
// tests that watch the connection itself.
sqlite3* nativeHandle(driver::Connection& connection);

// The one place where SQLite's result codes become the engine's error kinds: what was being
// done, SQLite's own text and the database file, with a plain explanation for a busy, damaged,
// full or read-only database.
[[noreturn]] void raise(sqlite3* db, int rc, const std::string& path, const std::string& what);

} // namespace platform::db::sqlite
