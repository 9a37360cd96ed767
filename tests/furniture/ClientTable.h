/*
 * Builds a real database file with raw SQLite calls, closes it, and then reaches it again through
 * a Session alias and a Table with its fields declared. The table is handed out closed, so a test
 * opens it when it wants a current record. Teardown runs the other way: table, databases, folder.
 */
#pragma once

// A one-table alias in a temporary folder: the client table with the two fields the furniture
// reads, for tests that need a real dataset and its states.

#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

class ClientTable {
public:
    // rows: SQL value lists, e.g. "(1, 'Jansen', 'J')".
    explicit ClientTable(const std::string& rows) {
        const std::string folder = dir_.str();
        sqlite3* db = nullptr;
        const std::string file = folder + "/" + platform::db::DatabaseFileName;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot create " + file);
        // The rows are pasted in as they are, three values each and at least one list. An empty
        // string is a syntax error and a repeated ID breaks the primary key; both end in the
        // exception below.
        const std::string sql = "CREATE TABLE Belplichtige (ID LONG INT, CORRESP_NAAM ALPHA "
                                "CHAR(30), FISCAAL_PARTNER ALPHA CHAR(1), PRIMARY KEY (ID));"
                                "INSERT INTO Belplichtige VALUES " +
                                rows + ";";
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        // Message and connection are released before the result is looked at, so the throw leaks
        // neither.
        sqlite3_free(error);
        sqlite3_close(db);
        if (rc != SQLITE_OK)
            throw std::runtime_error("cannot fill " + file);

        session_.setAlias({"FURNITURE_TEST", folder});
        table_ = std::make_unique<platform::db::Table>("Tbl_Belastingplichtige", &session_);
        table_->setDatabaseName("FURNITURE_TEST");
        table_->setTableName("Belplichtige.db");
        table_->addField("ID", platform::db::FieldType::Integer);
        // The lengths 30 and 1 repeat the CHAR sizes of the CREATE TABLE text and must change
        // along with them.
        name_ = &table_->addField("CORRESP_NAAM", platform::db::FieldType::String, 30);
        partner_ = &table_->addField("FISCAAL_PARTNER", platform::db::FieldType::String, 1);
    }
    ~ClientTable() {
        table_.reset();
        session_.closeDatabases();
    }

    platform::db::Table& table() { return *table_; }
    const platform::db::Field& correspNaam() const { return *name_; }
    const platform::db::Field& fiscaalPartner() const { return *partner_; }

private:
    // Members are destroyed in reverse order, so the folder has to stay declared before the
    // session that has files open in it.
    testsupport::TempDir dir_;
    platform::db::Session session_;
    std::unique_ptr<platform::db::Table> table_;
    platform::db::Field* name_ = nullptr;
    platform::db::Field* partner_ = nullptr;
};
