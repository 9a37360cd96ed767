// hostdb: the JSON reading and writing of its formats, the host schema, dump and load, the demo set
// and the generator. The database tests run on a folder and, in the suite's PostgreSQL run, on a
// server's database (e2e::HostDatabase).

#include "hostdb/HostDb.h"

#include "HostProcess.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace {

using e2e::HostDatabase;
using hostdb::json::Value;
namespace json = hostdb::json;

// Reads the first column of the first row as an integer. A query without a row is recorded as a
// failure together with its SQL, yet the function still reads the column: gtest's fatal ASSERT
// forms work only in functions that return nothing.
std::int64_t scalar(hostdb::Database& db, const std::string& sql) {
    hostdb::Statement s(db, sql);
    EXPECT_TRUE(s.step()) << sql;
    return s.integer(0);
}

// The same for a real value. The caller compares it exactly, which suits whole amounts such as
// -700 that a double holds without error.
double number(hostdb::Database& db, const std::string& sql) {
    hostdb::Statement s(db, sql);
    EXPECT_TRUE(s.step()) << sql;
    return s.real(0);
}

// Unlike scalar, a query without a row is no failure here: it reads "<null>", just as a null
// column does. A test that expects "<null>" must therefore know by other means that the row
// exists.
std::string text(hostdb::Database& db, const std::string& sql) {
    hostdb::Statement s(db, sql);
    if (!s.step() || s.isNull(0))
        return "<null>";
    return s.text(0);
}

// The first column of every row, joined by commas ("<null>" for null).
std::string column(hostdb::Database& db, const std::string& sql) {
    hostdb::Statement s(db, sql);
    std::string out;
    // The comma goes before each row but the first. No rows at all give an empty string, which
    // differs from the "<null>" of a single null row.
    for (bool first = true; s.step(); first = false)
        out += (first ? "" : ",") + (s.isNull(0) ? std::string("<null>") : s.text(0));
    return out;
}

TEST(Json, RoundTripsWhatItReads) {
    const char* cases[] = {
        R"({"a":1,"b":[true,false,null],"c":"x\"y\\z\n\t","d":-2.5,"e":{}})",
        R"(["\u00e9\u20ac",1e3,0.1,-0,123456789012345678])",
        R"({"z":1,"a":2})", // member order kept
    };
    const char* expected[] = {
        R"({"a":1,"b":[true,false,null],"c":"x\"y\\z\n\t","d":-2.5,"e":{}})",
        "[\"\xC3\xA9\xE2\x82\xAC\",1000,0.1,0,123456789012345678]",
        R"({"z":1,"a":2})",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(json::write(json::parse(cases[i])), expected[i]) << cases[i];
    EXPECT_EQ(json::write(json::parse(R"("\ud83d\ude00")")), "\"\xF0\x9F\x98\x80\"");
    // The other way round, a control character may not stand unescaped in JSON text, so the writer
    // has to escape it.
    EXPECT_EQ(json::write(Value("\x01")), R"("\u0001")");
}

TEST(Json, WritesNumbersTheFormatsWay) {
    // Whole money values print without a fraction, other numbers as the shortest text that
    // reads back the same; 64-bit integers keep every digit.
    const std::pair<Value, const char*> cases[] = {
        {Value(40.0), "40"},
        {Value(-700.0), "-700"},
        {Value(12.3457), "12.3457"},
        {Value(0.0001), "1e-04"},
        {Value(1e15), "1e+15"},
        {Value(-0.0), "0"},
        {Value(std::nan("")), "null"},
        {Value(std::numeric_limits<double>::infinity()), "null"},
        {Value(std::int64_t{9007199254740993}), "9007199254740993"},
        {json::parse("18446744073709551615"), "18446744073709551615"},
        {json::parse("[1.5e3,2E-2]"), "[1500,0.02]"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(json::write(value), expected) << expected;
}

TEST(Json, RejectsMalformedTextWithItsPositionAndRepeatedMembers) {
    // Lines and columns count from 1 and point at the character that cannot stand there: in
    // {"a":1,} the closing brace is the eighth. Text that ends too early points one past its end,
    // so the four characters of an unclosed "abc give column 5, and empty input gives column 1. A
    // number too large for a double, 1e400, is reported at its last digit.
    const std::map<std::string, std::string> cases = {
        {"{\"a\":1,}", "line 1, column 8: "},
        {"[1 2]", "line 1, column 4: "},
        {"[1]\n x", "line 2, column 2: "},
        {"{\n\"a\":\n  tru}", "line 3, column 6: "},
        {"\"abc", "line 1, column 5: "},
        {"", "line 1, column 1: "},
        {"[1e400]", "line 1, column 6: "},
        {"\"\xff\"", "line 1, column 2: "},
        {R"({"ID":1,"ID":2})", "member \"ID\" given twice"},
        {R"([{"a":{"b":1,"b":1}}])", "member \"b\" given twice"},
    };
    for (const auto& [input, message] : cases) {
        // ADD_FAILURE records an accepted input without leaving the loop, so the remaining inputs
        // are still tried. An exception of another type is not caught here and ends the test as
        // failed.
        try {
            json::parse(input);
            ADD_FAILURE() << "accepted: " << input;
        } catch (const json::ParseError& e) {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the message begins with the expected text. The wording after the position is
            // left open.
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << input << " -> " << e.what();
        }
    }
    // The same name in another object, or in another case, is not a repeat.
    EXPECT_EQ(json::write(json::parse(R"([{"a":1},{"a":2,"A":3}])")), R"([{"a":1},{"a":2,"A":3}])");
}

TEST(HostDb, SchemaHasTheDesktopTypesKeysAndNamedIndexes) {
    DZ_SKIP_ON_POSTGRES("the file's declared types and SQLite's affinities");
    e2e::TempDir dir;
    hostdb::Database db = hostdb::Database::create(dir.str());
    EXPECT_EQ(text(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(text(db, "SELECT type FROM pragma_table_info('Belplichtige') WHERE name='ID'"),
              "AUTOINC INT");
    EXPECT_EQ(text(db, "SELECT type FROM pragma_table_info('Pga_Monumenten') WHERE "
                       "name='OMSCHRIJVING'"),
              "ALPHA CHAR(70)");
    EXPECT_EQ(text(db, "SELECT type FROM pragma_table_info('Tot_Pga') WHERE name='MONUM_CAT1'"),
              "MONEY REAL");
    EXPECT_EQ(text(db, "SELECT type FROM pragma_table_info('B3Totaal') WHERE name='ID'"),
              "LONG INT");
    // The declared types give SQLite the right affinities.
    db.exec("INSERT INTO Pga_Monumenten (NR, ID, CAT, BEDRAG) VALUES ('7', '3', 1, '12')");
    // SQLite looks for words inside the declared type: INT makes a column integer, CHAR text and
    // REAL real. So the quoted '7' and '3' are stored as integers, the bare 1 for CAT as text and
    // '12' as a real, and the four typeof names join into one string.
    EXPECT_EQ(text(db, "SELECT typeof(NR) || typeof(ID) || typeof(CAT) || typeof(BEDRAG) FROM "
                       "Pga_Monumenten"),
              "integerintegertextreal");
    EXPECT_EQ(text(db, "SELECT group_concat(name, ',') FROM pragma_table_info('Pga_Monumenten') "
                       "WHERE pk > 0"),
              "NR");
    // pk is a column's place within the primary key, counted from 1, so ordering by it checks the
    // order of the two key columns and not just which they are.
    EXPECT_EQ(text(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM "
                       "pragma_table_info('Pga_MonumentenAlg') WHERE pk > 0 ORDER BY pk)"),
              "ID,AANGEVER");
    for (const char* index :
         {"Pga_Monumenten.Index_Pga_Monumenten", "Pga_MonumentenAlg.Index_Pga_MonumentenAlg",
          "Tot_Pga.Index_Totalen", "B_Totalen.Index_Totalen", "P_Totalen.Index_Totalen",
          "TotWoning.Index_Totalen", "B3Totaal.Index_Totalen"}) {
        // SQLite keeps index names in one namespace for the whole database, and Index_Totalen is
        // wanted for five tables, so the table's name is part of the index's name. seqno 0 is the
        // first column of the index; an index that does not exist returns no row and shows up as
        // "<null>".
        EXPECT_EQ(text(db, std::string("SELECT name FROM pragma_index_info('") + index +
                               "') WHERE seqno = 0"),
                  "ID")
            << index;
    }
}

// On a server: the exact types, NOT NULL keys, the row key and the named indexes in lower case,
// each ending with the row key, in the connection's current schema.
TEST(HostDb, ServerSchemaHasExactTypesKeysRowKeysAndNamedIndexes) {
    if (!testsupport::onPostgres())
        GTEST_SKIP() << "a server's schema: the suite's PostgreSQL run";
    const HostDatabase host;
    hostdb::Database db = hostdb::Database::create(host.where());
    // Gives a column's type as PostgreSQL prints it, length and precision included, with " not
    // null" added where it applies. The cast to regclass finds the table through the connection's
    // search path, as an ordinary query would.
    auto type = [&](const std::string& table, const std::string& column) {
        return text(db, "SELECT format_type(atttypid, atttypmod) || CASE WHEN attnotnull THEN ' "
                        "not null' ELSE '' END FROM pg_attribute WHERE attrelid = '" +
                            table + "'::regclass AND attname = '" + column + "'");
    };
    EXPECT_EQ(type("belplichtige", "id"), "integer not null");
    EXPECT_EQ(type("pga_monumenten", "omschrijving"), "character varying(70)");
    EXPECT_EQ(type("pga_monumenten", "id"), "integer");
    EXPECT_EQ(type("tot_pga", "monum_cat1"), "numeric(19,4)");
    EXPECT_EQ(type("pga_monumentenalg", "aangever"), "character varying(1) not null");
    for (const char* table : {"belplichtige", "pga_monumenten", "pga_monumentenalg", "tot_pga",
                              "b_totalen", "p_totalen", "totwoning", "b3totaal"}) {
        EXPECT_EQ(type(table, "dz_row"), "bigint not null") << table;
        // In the catalogue 'a' marks a column GENERATED ALWAYS AS IDENTITY: the server assigns the
        // number, and a plain insert that brings its own dz_row is refused.
        EXPECT_EQ(text(db, std::string("SELECT attidentity FROM pg_attribute WHERE attrelid = '") +
                               table + "'::regclass AND attname = 'dz_row'"),
                  "a")
            << table;
        // An identity column is not unique by itself, so exactly one unique index on dz_row has to
        // exist. indnatts = 1 leaves out indexes that only begin with the column, and indkey,
        // unlike ordinary arrays, counts from 0.
        EXPECT_EQ(scalar(db, std::string("SELECT COUNT(*) FROM pg_index i JOIN pg_attribute a ON "
                                         "a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
                                         "WHERE i.indrelid = '") +
                                 table +
                                 "'::regclass AND i.indisunique AND i.indnatts = 1 AND "
                                 "a.attname = 'dz_row'"),
                  1)
            << table;
    }
    // Lists an index's columns in index order: WITH ORDINALITY numbers the entries of indkey, and
    // the result is sorted by that number rather than by the column's place in the table. The
    // double quotes inside the regclass text are needed because names such as
    // tot_pga.index_totalen contain a dot, which would otherwise separate a schema from a table.
    auto keyColumns = [&](const std::string& index) {
        return column(db, "SELECT a.attname FROM pg_index i, unnest(i.indkey) WITH ORDINALITY "
                          "k(att, n), pg_attribute a WHERE i.indexrelid = '\"" +
                              index +
                              "\"'::regclass AND a.attrelid = i.indrelid AND a.attnum = k.att "
                              "ORDER BY k.n");
    };
    EXPECT_EQ(keyColumns("pga_monumenten.index_pga_monumenten"), "id,aangever,nr,dz_row");
    EXPECT_EQ(keyColumns("pga_monumentenalg.index_pga_monumentenalg"), "id,aangever,dz_row");
    for (const char* table : {"tot_pga", "b_totalen", "p_totalen", "totwoning", "b3totaal"})
        EXPECT_EQ(keyColumns(std::string(table) + ".index_totalen"), "id,dz_row") << table;
    EXPECT_EQ(keyColumns("pga_monumentenalg_pkey"), "id,aangever");
    EXPECT_EQ(keyColumns("pga_monumenten_pkey"), "nr");
    // Only the current schema's tables are the database's.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM pg_class WHERE relkind = 'r' AND relnamespace = "
                         "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())"),
              8);
}

// create has to throw where the tables already exist and must leave them alone, unless its second
// argument is true. Then it starts afresh, which the empty Belplichtige shows after the demo
// clients were loaded.
TEST(HostDb, CreateRefusesAnExistingDatabaseUnlessForced) {
    const HostDatabase host;
    {
        // The inner block ends this Database object before create is tried on the same place
        // again.
        hostdb::Database db = hostdb::Database::create(host.where());
        hostdb::loadDemo(db);
    }
    EXPECT_TRUE(hostdb::databaseExists(host.where()));
    EXPECT_THROW(hostdb::Database::create(host.where()), hostdb::Error);
    hostdb::Database db = hostdb::Database::create(host.where(), true);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Belplichtige"), 0);
    // On a folder the test ends here, with open: it must throw for a folder that does not exist
    // instead of making one.
    if (!host.onServer()) {
        e2e::TempDir dir;
        EXPECT_THROW(hostdb::Database::open((dir.path() / "nothing").string()), hostdb::Error);
        return;
    }
    // On a server only the eight tables are the host's: another table stays, and a database
    // without them is none.
    db.exec("CREATE TABLE notities (tekst text); DROP TABLE b3totaal");
    // Seven of the eight tables are left at this point, and that still counts as an existing
    // database.
    EXPECT_THROW(hostdb::Database::create(host.where()), hostdb::Error);
    hostdb::Database again = hostdb::Database::create(host.where(), true);
    // The count of 0 also proves that notities is still there: had the forced create dropped it,
    // the query itself would fail. The next line shows in the same way that the missing B3Totaal
    // was made again.
    EXPECT_EQ(scalar(again, "SELECT COUNT(*) FROM notities"), 0);
    EXPECT_EQ(scalar(again, "SELECT COUNT(*) FROM B3Totaal"), 0);
    // With the eight tables gone only notities remains, and that alone does not make the place a
    // host database.
    again.exec("DROP TABLE belplichtige, pga_monumenten, pga_monumentenalg, tot_pga, b_totalen, "
               "p_totalen, totwoning, b3totaal");
    EXPECT_FALSE(hostdb::databaseExists(host.where()));
}

// A lookup ignores case and an optional .db ending, and the entry found carries the schema's own
// spelling. The whole name has to match: Pga_Monument, one step short of Pga_Monumenten, gives a
// null pointer.
TEST(HostDb, FindsTablesByDesktopNameInAnyCase) {
    EXPECT_EQ(hostdb::findTable("b_totalen.db")->name, "B_Totalen");
    EXPECT_EQ(hostdb::findTable("BELPLICHTIGE.DB")->name, "Belplichtige");
    EXPECT_EQ(hostdb::findTable("Tot_Pga")->name, "Tot_Pga");
    EXPECT_EQ(hostdb::findTable("Pga_Monumenten.db")->name, "Pga_Monumenten");
    EXPECT_EQ(hostdb::findTable("Pga_Monument"), nullptr);
}

// Follows the numbers through a load. The fixture's line takes NR 1, the first row without a
// number gets 2, the next brings its own 10, and the last continues after the highest number in
// use with 11, not with 3.
TEST(HostDb, LoadAssignsAutoincrementsAndStoresEmptyTextAsNull) {
    const HostDatabase host;
    hostdb::Fixture fx(host.where());
    fx.addLine(1, "1", 100);
    const Value rows = json::parse(R"({
        "pga_monumenten.DB": [{"ID": 1, "CAT": "2", "OMSCHRIJVING": ""},
                              {"NR": 10, "ID": 2, "CAT": "3"},
                              {"ID": 2, "CAT": "4"}],
        "BELPLICHTIGE": [{"CORRESP_NAAM": "Jan"}]})");
    // The result counts the rows of all tables in the document: three lines and one client.
    EXPECT_EQ(hostdb::load(fx.db(), rows), 4u);
    EXPECT_EQ(column(fx.db(), "SELECT NR FROM Pga_Monumenten ORDER BY NR"), "1,2,10,11");
    // NR 2 is the row given with an empty OMSCHRIJVING. The list of numbers above has shown that
    // it exists, so "<null>" here can only mean a null column.
    EXPECT_EQ(text(fx.db(), "SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 2"), "<null>");
    EXPECT_EQ(scalar(fx.db(), "SELECT ID FROM Belplichtige"), 1);
}

TEST(HostDb, LoadRejectsAWrongRowAndLoadsNothing) {
    // Each input is paired with a piece of the message it must cause. Rows count from 1, and table
    // and field are named as the input spells them, as in TotWoning.DB or the second, lower-case
    // id. 4294967296 is 2^32, so it is a whole number but too large for a 32-bit field.
    const std::map<std::string, std::string> cases = {
        {R"({"Tot_Pga": [{"ID": 1}, {"ID": 2, "MONUM_CAT1": "12"}]})",
         "Tot_Pga row 2: field MONUM_CAT1: expected a number"},
        {R"({"Pga_Monumenten": [{"ID": 1, "CAT": "12"}]})",
         "Pga_Monumenten row 1: field CAT: text longer than 1 characters"},
        {R"({"Pga_Monumenten": [{"ID": 1.5}]})",
         "Pga_Monumenten row 1: field ID: expected a whole"},
        {R"({"Pga_Monumenten": [{"ID": 4294967296}]})", "field ID: number outside the 32-bit"},
        {R"({"Pga_Monumenten": [{"ID": 1, "PRIJS": 3}]})", "row 1: field PRIJS: no such field"},
        {R"({"Pga_Monumenten": [{"ID": 1, "id": 2}]})", "row 1: field id: given twice"},
        {R"({"TotWoning.DB": [{"WOZ_CAT2": 1}]})", "TotWoning.DB row 1: field ID: a key field"},
        {R"({"Pga_MonumentenAlg": [{"ID": 1}]})", "row 1: field AANGEVER: a key field"},
        {R"({"Kosten.db": []})", "unknown table \"Kosten.db\""},
        {R"({"Tot_Pga": {"ID": 1}})", "Tot_Pga: expected an array of rows"},
        {R"({"Tot_Pga": [3]})", "Tot_Pga row 1: expected an object"},
        {R"([])", "expected one JSON object of tables"},
        // Found only when inserting: the whole load is still undone.
        {R"({"Tot_Pga": [{"ID": 5}, {"ID": 5}]})",
         testsupport::onPostgres() ? "Tot_Pga row 2: SQL error: ERROR:  duplicate key value"
                                   : "Tot_Pga row 2: UNIQUE constraint failed"},
    };
    const HostDatabase host;
    for (const auto& [input, message] : cases) {
        hostdb::Fixture fx(host.where());
        fx.addClient(1, "Jan de Vries", "J");
        const Value before = hostdb::dump(fx.db());
        // A valid table ahead of the wrong one, to show that it is not loaded either.
        Value all = json::parse(R"({"B3Totaal": [{"ID": 9, "BEZITBEGIN_CAT3": 1}]})");
        const Value given = json::parse(input);
        // The case's tables are merged in behind B3Totaal. The input [] is no object and cannot be
        // merged, so it goes to load as it stands.
        if (given.is_object())
            all.update(given);
        try {
            hostdb::load(fx.db(), given.is_object() ? all : given);
            ADD_FAILURE() << "accepted: " << input;
        } catch (const hostdb::Error& e) {
            // Looks for the text anywhere in the message, since some cases give only its middle
            // part, without the table's name.
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos)
                << input << " -> " << e.what();
        }
        // Comparing the complete dumps covers all the tables at once: the client added before must
        // still be there, and neither the B3Totaal row nor a correct first row of the failing
        // table may remain.
        EXPECT_EQ(hostdb::dump(fx.db()), before) << input;
    }
}

TEST(HostDb, DumpListsEveryColumnByKeyRoundsMoneyAndLimitsToAClient) {
    const HostDatabase host;
    hostdb::Fixture fx(host.where());
    // A column of the host's own, in the database's terms.
    const std::string addColumn = host.onServer()
                                      ? "ALTER TABLE tot_pga ADD COLUMN extra_host varchar(5)"
                                      : "ALTER TABLE Tot_Pga ADD COLUMN EXTRA_HOST ALPHA CHAR(5)";
    // Client 2 goes in before client 1, so the dump below can show them in order only if it sorts
    // by key. In the same way the line of client 2 takes NR 1, and the lines of client 1 take 2
    // and 3.
    fx.addClient(2, "Petra Jansen", "N");
    fx.addClient(1, "Jan de Vries", "J");
    fx.addLine(2, "1", 10);
    fx.addLine(1, "2", 12.345678);
    fx.addLine(1, "3", -5);
    fx.addTotals(1, 100, 200);
    fx.db().exec(addColumn);

    const Value all = hostdb::dump(fx.db());
    // This has to be fatal: the loop below steps through names by position, and a ninth table
    // would read past the end of the array.
    ASSERT_EQ(all.size(), 8u);
    // Names and order belong to the format. Some tables carry .db or .DB and some no ending, and a
    // reader of the dump finds them by exactly these spellings.
    const char* names[] = {"Belplichtige.db", "Pga_Monumenten", "Pga_MonumentenAlg", "Tot_Pga",
                           "B_Totalen.DB",    "P_Totalen.DB",   "TotWoning.DB",      "B3Totaal.DB"};
    std::size_t i = 0;
    for (const auto& [name, rows] : all.items())
        EXPECT_EQ(name, names[i++]);
    EXPECT_EQ(json::write(all.at("Belplichtige.db")),
              R"([{"ID":1,"CORRESP_NAAM":"Jan de Vries","P_NAAM":null,"FISCAAL_PARTNER":"J",)"
              R"("GEBOORTEDATUM":null},{"ID":2,"CORRESP_NAAM":"Petra Jansen","P_NAAM":null,)"
              R"("FISCAAL_PARTNER":"N","GEBOORTEDATUM":null}])");
    // Limited to client 1, the dump leaves out NR 1, which belongs to client 2. The amount
    // 12.345678 is rounded to four decimals, 12.3457, and -5 prints without a fraction.
    EXPECT_EQ(json::write(hostdb::dump(fx.db(), 1).at("Pga_Monumenten")),
              R"([{"NR":2,"ID":1,"AANGEVER":"1","CAT":"2","WONING":1,"OMSCHRIJVING":null,)"
              R"("BEDRAG":12.3457},{"NR":3,"ID":1,"AANGEVER":"1","CAT":"3","WONING":1,)"
              R"("OMSCHRIJVING":null,"BEDRAG":-5}])");
    // EXTRA_HOST was added after the tables were made and still appears, last and null, so the
    // column list must come from the database and not from the fixed schema alone. On a server it
    // was added in lower case, yet the dump writes it in upper case like the others.
    EXPECT_EQ(json::write(hostdb::dump(fx.db(), 1).at("Tot_Pga")),
              R"([{"ID":1,"MONUM_CAT1":null,"MONUM_CAT2":null,"MONUMENTEN_AANDEELPAR":null,)"
              R"("MONUM_SUBS_CAT1":null,"MONUM_SUBS_CAT2":null,"DR_MONUM_CAT1":100,)"
              R"("DR_MONUM_CAT2":200,"DR_TOTAAL":null,"EXTRA_HOST":null}])");
    // A client without rows, or one that does not exist, still gets the table's member, with an
    // empty array as its value.
    EXPECT_TRUE(hostdb::dump(fx.db(), 2).at("Tot_Pga").empty());
    EXPECT_EQ(hostdb::dump(fx.db(), 3).at("Belplichtige.db").size(), 0u);

    // What dump prints, load takes back unchanged, the host's own columns included: into a
    // database of the same kind and into a folder.
    const HostDatabase copy;
    e2e::TempDir folder;
    // The folder pass also runs in the server run, where the dump of a server's database has to
    // fit a file and read back as the same text.
    for (const std::string& where : {copy.where(), folder.str()}) {
        hostdb::Database other = hostdb::Database::create(where);
        // load refuses a field its table does not have, so the extra column must exist before the
        // rows come in, declared in the terms of the database at hand.
        other.exec(where == copy.where()
                       ? addColumn
                       : "ALTER TABLE Tot_Pga ADD COLUMN EXTRA_HOST ALPHA CHAR(5)");
        hostdb::load(other, all);
        EXPECT_EQ(hostdb::dumpText(hostdb::dump(other)), hostdb::dumpText(all)) << where;
    }
}

TEST(HostDb, DumpWritesEveryFiniteMoneyValueAsTheNumberStored) {
    DZ_SKIP_ON_POSTGRES("a value beyond numeric(19,4) stands only in a file");
    // Values far beyond the engine's range still stand in the host's file (the window shows them
    // so that they can be corrected); the dump must show them too, not as null.
    const struct {
        // Rounding to four decimals by way of a factor of 10000 would turn 1e308 into infinity,
        // which JSON writes as null, so large values need care. Near 922337203685477 neighbouring
        // doubles lie 0.125 apart: the fraction .5807 is held as .625, and .6 is the shortest text
        // that reads back as that same double.
        double stored;
        const char* written;
    } cases[] = {
        {1e308, "1e+308"},
        {-1e308, "-1e+308"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {1e15, "1e+15"},
        {922337203685477.5807, "922337203685477.6"},
        {-12.345678, "-12.3457"},
    };
    e2e::TempDir dir;
    hostdb::Fixture fx(dir.str());
    fx.addClient(1, "Jan de Vries", "N");
    for (const auto& c : cases)
        fx.addLine(1, "1", c.stored);
    const Value lines = hostdb::dump(fx.db(), 1).at("Pga_Monumenten");
    // The loop below pairs lines with cases by index, so the counts must agree first. The pairing
    // holds because the dump goes by NR, which follows the order in which the lines were added.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(json::write(lines[i].at("BEDRAG")), cases[i].written) << cases[i].written;

    std::string streamed;
    // The dump written in pieces must treat large values like the one built in memory. The pieces
    // are joined before the search, as a number could fall across two of them, and the closing
    // brace in the search text shows that nothing follows the exponent.
    hostdb::writeDump(fx.db(), 1, [&](std::string_view piece) { streamed += piece; });
    EXPECT_NE(streamed.find(R"("BEDRAG":1e+308})"), std::string::npos) << streamed;
}

TEST(HostDb, TheWrittenDumpIsTheDumpsTextReadRowByRow) {
    const HostDatabase host;
    hostdb::Database db = hostdb::Database::create(host.where());
    // 30 clients with 120 lines each, made from seed 3: 3600 lines.
    hostdb::generate(db, {30, 120, 3}); // more than one piece of text for the whole dump
    db.exec("DROP TABLE B3Totaal");     // a table the host's file lacks reads null
    const std::optional<std::int64_t> cases[] = {std::nullopt, 7, 31};
    for (const auto& client : cases) {
        SCOPED_TRACE(client ? std::to_string(*client) : "all");
        std::string written;
        int pieces = 0;
        // Each part is appended while the callback runs, so nothing here depends on how long the
        // text behind the view lasts.
        hostdb::writeDump(db, client, [&](std::string_view part) {
            written += part;
            ++pieces;
        });
        EXPECT_EQ(written, json::write(hostdb::dump(db, client)));
        // Both sides are conditions: the whole dump must arrive in more than one piece, and a
        // single client's in no more than one. A writer that gathered everything and called back
        // once would pass the text comparison above but fail here.
        EXPECT_EQ(pieces > 1, !client);
    }
}

TEST(HostDb, DumpTableLinesColumnsUpForReading) {
    const Value dump = json::parse(R"({
        "Pga_Monumenten": [{"NR": 1, "OMSCHRIJVING": "Caf\u00e9 dak", "BEDRAG": 12.5},
                           {"NR": 10, "OMSCHRIJVING": null, "BEDRAG": -250},
                           {"NR": 11, "OMSCHRIJVING": "twee\nregels", "BEDRAG": null}],
        "Tot_Pga": [],
        "B3Totaal.DB": null})");
    // Numbers are set to the right and text to the left, a null is blank, a line break within a
    // value becomes a space, and blanks at the end of a row are dropped. Widths count characters
    // and not bytes: "Café dak" has 8 characters in 9 bytes, so four blanks fill it up to the 12
    // of OMSCHRIJVING, two separate the columns and two more set 12.5 to the right within the 6 of
    // BEDRAG.
    EXPECT_EQ(hostdb::dumpTable(dump), "Pga_Monumenten\n"
                                       "  NR  OMSCHRIJVING  BEDRAG\n"
                                       "   1  Caf\xC3\xA9 dak        12.5\n"
                                       "  10                  -250\n"
                                       "  11  twee regels\n"
                                       "\n"
                                       "Tot_Pga\n"
                                       "  (no rows)\n"
                                       "\n"
                                       "B3Totaal.DB\n"
                                       "  (not in the database)\n");
}

// Pins down the properties of the five demo clients that the comments below name. A change to the
// demo set that breaks one of them shows up here.
TEST(HostDb, DemoSetHasTheDocumentedClients) {
    const HostDatabase host;
    hostdb::Database db = hostdb::Database::create(host.where());
    hostdb::loadDemo(db);
    // Takes the query from its FROM on. Names are left unquoted, so the same SQL finds the tables
    // in a file and on a server, where they are lower case.
    auto count = [&](const std::string& where) {
        return scalar(db, "SELECT COUNT(*) " + where);
    };
    // Fiscal partner "J", "N", empty and lower-case "j".
    EXPECT_EQ(column(db, "SELECT COALESCE(FISCAAL_PARTNER, '-') FROM Belplichtige ORDER BY ID"),
              "J,N,-,j,J");
    // Client 1: lines of all four categories for the declarant and lines of declarant 2.
    EXPECT_EQ(count("FROM (SELECT DISTINCT CAT FROM Pga_Monumenten WHERE ID=1 AND AANGEVER='1') c"),
              4);
    EXPECT_GT(count("FROM Pga_Monumenten WHERE ID=1 AND AANGEVER='2'"), 0);
    // Client 2: no listed dwelling in box I or III, no lines.
    EXPECT_EQ(count("FROM TotWoning WHERE ID=2 AND WOZ_CAT2 > 0"), 0);
    EXPECT_EQ(count("FROM B3Totaal WHERE ID=2 AND BEZITBEGIN_CAT3 > 0"), 0);
    EXPECT_EQ(count("FROM Pga_Monumenten WHERE ID=2"), 0);
    // Client 3: lines but no totals row; client 4: no totals rows at all, a negative line.
    EXPECT_GT(count("FROM Pga_Monumenten WHERE ID=3"), 0);
    EXPECT_EQ(count("FROM Tot_Pga WHERE ID=3"), 0);
    // No row at all is what is asked for here; a row of zeros would fail.
    for (const char* table :
         {"Tot_Pga", "B_Totalen", "P_Totalen", "TotWoning", "B3Totaal", "Pga_MonumentenAlg"})
        EXPECT_EQ(count(std::string("FROM ") + table + " WHERE ID=4"), 0) << table;
    EXPECT_GT(count("FROM Pga_Monumenten WHERE ID=4 AND BEDRAG < 0"), 0);
    // Thresholds, and the stored sums are those of the declarant's lines.
    EXPECT_GT(count("FROM Tot_Pga WHERE DR_MONUM_CAT1 > 0 AND DR_MONUM_CAT2 > 0"), 0);
    // Counts the totals that disagree with their lines, so 0 means all agree. A sum over no lines
    // is null in SQL, and a comparison with null is never true; without COALESCE such a row would
    // drop out of the count instead of being compared as 0.
    EXPECT_EQ(count("FROM Tot_Pga t WHERE COALESCE(MONUM_CAT1, 0) <> (SELECT COALESCE(SUM(BEDRAG), "
                    "0) FROM Pga_Monumenten p WHERE p.ID = t.ID AND CAT='1' AND AANGEVER='1')"),
              0);
    // Client 5: subsidies above the costs, a negative deduction in both final totals.
    EXPECT_EQ(number(db, "SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID=5"), -700);
    EXPECT_EQ(number(db, "SELECT PGA_MONUMENTEN FROM P_Totalen WHERE ID=5"), -700);
}

// Three rounds with the seeds 7, 7 and 8 go into the same place, and the text of each dump is
// kept. Equal seeds must give equal text and another seed a different one.
TEST(HostDb, GeneratesReproducibleConsistentClients) {
    const HostDatabase host;
    std::string dumps[3];
    int i = 0;
    for (const unsigned seed : {7u, 7u, 8u}) {
        // Forced, because the second and third rounds find the tables of the round before.
        hostdb::Database db = hostdb::Database::create(host.where(), true);
        // 20 clients with 15 lines each, which makes the 300 lines expected below.
        hostdb::generate(db, {20, 15, seed});
        dumps[i++] = hostdb::dumpText(hostdb::dump(db));
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Belplichtige"), 20);
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Pga_Monumenten"), 300);
        // Counts the clients that have a row, however many rows each has: all 20 must appear in
        // each of these six tables.
        for (const char* table :
             {"Tot_Pga", "B_Totalen", "P_Totalen", "TotWoning", "B3Totaal", "Pga_MonumentenAlg"})
            EXPECT_EQ(scalar(db, std::string("SELECT COUNT(DISTINCT ID) FROM ") + table), 20)
                << table;
        // The subsidies for categories 1 and 2 are the lines of categories 3 and 4. As in the demo
        // set, only the lines of declarant 1 go into the stored sums.
        for (const auto& [field, cat] : {std::pair{"MONUM_CAT1", "1"},
                                         {"MONUM_CAT2", "2"},
                                         {"MONUM_SUBS_CAT1", "3"},
                                         {"MONUM_SUBS_CAT2", "4"}})
            EXPECT_EQ(scalar(db, std::string("SELECT COUNT(*) FROM Tot_Pga t WHERE COALESCE(") +
                                     field +
                                     ", 0) <> (SELECT COALESCE(SUM(BEDRAG), 0) FROM "
                                     "Pga_Monumenten p WHERE p.ID = t.ID AND AANGEVER = '1' AND "
                                     "CAT = '" +
                                     cat + "')"),
                      0)
                << field;
        // The deduction is the costs less the subsidies: costs of 1000 and 500 with subsidies of
        // 200 and 100 give 1200. The join skips clients that lack one of the two rows, but the
        // counts above have already shown that none does.
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM B_Totalen b JOIN Tot_Pga t ON t.ID = b.ID "
                             "WHERE b.PGA_MONUMENTEN <> COALESCE(MONUM_CAT1,0) + "
                             "COALESCE(MONUM_CAT2,0) - COALESCE(MONUM_SUBS_CAT1,0) - "
                             "COALESCE(MONUM_SUBS_CAT2,0)"),
                  0);
        EXPECT_GT(scalar(db, "SELECT COUNT(*) FROM Pga_Monumenten WHERE AANGEVER = '2'"), 0);
    }
    // The dumps include the row numbers, so equality also requires that numbering starts again
    // after a forced create.
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_NE(dumps[0], dumps[2]);
}

} // namespace
