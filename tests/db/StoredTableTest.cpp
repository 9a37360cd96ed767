/*
 * Checks what the engine learns from a stored table's definition: its real name, its key and index
 * columns in order, and the column a filter names. Opened gathers what a StoredTable needs, so
 * constructing one is the act of opening, and a failure comes out of the constructor as an
 * EDatabaseError.
 */
#include "platform/db/StoredTable.h"

#include "Fixture.h"
#include "platform/errors/Errors.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::db;
using dbtest::TempDb;

namespace {

// Two tables with an index of the same desktop name over other columns, and a primary key
// whose columns stand in another order than in the table.
const char* const Schema = R"sql(
CREATE TABLE Regels (A LONG INT, B LONG INT, C ALPHA CHAR(4), PRIMARY KEY (B, A));
CREATE INDEX "Regels.Index_Totalen" ON Regels (C, A);
CREATE TABLE Totalen (ID LONG INT, BEDRAG MONEY REAL, PRIMARY KEY (ID));
CREATE INDEX "Totalen.Index_Totalen" ON Totalen (ID);
CREATE TABLE Sleutels (ID LONG INT PRIMARY KEY) WITHOUT ROWID;
)sql";

// Members are constructed in the order they are declared: label uses component and tableName, and
// stored uses tableName and label, so stored has to stay last.
struct Opened {
    Opened(TempDb& db, std::string desktop)
        : tableName(std::move(desktop))
        , stored(db.session().database("VESK13"), tableName, label) {}
    std::string component = "Tbl_Test";
    std::string tableName;
    detail::TableLabel label{component, tableName};
    detail::StoredTable stored;
};

// The lookups ignore letter case and the .db ending: "regels.db" finds Regels, and "index_totalen"
// finds the index that belongs to that table.
TEST(StoredTable, NamedIndexesBelongToTheirTableAndKeepTheirColumnOrder) {
    TempDb db(Schema);
    Opened regels(db, "regels.db");
    const auto real = [&](std::vector<std::string> names) {
        for (auto& n : names) {
            n = db.real(n);
        }
        return names;
    };
    EXPECT_EQ(regels.stored.name(), db.real("Regels"));
    EXPECT_EQ(regels.stored.primaryKey(), real({"B", "A"}));
    // An empty index name stands for the primary key, in the key's order B, A and not the table's
    // A, B.
    EXPECT_EQ(regels.stored.indexColumns(""), real({"B", "A"}));
    EXPECT_EQ(regels.stored.indexColumns("index_totalen"), real({"C", "A"}));
    Opened totalen(db, "Totalen");
    EXPECT_EQ(totalen.stored.indexColumns("Index_Totalen"), real({"ID"}));

    const auto c = regels.stored.filterColumn("c");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, db.real("C"));
    EXPECT_EQ(c->type, FieldType::String);
    EXPECT_EQ(totalen.stored.filterColumn("BEDRAG")->type, FieldType::Currency);
    EXPECT_FALSE(totalen.stored.filterColumn("NR"));
}

TEST(StoredTable, WhatCannotBeOpenedIsNamedWithTheFile) {
    TempDb db(Schema);
    const struct {
        const char* desktop;
        const char* mentions;
        const char* userLine; // the plain line before the technical text, if any
    } cases[] = {
        {"Nergens.db", "Table 'Nergens.db' does not exist",
         "In de database ontbreekt de tabel Nergens.db. De database past niet bij deze versie"},
        {"Sleutels", "table 'Sleutels' (", ""},
    };
    for (const auto& c : cases) {
        try {
            Opened opened(db, c.desktop);
            ADD_FAILURE() << c.desktop << ": opened";
        } catch (const EDatabaseError& e) {
            const std::string m = e.detail();
            // An empty userLine matches whatever the message begins with, so for Sleutels just the
            // technical text is checked.
            EXPECT_EQ(std::string(e.what()).rfind(c.userLine, 0), 0u) << e.what();
            EXPECT_EQ(m.rfind("Tbl_Test: ", 0), 0u) << m;
            EXPECT_NE(db.real(m).find(db.real(c.mentions)), std::string::npos) << m;
            EXPECT_NE(m.find(db.location()), std::string::npos) << m;
        }
    }
}

} // namespace
