#pragma once

#include "platform/db/FormatSettings.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "tests/support/PgTestDb.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dbtest {

// A folder of its own with nothing in it, removed at the end.
using testsupport::TempDir;

// The eight host tables with the declared types and named indexes of the host database file.
extern const char* const HostSchema;

// A temporary folder holding a host database, and a session whose alias VESK13 names it. Raw
// SQL helpers go through a connection of their own, as another program would. When the suite
// runs on PostgreSQL (testsupport::onPostgres), the database is a fresh one on the test
// cluster instead, the schema translated to its types, and the alias names that server; the
// folder is still there, empty.
class TempDb {
public:
    explicit TempDb(const std::string& schema = HostSchema);
    ~TempDb();
    TempDb(const TempDb&) = delete;
    TempDb& operator=(const TempDb&) = delete;

    std::string dir() const { return dir_.str(); }
    std::string file() const { return dir() + "/" + platform::db::DatabaseFileName; }
    bool onPostgres() const { return pg_ != nullptr; }
    // What messages name the database by: its file, or on a server the database's name.
    std::string location() const { return pg_ ? pg_->name() : file(); }
    // A table's or column's real name as the tests create it: on PostgreSQL the unquoted name
    // folds to lower case.
    std::string real(const std::string& name) const;
    // The engine's SQL with its "quoted" real names so folded (text constants left alone).
    std::string realSql(const std::string& sql) const;
    // The alias VESK13 as the session has it.
    platform::db::AliasInfo
    alias(platform::db::JournalMode journal = platform::db::JournalMode::Wal) const;
    platform::db::Session& session() { return *session_; }
    // Another user of the same alias.
    std::unique_ptr<platform::db::Session> otherSession() const;

    void exec(const std::string& sql) const;
    std::int64_t scalar(const std::string& sql) const; // first column of the first row, 0 if none
    std::string text(const std::string& sql) const;    // the same as text, "<null>" for NULL

private:
    TempDir dir_;
    std::unique_ptr<testsupport::PgTestDatabase> pg_;
    std::unique_ptr<platform::db::Session> session_;
};

// The declared fields of the data container's tables.
void declareClients(platform::db::Table& t);
void declareLines(platform::db::Table& t);
void declareShare(platform::db::Table& t);
void declareTotals(platform::db::Table& t);
void declareFinalTotals(platform::db::Table& t);

// A table bound to VESK13 of the session.
std::unique_ptr<platform::db::Table> makeTable(platform::db::Session& s, const std::string& name,
                                               const std::string& tableName);

// Switches the process to the Dutch separators for the lifetime of the object.
class DutchFormats {
public:
    DutchFormats();
    ~DutchFormats();
    DutchFormats(const DutchFormats&) = delete;
    DutchFormats& operator=(const DutchFormats&) = delete;

private:
    platform::db::FormatSettings saved_;
};

} // namespace dbtest
