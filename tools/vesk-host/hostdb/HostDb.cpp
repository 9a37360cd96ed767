/*
 * Creates, opens, dumps and loads the host tables, either in an SQLite file inside a folder or in
 * a PostgreSQL schema. Database, Transaction and Statement hide which of the two is behind them,
 * mostly by branching on onServer. tables() is the shared definition, while dump and load look up
 * the columns actually stored through storedTable. A load checks the whole input with checkAll
 * before insertChecked writes it inside a Transaction. Statements and transactions hold a
 * reference to their Database, which must outlive them and stay where it is.
 */
#include "HostDb.h"

#include "Server.h"
#include "platform/db/AliasFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sqlite3.h>

namespace hostdb {

namespace fs = std::filesystem;

namespace {

// The size counts characters, not bytes; checkValue measures texts with utf8Length against it. The
// other kinds carry no size and store 0.
FieldDef alpha(std::string name, int size) {
    return {std::move(name), FieldKind::Alpha, size};
}
FieldDef longInt(std::string name) {
    return {std::move(name), FieldKind::LongInt, 0};
}
FieldDef autoInc(std::string name) {
    return {std::move(name), FieldKind::AutoInc, 0};
}
FieldDef money(std::string name) {
    return {std::move(name), FieldKind::Money, 0};
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, so each char goes through unsigned char first.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Cuts at the last dot, so "B_Totalen.DB" gives "B_Totalen"; a name without a dot comes back
// whole.
std::string stripExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// Quotes an identifier for SQL and doubles any quote inside it: a"b becomes "a""b". Quoted names
// keep their case on PostgreSQL, so the spelling has to be the stored one.
std::string sqlName(std::string_view identifier) {
    std::string out = "\"";
    for (const char c : identifier) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::size_t utf8Length(std::string_view text) {
    std::size_t n = 0;
    // Continuation bytes have the bit pattern 10xxxxxx and are skipped, so an accented letter of
    // two bytes counts as one character.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// Integers above 2^63 - 1 are read as unsigned; SQLite's integers stop there.
bool fitsInt64(const json::Value& v) {
    return !v.is_number_unsigned() ||
           v.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// Money to the engine's four decimals. A value so large that it has no such decimals is kept as
// it is: scaling it would lose it (1e308 * 10^4 is infinite) or move it by a unit in the last
// place.
double roundMoney(double value) {
    // 12.34567 is scaled to 123456.7, rounded to 123457 and returned as 12.3457.
    const double scaled = value * 10000.0;
    // From 2^52 up a double has no fraction left to round. Written as a negated comparison, the
    // test also sends NaN back unchanged.
    if (!(std::fabs(scaled) < 0x1p52))
        return value;
    return std::round(scaled) / 10000.0;
}

// Marked noreturn, so a caller such as Statement::step needs no return after it. SQLite's message
// describes the latest failure, so this must be called before another call on the same connection.
[[noreturn]] void sqliteFail(sqlite3* db, const std::string& what) {
    throw Error(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

// A number as the server's text format takes it: exactly, with as few digits as read back the
// same. The classic locale's form whatever the process's locale.
std::string numberText(double value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

// SQLite's parameters (?NNN, and ? as the next number after the largest so far) as the server's
// $NNN; text in quotes left alone. The number of parameters is the largest.
std::string numberParameters(std::string_view sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 8);
    count = 0;
    // Holds the quote character while inside quoted text, else 0. A doubled quote closes and opens
    // again at once, so the text after it is still treated as quoted.
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote != 0) {
            out += c;
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            std::size_t j = i + 1;
            while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j])) != 0)
                ++j;
            // A bare ? takes the number after the largest so far: "a = ?2 AND b = ?" becomes "a =
            // $2 AND b = $3", with a count of 3.
            int n = count + 1;
            if (j > i + 1)
                n = std::atoi(std::string(sql.substr(i + 1, j - i - 1)).c_str());
            count = std::max(count, n);
            out += '$' + std::to_string(n);
            // The loop adds one itself, so this stops on the last digit.
            i = j - 1;
        } else {
            out += c;
        }
    }
    return out;
}

std::string_view uriScheme(std::string_view value) {
    const auto colon = value.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return {};
    const std::string_view scheme = value.substr(0, colon);
    if (std::isalpha(static_cast<unsigned char>(scheme.front())) == 0)
        return {};
    for (const char c : scheme)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.')
            return {};
    return scheme;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0)
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0)
        text.remove_suffix(1);
    return text;
}

} // namespace

// fileTable reads these texts back from the file to learn each field's kind, so the two must
// change together. SQLite derives its storage from words inside them: CHAR gives text, INT integer
// and REAL floating point. "AUTOINC INT" is not SQLite's INTEGER PRIMARY KEY, so SQLite hands out
// no numbers for it; insertChecked does.
std::string FieldDef::declaredType() const {
    switch (kind) {
    case FieldKind::Alpha:
        return "ALPHA CHAR(" + std::to_string(size) + ")";
    case FieldKind::LongInt:
        return "LONG INT";
    case FieldKind::AutoInc:
        return "AUTOINC INT";
    case FieldKind::Money:
        return "MONEY REAL";
    case FieldKind::Other:
        break;
    }
    return {};
}

// An autoincrement field is a plain integer here, so its kind can't be read back from the type;
// fileTable takes it from the host's own definition instead.
std::string FieldDef::serverType() const {
    switch (kind) {
    case FieldKind::Alpha:
        return "varchar(" + std::to_string(size) + ")";
    case FieldKind::LongInt:
    case FieldKind::AutoInc:
        return "integer";
    case FieldKind::Money:
        return "numeric(19,4)";
    case FieldKind::Other:
        break;
    }
    return "text";
}

// Matches the exact spelling, unlike findField. The pointer goes into this table's own list, so it
// is valid while the table is.
const FieldDef* TableDef::field(std::string_view fieldName) const {
    for (const FieldDef& f : fields)
        if (f.name == fieldName)
            return &f;
    return nullptr;
}

// The module's declared fields of each table, plus a few of the host's own (GEBOORTEDATUM,
// DR_TOTAAL, PGA_ZIEKTEKOSTEN) that the module must leave alone. Pga_MonumentenAlg holds one
// row per client and declarant, so its key is (ID, AANGEVER).
const std::vector<TableDef>& tables() {
    // Built on the first call and kept for the whole run, so pointers into it stay valid. The
    // order here is also the order of creation and of the dump. Each entry gives name, container
    // name, fields, primary key, index name and index fields. Five tables share the name
    // Index_Totalen, while a database wants index names to be unique; createTablesIn therefore
    // uses sqliteIndexName().
    static const std::vector<TableDef> defs = {
        {"Belplichtige",
         "Belplichtige.db",
         {autoInc("ID"), alpha("CORRESP_NAAM", 30), alpha("P_NAAM", 30),
          alpha("FISCAAL_PARTNER", 1), alpha("GEBOORTEDATUM", 10)},
         {"ID"},
         "",
         {}},
        {"Pga_Monumenten",
         "Pga_Monumenten",
         {autoInc("NR"), longInt("ID"), alpha("AANGEVER", 1), alpha("CAT", 1), longInt("WONING"),
          alpha("OMSCHRIJVING", 70), money("BEDRAG")},
         {"NR"},
         "Index_Pga_Monumenten",
         {"ID", "AANGEVER", "NR"}},
        {"Pga_MonumentenAlg",
         "Pga_MonumentenAlg",
         {longInt("ID"), money("AANDEELPARTNER"), alpha("AANGEVER", 1)},
         {"ID", "AANGEVER"},
         "Index_Pga_MonumentenAlg",
         {"ID", "AANGEVER"}},
        {"Tot_Pga",
         "Tot_Pga",
         {longInt("ID"), money("MONUM_CAT1"), money("MONUM_CAT2"), money("MONUMENTEN_AANDEELPAR"),
          money("MONUM_SUBS_CAT1"), money("MONUM_SUBS_CAT2"), money("DR_MONUM_CAT1"),
          money("DR_MONUM_CAT2"), money("DR_TOTAAL")},
         {"ID"},
         "Index_Totalen",
         {"ID"}},
        {"B_Totalen",
         "B_Totalen.DB",
         {autoInc("NR"), longInt("ID"), money("PGA_MONUMENTEN"), money("PGA_ZIEKTEKOSTEN")},
         {"NR"},
         "Index_Totalen",
         {"ID"}},
        {"P_Totalen",
         "P_Totalen.DB",
         {autoInc("NR"), longInt("ID"), money("PGA_MONUMENTEN"), money("PGA_ZIEKTEKOSTEN")},
         {"NR"},
         "Index_Totalen",
         {"ID"}},
        {"TotWoning",
         "TotWoning.DB",
         {longInt("ID"), money("WOZ_CAT2")},
         {"ID"},
         "Index_Totalen",
         {"ID"}},
        {"B3Totaal",
         "B3Totaal.DB",
         {longInt("ID"), money("BEZITBEGIN_CAT3")},
         {"ID"},
         "Index_Totalen",
         {"ID"}},
    };
    return defs;
}

const TableDef* findTable(std::string_view desktopName) {
    // The name is compared without extension and case, so "b_totalen.db" and "B_TOTALEN" find the
    // same table.
    const std::string wanted = lower(stripExtension(desktopName));
    for (const TableDef& t : tables())
        if (lower(t.name) == wanted)
            return &t;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

// The engine's own rule (the alias file's), so that vesk-host and the library never read a DIR
// differently.
Location locationOf(std::string_view where) {
    switch (platform::db::aliasTarget(where)) {
    case platform::db::AliasTarget::Server:
        return Location::Server;
    case platform::db::AliasTarget::NotAFolder:
        return Location::NotAFolder;
    case platform::db::AliasTarget::Folder:
        break;
    }
    return Location::Folder;
}

std::string serverAddressProblem(std::string_view address) {
    return platform::db::serverAddressProblem(address);
}

namespace {

// The server's address, checked: Error for a password in it or a URI of another kind.
std::string checkedServer(const std::string& where) {
    // This kind is refused first with a message of its own, naming the scheme; only then is the
    // address itself looked at.
    if (locationOf(where) == Location::NotAFolder)
        throw Error(where + ": '" + std::string(uriScheme(trim(where))) +
                    "://' is no database server this program knows (PostgreSQL is written "
                    "postgresql://...), and no folder either: a folder whose name begins so is "
                    "written with ./ in front");
    if (const std::string problem = serverAddressProblem(where); !problem.empty())
        throw Error("cannot use that server address: " + problem);
    // Blanks around the address are dropped, so the connection and later messages use the trimmed
    // form.
    return std::string(trim(where));
}

// An address of an unknown kind counts as a server too. That sends it to checkedServer, which
// refuses it, instead of letting it be used as a folder name.
bool isServer(const std::string& where) {
    return locationOf(where) != Location::Folder;
}

// The eight tables' names that a server's current schema holds (any case).
const char* const ServerTablesSql =
    "SELECT c.relname FROM pg_catalog.pg_class c WHERE c.relnamespace = (SELECT oid FROM "
    "pg_catalog.pg_namespace WHERE nspname = current_schema()) AND c.relkind IN ('r', 'p', 'f') "
    "AND lower(c.relname) = lower(?1)";

// Declared ahead because databaseExists and Database::create need it before its definition, which
// uses Statement.
bool holdsHostTables(Database& db);

} // namespace

std::string databasePath(const std::string& where) {
    if (isServer(where))
        return checkedServer(where);
    return (fs::path(where) / DatabaseFileName).string();
}

bool databaseExists(const std::string& where) {
    // A server can only be asked by connecting, so this branch may throw where the folder branch
    // simply looks for the file.
    if (isServer(where)) {
        Database db = Database::open(where);
        return holdsHostTables(db);
    }
    return fs::exists(databasePath(where));
}

namespace {

sqlite3* openFile(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. The message is copied
        // from it first, and then it still has to be closed.
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw Error("cannot open " + path + ": " + message);
    }
    // A database locked by another process is retried for up to 5 seconds before a call fails as
    // busy.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

} // namespace

void ServerConnectionDeleter::operator()(pg_conn* connection) const {
    server::finish(connection);
}

void ServerResultDeleter::operator()(pg_result* result) const {
    server::clear(result);
}

Database::Database(pg_conn* server, std::string address)
    : server_(server)
    , path_(std::move(address)) {}

Database Database::open(const std::string& where) {
    if (isServer(where)) {
        const std::string address = checkedServer(where);
        return Database(server::connect(address), address);
    }
    const std::string& folder = where;
    const std::string path = databasePath(folder);
    // Opening does not create the file, since the flags lack SQLITE_OPEN_CREATE; the test ahead of
    // it gives a clearer message than SQLite would.
    if (!fs::exists(path))
        throw Error("no host database in " + folder + " (" + path + " is missing)");
    return Database(openFile(path, SQLITE_OPEN_READWRITE), path);
}

namespace {

void createTablesIn(Database& db);

} // namespace

Database Database::create(const std::string& where, bool force) {
    if (isServer(where)) {
        Database db = open(where);
        // Refuses before anything is changed. One of the host tables is enough to count as
        // present.
        if (!force && holdsHostTables(db))
            throw Error(db.path() + " already holds the host tables (use --force to replace them)");
        // One transaction: the old tables stay unless the new ones are all there.
        Transaction tx(db);
        // The name search ignores case, so a schema with both "Tot_Pga" and "tot_pga" gives two
        // names and loses both. The names are collected first and then dropped in their exact
        // spelling.
        for (const TableDef& t : tables()) {
            Statement found(db, ServerTablesSql);
            found.bind(1, std::string_view(t.name));
            std::vector<std::string> names;
            while (found.step())
                names.push_back(found.text(0));
            for (const std::string& name : names)
                db.exec("DROP TABLE " + sqlName(name));
        }
        // createTables would begin a second transaction inside this one, so the bare version is
        // called.
        createTablesIn(db);
        tx.commit();
        return db;
    }
    const std::string& folder = where;
    const std::string path = databasePath(folder);
    std::error_code ec;
    // A folder that already exists is no error here; missing parent folders are made as well.
    fs::create_directories(folder, ec);
    if (ec)
        throw Error("cannot create folder " + folder + ": " + ec.message());
    if (fs::exists(path)) {
        if (!force)
            throw Error(path + " already exists (use --force to replace it)");
        // The side files belong to the old database: a write-ahead log left behind could be taken
        // for the new file's. One that is not there is no error.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            fs::remove(path + suffix, ec);
    }
    Database db(openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), path);
    // The journal mode cannot be switched to WAL inside a transaction, so it is set before
    // createTables begins one.
    db.exec("PRAGMA journal_mode=WAL");
    createTables(db);
    return db;
}

// The source is left with a null handle, which its destructor may close without effect. The
// statement counter comes along, so names on the same server connection are not used again.
// Statements made earlier still refer to the old object, so a Database is moved before any exist.
Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr))
    , server_(std::move(other.server_))
    , path_(std::move(other.path_))
    , statements_(other.statements_) {}

Database& Database::operator=(Database&& other) noexcept {
    // Without this test a move onto itself would close the very connection it is meant to keep.
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
        server_ = std::move(other.server_);
        path_ = std::move(other.path_);
        statements_ = other.statements_;
    }
    return *this;
}

Database::~Database() {
    // sqlite3_close refuses while prepared statements remain, so all Statements must be gone by
    // now. The server connection, if there is one, is released by its own deleter.
    sqlite3_close(db_);
}

// For names from tables(): on a server they were created in lower case, so "ID" becomes "id" in
// quotes there and stays "ID" in SQLite. Names read from the database go straight to sqlName,
// because they already have their stored spelling.
std::string Database::name(std::string_view identifier) const {
    return sqlName(onServer() ? lower(identifier) : std::string(identifier));
}

std::string Database::rowKey() const {
    return onServer() ? sqlName(ServerRowKey) : std::string("rowid");
}

// Prepared statements on a server share one set of names per connection, so each gets a fresh
// number: hostdb_1, hostdb_2 and so on.
std::string Database::nextStatementName() {
    return "hostdb_" + std::to_string(++statements_);
}

void Database::exec(const std::string& sql) {
    if (onServer()) {
        server::exec(server_.get(), sql, path_);
        return;
    }
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocates this message and the caller must free it, so it is copied before the
        // free and the throw.
        const std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw Error(path_ + ": " + text);
    }
}

Transaction::Transaction(Database& db)
    : db_(db) {
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so a second writer waits or fails here
    // and not halfway through the inserts.
    db_.exec(db_.onServer() ? "BEGIN" : "BEGIN IMMEDIATE");
}

// Undoes whatever was not committed, which is what happens when an exception leaves the scope. On
// SQLite the result is ignored and exec is avoided, since exec throws and a destructor must not.
Transaction::~Transaction() {
    if (done_)
        return;
    if (db_.onServer())
        server::rollback(db_.serverHandle());
    else
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Set only once COMMIT has succeeded: if it throws, the destructor still rolls back.
    done_ = true;
}

Statement::Statement(Database& db, const std::string& sql)
    : db_(db) {
    // On a server the SQL is renumbered and prepared under a name of its own, and the values wait
    // in parameters_ until step sends them. The list is as long as the largest parameter number
    // and starts out all null.
    if (db.onServer()) {
        int count = 0;
        const std::string numbered = numberParameters(sql, count);
        std::string name = db.nextStatementName();
        server::prepare(db.serverHandle(), name, numbered, count);
        name_ = std::move(name);
        parameters_.resize(static_cast<std::size_t>(count));
        return;
    }
    // On SQLite name_ stays empty, which is how the destructor tells the two kinds apart.
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
        sqliteFail(db.handle(), "cannot prepare \"" + sql + "\"");
}

Statement::~Statement() {
    if (!name_.empty()) {
        result_.reset();
        server::deallocate(db_.serverHandle(), name_);
    }
    // On a server stmt_ was not prepared, and finalizing a null statement does nothing.
    sqlite3_finalize(stmt_);
}

namespace {

std::optional<std::string>& parameter(std::vector<std::optional<std::string>>& parameters,
                                      int index) {
    // Parameters count from 1 as in SQLite, while the vector counts from 0. An index outside the
    // statement's own numbers is an error.
    if (index < 1 || static_cast<std::size_t>(index) > parameters.size())
        throw Error("no parameter " + std::to_string(index) + " in the statement");
    return parameters[static_cast<std::size_t>(index - 1)];
}

} // namespace

// On a server an empty optional stands for null, so clearing it is enough.
void Statement::bindNull(int index) {
    if (db_.onServer())
        parameter(parameters_, index).reset();
    else
        sqlite3_bind_null(stmt_, index);
}
void Statement::bind(int index, std::int64_t value) {
    if (db_.onServer())
        parameter(parameters_, index) = std::to_string(value);
    else
        sqlite3_bind_int64(stmt_, index, value);
}
void Statement::bind(int index, double value) {
    if (db_.onServer())
        parameter(parameters_, index) = numberText(value);
    else
        sqlite3_bind_double(stmt_, index, value);
}

void Statement::bind(int index, std::string_view text) {
    // Empty text is stored as null, so the tables do not tell the two apart. A text key must
    // therefore not be empty, which checkValue sees to for loaded rows.
    if (text.empty())
        bindNull(index);
    else if (db_.onServer())
        parameter(parameters_, index) = std::string(text);
    else
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
}

// Picks the bind that suits the JSON type. An unsigned number above 2^63 - 1 has to be caught
// ahead of the general integer case and goes in as a double; true and false become 1 and 0; an
// array or object throws.
void Statement::bind(int index, const json::Value& value) {
    if (value.is_null())
        bindNull(index);
    else if (value.is_string())
        bind(index, std::string_view(value.get_ref<const std::string&>()));
    else if (value.is_number_integer() && !fitsInt64(value))
        bind(index, value.get<double>()); // beyond what SQLite's integers hold
    else if (value.is_number_integer())
        bind(index, value.get<std::int64_t>());
    else if (value.is_number())
        bind(index, value.get<double>());
    else if (value.is_boolean())
        bind(index, std::int64_t{value.get<bool>() ? 1 : 0});
    else
        throw Error("cannot store " + std::string(json::kindName(value)));
}

// True while there is a row to read. On a server the first call runs the statement and later calls
// walk through the stored result: with two rows the answers are true, true, false. A plain INSERT
// gives false at once, which is no failure, since failures throw.
bool Statement::step() {
    if (db_.onServer()) {
        if (!ran_) {
            result_.reset(server::run(db_.serverHandle(), name_, parameters_));
            ran_ = true;
            row_ = 0;
        } else if (row_ < server::rows(result_.get())) {
            ++row_;
        }
        return row_ < server::rows(result_.get());
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqliteFail(db_.handle(), "SQL error");
}

// Clears the bound values along with the result, on both sides. Whatever is not bound again before
// the next step goes in as null, so no value carries over from the row before.
void Statement::reset() {
    if (db_.onServer()) {
        result_.reset();
        ran_ = false;
        row_ = -1;
        for (auto& p : parameters_)
            p.reset();
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// Server side only. Gives null for an SQL null and also when there is no current row: before the
// first step, after the last row and after reset. The text belongs to the result, so it is gone
// after reset.
const char* Statement::cell(int column) const {
    if (!ran_ || row_ < 0 || row_ >= server::rows(result_.get()) ||
        server::isNull(result_.get(), row_, column))
        return nullptr;
    return server::text(result_.get(), row_, column);
}

bool Statement::isNull(int column) const {
    if (db_.onServer())
        return cell(column) == nullptr;
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// A null gives 0 on both sides, and callers rely on it: largest reads the maximum of an empty
// table this way. On a server the number is parsed from its text form.
std::int64_t Statement::integer(int column) const {
    if (!db_.onServer())
        return sqlite3_column_int64(stmt_, column);
    const char* text = cell(column);
    std::int64_t value = 0;
    if (text != nullptr)
        std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// from_chars reads a decimal point whatever the process's locale, matching the form numberText
// writes.
double Statement::real(int column) const {
    if (!db_.onServer())
        return sqlite3_column_double(stmt_, column);
    const char* text = cell(column);
    double value = 0;
    if (text != nullptr)
        std::from_chars(text, text + std::strlen(text), value);
    return value;
}

std::string Statement::text(int column) const {
    if (db_.onServer()) {
        const char* text = cell(column);
        return text != nullptr ? std::string(text) : std::string();
    }
    const auto* text = sqlite3_column_text(stmt_, column);
    // The length comes from sqlite3_column_bytes, asked after the text as SQLite wants, so a zero
    // byte inside the text does not cut it short.
    return text != nullptr
               ? std::string(reinterpret_cast<const char*>(text),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
               : std::string();
}

// Reads a cell back as JSON. The money flag rounds floating values to four decimals, so that
// amounts compare equal in a dump; the caller decides it per column.
json::Value Statement::value(int column, bool money) const {
    if (isNull(column))
        return json::Value(nullptr);
    if (db_.onServer()) {
        // A server column has one type for all its rows, whereas SQLite stores a type with each
        // cell, so below it is the cell that is asked.
        switch (server::columnType(result_.get(), column)) {
        case server::ColumnType::Integer:
            return json::Value(integer(column));
        case server::ColumnType::Number:
            return json::Value(money ? roundMoney(real(column)) : real(column));
        case server::ColumnType::Text:
            break;
        }
        return json::Value(text(column));
    }
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return json::Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(stmt_, column);
        return json::Value(money ? roundMoney(v) : v);
    }
    default:
        return json::Value(text(column));
    }
}

namespace {

// The eight tables with their named indexes. On a server the names are in lower case (so that
// the host's statements, which write them unquoted, find them), the types exact, and each table
// has its row key, which also ends each named index as SQLite's row id ends its indexes.
void createTablesIn(Database& db) {
    // For TotWoning in SQLite this builds CREATE TABLE "TotWoning" ("ID" LONG INT NOT NULL,
    // "WOZ_CAT2" MONEY REAL, PRIMARY KEY ("ID")). The caller must hold a transaction, or a failure
    // halfway leaves some of the tables behind.
    const bool server = db.onServer();
    for (const TableDef& t : tables()) {
        std::string sql = "CREATE TABLE " + db.name(t.name) + " (";
        for (const FieldDef& f : t.fields) {
            sql += db.name(f.name) + " " + (server ? f.serverType() : f.declaredType());
            // SQLite accepts nulls in a primary key that is not INTEGER PRIMARY KEY, so the rule
            // has to be spelled out.
            if (std::find(t.primaryKey.begin(), t.primaryKey.end(), f.name) != t.primaryKey.end())
                sql += " NOT NULL";
            sql += ", ";
        }
        // GENERATED ALWAYS makes the server refuse a plain insert that names this column.
        // storedTable hides it, so the loader's column list does not contain it.
        if (server)
            sql += sqlName(ServerRowKey) + " bigint GENERATED ALWAYS AS IDENTITY UNIQUE, ";
        sql += "PRIMARY KEY (";
        for (std::size_t i = 0; i < t.primaryKey.size(); ++i)
            sql += (i > 0 ? ", " : "") + db.name(t.primaryKey[i]);
        sql += "))";
        db.exec(sql);
        // A table without an index name, such as Belplichtige, has its primary key alone.
        if (!t.indexName.empty()) {
            std::string index =
                "CREATE INDEX " + db.name(t.sqliteIndexName()) + " ON " + db.name(t.name) + " (";
            for (std::size_t i = 0; i < t.indexFields.size(); ++i)
                index += (i > 0 ? ", " : "") + db.name(t.indexFields[i]);
            if (server)
                index += ", " + sqlName(ServerRowKey);
            db.exec(index + ")");
        }
    }
}

bool holdsHostTables(Database& db) {
    // The question is only put for servers, where the schema exists before the tables do; for a
    // file the answer is fixed.
    if (!db.onServer())
        return true;
    Statement found(db, ServerTablesSql);
    for (const TableDef& t : tables()) {
        found.reset();
        found.bind(1, std::string_view(t.name));
        if (found.step())
            return true;
    }
    return false;
}

} // namespace

// Opens its own transaction, so it must not be called while another is active on the same
// database.
void createTables(Database& db) {
    Transaction tx(db);
    createTablesIn(db);
    tx.commit();
}

// ---------------------------------------------------------------------------------------------
// Dump

namespace {

struct ColumnInfo {
    std::string name;   // as the dump names it: the field's name
    std::string column; // as the database stores it
    std::string type;   // as declared
    // The column's place in the primary key, counted from 1; 0 for a column outside it.
    int pk = 0;
};

// A table as the database has it: its stored name and its columns (not the server's row key);
// no columns when the database lacks it.
struct StoredTable {
    std::string name;
    std::vector<ColumnInfo> columns;
};

StoredTable storedTable(Database& db, const TableDef& known) {
    StoredTable table{known.name, {}};
    if (!db.onServer()) {
        Statement info(db, "PRAGMA table_info(" + sqlName(known.name) + ")");
        while (info.step())
            table.columns.push_back(
                {info.text(1), info.text(1), info.text(2), static_cast<int>(info.integer(5))});
        return table;
    }
    // Of several spellings the lower-case one that create would have made comes first; otherwise
    // the first by name is taken.
    Statement found(db, std::string(ServerTablesSql) +
                            " ORDER BY c.relname = lower(?1) DESC, c.relname LIMIT 1");
    found.bind(1, std::string_view(known.name));
    if (!found.step())
        return table;
    table.name = found.text(0);
    // Returns name, full type and place in the primary key, 0 if none. Positive attnum leaves out
    // system columns, and dropped columns are excluded because the catalogue keeps them.
    Statement info(
        db, "SELECT a.attname, format_type(a.atttypid, a.atttypmod), COALESCE((SELECT k.n FROM "
            "pg_catalog.pg_index i, unnest(i.indkey) WITH ORDINALITY AS k(att, n) WHERE "
            "i.indrelid = c.oid AND i.indisprimary AND k.att = a.attnum), 0) FROM "
            "pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid WHERE "
            "c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = "
            "current_schema()) AND c.relname = ?1 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY "
            "a.attnum");
    info.bind(1, std::string_view(table.name));
    while (info.step()) {
        const std::string column = info.text(0);
        if (column == ServerRowKey)
            continue;
        // The field's own spelling where the host knows it; the desktop's upper case else.
        const std::string wanted = lower(column);
        // "corresp_naam" is reported as CORRESP_NAAM, so a dump from a server and one from a file
        // use the same keys.
        std::string name = upper(column);
        for (const FieldDef& f : known.fields)
            if (lower(f.name) == wanted)
                name = f.name;
        table.columns.push_back({name, column, info.text(1), static_cast<int>(info.integer(2))});
    }
    return table;
}

// The kind is read from the stored type: numeric on a server, any type with "money" in it for
// SQLite.
bool isMoneyType(const Database& db, const std::string& declared) {
    const std::string type = lower(declared);
    return db.onServer() ? type.starts_with("numeric") : type.find("money") != std::string::npos;
}

} // namespace

// Announces each table before its rows, including tables the database lacks, so a visitor can
// write as it goes. With a client given, only rows with that ID are selected; each table in
// tables() has such a field.
void visitDump(Database& db, std::optional<std::int64_t> client, const DumpVisitor& visitor) {
    for (const TableDef& t : tables()) {
        const StoredTable stored = storedTable(db, t);
        const std::vector<ColumnInfo>& columns = stored.columns;
        if (columns.empty()) {
            visitor.table(t.containerName, false); // the host file lacks the table
            continue;
        }
        visitor.table(t.containerName, true);
        std::vector<const ColumnInfo*> keys;
        for (const ColumnInfo& c : columns)
            if (c.pk > 0)
                keys.push_back(&c);
        // Columns arrive in table order, which need not be the key's order, so they are sorted by
        // their place in the key.
        std::sort(keys.begin(), keys.end(),
                  [](const ColumnInfo* a, const ColumnInfo* b) { return a->pk < b->pk; });
        std::string sql = "SELECT ";
        for (std::size_t i = 0; i < columns.size(); ++i)
            sql += (i > 0 ? ", " : "") + sqlName(columns[i].column);
        sql += " FROM " + sqlName(stored.name);
        if (client)
            sql += " WHERE " + db.name("ID") + " = ?1";
        // A fixed order makes dumps comparable. A table without a primary key falls back on the
        // row key, the order of insertion in the plain case.
        sql += " ORDER BY ";
        if (keys.empty())
            sql += db.rowKey();
        for (std::size_t i = 0; i < keys.size(); ++i)
            sql += (i > 0 ? ", " : "") + sqlName(keys[i]->column);
        // Worked out once per table and indexed like the columns, so the row loop below does not
        // compare type names.
        std::vector<bool> isMoney;
        for (const ColumnInfo& c : columns)
            isMoney.push_back(isMoneyType(db, c.type));

        Statement select(db, sql);
        if (client)
            select.bind(1, *client);
        while (select.step()) {
            json::Value row = json::Value::object();
            for (std::size_t i = 0; i < columns.size(); ++i)
                row[columns[i].name] = select.value(static_cast<int>(i), isMoney[i]);
            visitor.row(std::move(row));
        }
    }
}

json::Value dump(Database& db, std::optional<std::int64_t> client) {
    json::Value result = json::Value::object();
    json::Value* rows = nullptr;
    visitDump(db, client,
              {[&](const std::string& table, bool present) {
                   result[table] = present ? json::Value::array() : json::Value(nullptr);
                   // Points at the array the coming rows belong to. It is set anew for each table,
                   // after the entry has been added, so it does not depend on earlier entries
                   // staying in place.
                   rows = &result[table];
               },
               [&](json::Value&& row) {
                   rows->push_back(std::move(row));
               }});
    return result;
}

// Writes the same content as dump but without holding all rows in memory: text collects in one
// buffer that goes to out in pieces. A piece may end anywhere between two rows, so out must simply
// append.
void writeDump(Database& db, std::optional<std::int64_t> client,
               const std::function<void(std::string_view)>& out) {
    std::string text = "{";
    bool firstTable = true;
    bool firstRow = true;
    bool open = false; // a table's array is open
    // Called at the start of the next table and once at the end. The flag keeps a bracket from
    // being written after a table that was null.
    auto closeTable = [&] {
        if (open)
            text += ']';
        open = false;
    };
    visitDump(db, client,
              {[&](const std::string& table, bool present) {
                   closeTable();
                   if (!firstTable)
                       text += ',';
                   firstTable = false;
                   json::writeString(table, text);
                   text += ':';
                   if (present) {
                       text += '[';
                       open = true;
                       firstRow = true;
                   } else {
                       text += "null";
                   }
               },
               [&](json::Value&& row) {
                   if (!firstRow)
                       text += ',';
                   firstRow = false;
                   json::write(row, text);
                   // One row at a time: the text is handed on before it grows.
                   if (text.size() >= 1 << 16) {
                       // Reached once the buffer holds 65,536 bytes or more. The comma and bracket
                       // flags live outside the buffer, so emptying it does not upset the JSON.
                       out(text);
                       text.clear();
                   }
               }});
    closeTable();
    text += '}';
    // Hands on what is left, which is at least the closing brace.
    out(text);
}

// One line per row, so that two dumps compare well line by line. The result ends in a newline.
std::string dumpText(const json::Value& tables) {
    std::string out = "{";
    bool firstTable = true;
    for (auto table = tables.begin(); table != tables.end(); ++table) {
        const json::Value& rows = table.value();
        out += firstTable ? "\n  " : ",\n  ";
        firstTable = false;
        json::writeString(table.key(), out);
        out += ": ";
        // A table that is null or has no rows stays on its key's line, as null or [].
        if (!rows.is_array() || rows.empty()) {
            json::write(rows, out);
            continue;
        }
        out += '[';
        bool firstRow = true;
        for (const json::Value& row : rows) {
            out += firstRow ? "\n    " : ",\n    ";
            firstRow = false;
            json::write(row, out);
        }
        out += "\n  ]";
    }
    out += "\n}\n";
    return out;
}

namespace {

// A cell as a person reads it: a text as it is (control characters as blanks), a number as the
// formats write it, null blank.
std::string cellText(const json::Value& v) {
    if (v.is_null())
        return {};
    if (!v.is_string())
        return json::write(v);
    std::string text = v.get<std::string>();
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    return text;
}

// Works in two passes: the first collects the columns and the widest text of each, the second
// writes the header and the rows with that padding.
void appendTable(const json::Value& rows, std::string& out) {
    if (!rows.is_array()) {
        out += "  (not in the database)\n";
        return;
    }
    if (rows.empty()) {
        out += "  (no rows)\n";
        return;
    }
    struct Column {
        std::string name;
        std::size_t width = 0;
        bool numeric = true;
    };
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> cells; // [row][column]
    // Rows may have different fields, so the columns are the union of all rows, in the order first
    // met. The width starts at that of the header.
    for (const json::Value& row : rows)
        for (auto field = row.begin(); field != row.end(); ++field)
            if (std::none_of(columns.begin(), columns.end(),
                             [&](const Column& c) { return c.name == field.key(); }))
                columns.push_back({field.key(), utf8Length(field.key())});
    for (const json::Value& row : rows) {
        std::vector<std::string>& line = cells.emplace_back();
        for (Column& c : columns) {
            // A field this row lacks is treated like null and printed blank.
            const json::Value value = row.contains(c.name) ? row.at(c.name) : json::Value();
            // One text in the column is enough to align it left; nulls do not count against a
            // number column.
            c.numeric = c.numeric && (value.is_null() || value.is_number());
            line.push_back(cellText(value));
            c.width = std::max(c.width, utf8Length(line.back()));
        }
    }
    auto appendLine = [&](const std::vector<std::string>& texts) {
        std::string text = " ";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // The widths were taken from these same texts, so the subtraction cannot go below
            // zero. Counting characters and not bytes keeps accented names in line.
            const std::string padding(columns[i].width - utf8Length(texts[i]), ' ');
            text += ' ';
            text += columns[i].numeric ? padding + texts[i] : texts[i] + padding;
            text += ' ';
        }
        // Removes the blanks at the end of the line. If the line is all blanks, the search gives
        // npos, npos + 1 wraps to 0 and the whole text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + '\n';
    };
    std::vector<std::string> header;
    for (const Column& c : columns)
        header.push_back(c.name);
    appendLine(header);
    for (const std::vector<std::string>& line : cells)
        appendLine(line);
}

} // namespace

std::string dumpTable(const json::Value& tables) {
    std::string out;
    for (auto table = tables.begin(); table != tables.end(); ++table) {
        if (!out.empty())
            out += '\n';
        out += table.key() + '\n';
        appendTable(table.value(), out);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Load

namespace {

// The field pointers refer to the definition held by the CheckedTable around it, and insertChecked
// matches fields by comparing those addresses.
struct CheckedRow {
    std::vector<std::pair<const FieldDef*, json::Value>> values; // only the fields given
};

struct CheckedTable {
    // Shared, so that the definition keeps its address when the CheckedTable is moved into the
    // list; the rows' field pointers depend on that.
    std::shared_ptr<const TableDef> def;
    std::string givenName;
    std::vector<CheckedRow> rows;
};

// Ignores case, so "bedrag" and "BEDRAG" name the same field in the input.
const FieldDef* findField(const TableDef& t, std::string_view name) {
    const std::string wanted = lower(name);
    for (const FieldDef& f : t.fields)
        if (lower(f.name) == wanted)
            return &f;
    return nullptr;
}

// Nothing when the value fits the field, else what is wrong.
std::optional<std::string> checkValue(const TableDef& t, const FieldDef& f, const json::Value& v) {
    const bool isKey =
        std::find(t.primaryKey.begin(), t.primaryKey.end(), f.name) != t.primaryKey.end();
    // Null and empty text both mean blank, which any field takes unless it belongs to the key. An
    // autoincrement key may be blank, since insertChecked then gives the next number.
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) {
        if (isKey && f.kind != FieldKind::AutoInc)
            return std::string("a key field needs a value");
        return std::nullopt;
    }
    switch (f.kind) {
    case FieldKind::Alpha:
        if (!v.is_string())
            return "expected a text of at most " + std::to_string(f.size) + " characters, got " +
                   json::kindName(v);
        if (utf8Length(v.get_ref<const std::string&>()) > static_cast<std::size_t>(f.size))
            return "text longer than " + std::to_string(f.size) + " characters";
        return std::nullopt;
    case FieldKind::LongInt:
    case FieldKind::AutoInc: {
        if (!v.is_number())
            return std::string("expected a whole number, got ") + json::kindName(v);
        const double d = v.get<double>();
        // 3.0 passes as a whole number and 3.5 does not; NaN fails as well, because it is unequal
        // to itself. Infinity gets through here and is stopped by the range check below.
        if (std::trunc(d) != d)
            return std::string("expected a whole number");
        if (d < std::numeric_limits<std::int32_t>::min() ||
            d > std::numeric_limits<std::int32_t>::max())
            return std::string("number outside the 32-bit range");
        if (f.kind == FieldKind::AutoInc && d < 1)
            return std::string("an autoincrement number must be 1 or more");
        return std::nullopt;
    }
    case FieldKind::Money:
        if (!v.is_number())
            return std::string("expected a number, got ") + json::kindName(v);
        return std::nullopt;
    case FieldKind::Other:
        // A column whose declared type is not recognised takes any single value; only arrays and
        // objects are refused.
        if (v.is_structured())
            return std::string("expected a single value, got ") + json::kindName(v);
        return std::nullopt;
    }
    return std::nullopt;
}

// The table as the file has it: every column with the kind its declared type records.
// On a server the types are exact ones: an autoincrement number is an integer there, known as one
// by the host's own definition of the table.
std::optional<TableDef> fileTable(Database& db, const TableDef& known) {
    const StoredTable stored = storedTable(db, known);
    const std::vector<ColumnInfo>& columns = stored.columns;
    if (columns.empty())
        return std::nullopt;
    TableDef t{stored.name, known.containerName, {}, {}, known.indexName, known.indexFields};
    std::vector<std::pair<int, std::string>> keys;
    for (const ColumnInfo& c : columns) {
        const std::string type = lower(c.type);
        // The stored spelling is kept only where it differs from the field's name, as on a server:
        // name BEDRAG, column bedrag.
        FieldDef f{c.name, FieldKind::Other, 0, c.column == c.name ? std::string() : c.column};
        const FieldDef* declared = known.field(c.name);
        if (type.starts_with("alpha char(")) {
            f.kind = FieldKind::Alpha;
            // "alpha char(" is 11 characters long, so atoi starts at the digits and stops at the
            // bracket: "alpha char(30)" gives 30.
            f.size = std::atoi(type.c_str() + 11);
        } else if (type == "long int") {
            f.kind = FieldKind::LongInt;
        } else if (type == "autoinc int") {
            f.kind = FieldKind::AutoInc;
        } else if (type == "money real") {
            f.kind = FieldKind::Money;
        } else if (db.onServer() && type.starts_with("character varying(")) {
            f.kind = FieldKind::Alpha;
            // The server reports varchar(30) as "character varying(30)", whose digits start after
            // 18 characters.
            f.size = std::atoi(type.c_str() + 18);
        } else if (db.onServer() && type == "integer") {
            f.kind = declared != nullptr && declared->kind == FieldKind::AutoInc
                         ? FieldKind::AutoInc
                         : FieldKind::LongInt;
        } else if (db.onServer() && type.starts_with("numeric")) {
            f.kind = FieldKind::Money;
        }
        t.fields.push_back(f);
        if (c.pk > 0)
            keys.emplace_back(c.pk, c.name);
    }
    // Pairs sort by their first part, so the names end up in key order.
    std::sort(keys.begin(), keys.end());
    for (const auto& key : keys)
        t.primaryKey.push_back(key.second);
    return t;
}

// Checks the whole input without writing anything and throws at the first problem, naming table,
// row and field. Rows are counted from 1 in these messages.
std::vector<CheckedTable> checkAll(Database& db, const json::Value& tablesValue) {
    if (!tablesValue.is_object())
        throw Error("expected one JSON object of tables, got " +
                    std::string(json::kindName(tablesValue)));
    std::vector<CheckedTable> checked;
    for (auto entry = tablesValue.begin(); entry != tablesValue.end(); ++entry) {
        const std::string& name = entry.key();
        const json::Value& rows = entry.value();
        const TableDef* known = findTable(name);
        if (known == nullptr)
            throw Error("unknown table \"" + name + "\"");
        // The rows are checked against the columns this database really has, not against the
        // built-in definition.
        std::optional<TableDef> inFile = fileTable(db, *known);
        if (!inFile)
            throw Error(name + ": the database has no table " + known->name);
        auto def = std::make_shared<const TableDef>(std::move(*inFile));
        if (!rows.is_array())
            throw Error(name + ": expected an array of rows, got " + json::kindName(rows));
        CheckedTable table{def, name, {}};
        int rowNumber = 0;
        for (const json::Value& row : rows) {
            ++rowNumber;
            const std::string where = name + " row " + std::to_string(rowNumber);
            if (!row.is_object())
                throw Error(where + ": expected an object, got " + json::kindName(row));
            CheckedRow out;
            for (auto member = row.begin(); member != row.end(); ++member) {
                const std::string& fieldName = member.key();
                const json::Value& value = member.value();
                const FieldDef* f = findField(*def, fieldName);
                if (f == nullptr)
                    throw Error(where + ": field " + fieldName + ": no such field in " +
                                def->containerName);
                // Since case is ignored, "id" and "ID" in one row are the same field and count as
                // given twice.
                for (const auto& [seen, ignored] : out.values)
                    if (seen == f)
                        throw Error(where + ": field " + fieldName + ": given twice");
                if (auto problem = checkValue(*def, *f, value))
                    throw Error(where + ": field " + f->name + ": " + *problem);
                out.values.emplace_back(f, value);
            }
            // checkValue sees only fields that are present, so a key field left out altogether has
            // to be found here.
            for (const FieldDef& f : def->fields) {
                const bool isKey = std::find(def->primaryKey.begin(), def->primaryKey.end(),
                                             f.name) != def->primaryKey.end();
                if (!isKey || f.kind == FieldKind::AutoInc)
                    continue;
                const bool given = std::any_of(out.values.begin(), out.values.end(),
                                               [&](const auto& p) { return p.first == &f; });
                if (!given)
                    throw Error(where + ": field " + f.name + ": a key field needs a value");
            }
            table.rows.push_back(std::move(out));
        }
        checked.push_back(std::move(table));
    }
    return checked;
}

const FieldDef* autoIncField(const TableDef& t) {
    for (const FieldDef& f : t.fields)
        if (f.kind == FieldKind::AutoInc)
            return &f;
    return nullptr;
}

std::int64_t largest(Database& db, const TableDef& t, const FieldDef& f) {
    // For an empty table MAX is null, which integer reads as 0, so numbering starts at 1.
    Statement max(db, "SELECT MAX(" + sqlName(f.columnName()) + ") FROM " + sqlName(t.name));
    max.step();
    return max.integer(0);
}

// Inserts checked rows; the key of each row (its autoincrement value, else its ID).
std::vector<std::int64_t> insertChecked(Database& db, const std::vector<CheckedTable>& checked) {
    std::vector<std::int64_t> keys;
    // Kept by stored table name, so a table given twice under two spellings goes on counting where
    // it left off.
    std::map<std::string, std::int64_t> counters;
    for (const CheckedTable& table : checked) {
        const TableDef& t = *table.def;
        const FieldDef* autoField = autoIncField(t);
        if (autoField != nullptr && counters.find(t.name) == counters.end())
            counters[t.name] = largest(db, t, *autoField);
        // Lists all fields, so one prepared statement serves rows that give different ones; a
        // field that is absent is bound as null.
        std::string sql = "INSERT INTO " + sqlName(t.name) + " (";
        for (std::size_t i = 0; i < t.fields.size(); ++i)
            sql += (i > 0 ? ", " : "") + sqlName(t.fields[i].columnName());
        sql += ") VALUES (";
        for (std::size_t i = 0; i < t.fields.size(); ++i)
            sql += (i > 0 ? ", ?" : "?") + std::to_string(i + 1);
        sql += ")";
        Statement insert(db, sql);
        int rowNumber = 0;
        for (const CheckedRow& row : table.rows) {
            ++rowNumber;
            insert.reset();
            std::int64_t key = 0;
            for (std::size_t i = 0; i < t.fields.size(); ++i) {
                const FieldDef& f = t.fields[i];
                const json::Value* given = nullptr;
                for (const auto& [def, value] : row.values)
                    if (def == &f)
                        given = &value;
                const int index = static_cast<int>(i + 1);
                if (f.kind == FieldKind::AutoInc) {
                    std::int64_t& counter = counters[t.name];
                    const bool blank =
                        given == nullptr || given->is_null() ||
                        (given->is_string() && given->get_ref<const std::string&>().empty());
                    // With 7 as the largest stored number a blank gets 8. A given 20 moves the
                    // counter to 20 and the next blank gets 21, while a given 3 is stored and
                    // leaves the counter alone.
                    const std::int64_t n =
                        blank ? counter + 1 : static_cast<std::int64_t>(given->get<double>());
                    counter = std::max(counter, n);
                    insert.bind(index, n);
                    key = n;
                } else if (given != nullptr &&
                           (f.kind == FieldKind::LongInt || f.kind == FieldKind::Money) &&
                           given->is_number()) {
                    // checkValue has already made sure that an integer field's number is whole and
                    // within 32 bits, so the cast loses nothing.
                    const double d = given->get<double>();
                    if (f.kind == FieldKind::Money)
                        insert.bind(index, d);
                    else
                        insert.bind(index, static_cast<std::int64_t>(d));
                    if (f.name == "ID" && autoField == nullptr)
                        key = static_cast<std::int64_t>(d);
                } else if (given != nullptr) {
                    // Texts end up here, as do null and the empty text in a number field; bind
                    // writes both blanks as null.
                    insert.bind(index, *given);
                } else {
                    insert.bindNull(index);
                }
            }
            try {
                insert.step();
            } catch (const Error& e) {
                // Adds the table as the caller wrote it and the row number to the database's
                // message. The exception then leaves through the caller's Transaction, which rolls
                // back the earlier rows.
                throw Error(table.givenName + " row " + std::to_string(rowNumber) + ": " +
                            (db.onServer() ? std::string(e.what()) : sqlite3_errmsg(db.handle())));
            }
            keys.push_back(key);
        }
    }
    return keys;
}

} // namespace

std::size_t load(Database& db, const json::Value& tablesValue) {
    // Checking comes before the transaction, so bad input does not take the write lock.
    const std::vector<CheckedTable> checked = checkAll(db, tablesValue);
    Transaction tx(db);
    const std::size_t n = insertChecked(db, checked).size();
    tx.commit();
    return n;
}

// ---------------------------------------------------------------------------------------------
// Fixture

Fixture::Fixture(const std::string& where)
    : db_(Database::create(where, true)) {}

// Sends one row through the same checks as load and returns its key. Every call looks up the
// table's columns again and commits its own transaction, which suits a handful of rows.
std::int64_t Fixture::insert(std::string_view table, const Row& row) {
    json::Value tablesValue = json::Value::object();
    tablesValue[std::string(table)] = json::Value::array({row});
    const std::vector<CheckedTable> checked = checkAll(db_, tablesValue);
    Transaction tx(db_);
    // Exactly one row went in, so the list of keys has a first entry.
    const std::int64_t key = insertChecked(db_, checked).front();
    tx.commit();
    return key;
}

void Fixture::addClient(std::int64_t id, const std::string& name, const std::string& fiscalPartner,
                        const std::string& partnerName) {
    // An empty partner name or fiscal partner is stored as null.
    insert("Belplichtige", {{"ID", id},
                            {"CORRESP_NAAM", name},
                            {"P_NAAM", partnerName},
                            {"FISCAAL_PARTNER", fiscalPartner}});
}

std::int64_t Fixture::addLine(std::int64_t client, const std::string& category, double amount,
                              const std::string& declarant, std::int64_t dwelling,
                              const std::string& description) {
    // NR is not given, so it is numbered automatically, and that number is what the caller gets
    // back.
    return insert("Pga_Monumenten", {{"ID", client},
                                     {"AANGEVER", declarant},
                                     {"CAT", category},
                                     {"WONING", dwelling},
                                     {"OMSCHRIJVING", description},
                                     {"BEDRAG", amount}});
}

void Fixture::addShare(std::int64_t client, double percent, const std::string& declarant) {
    // Client and declarant form the key, so a second share for the same pair throws.
    insert("Pga_MonumentenAlg",
           {{"ID", client}, {"AANDEELPARTNER", percent}, {"AANGEVER", declarant}});
}

void Fixture::addTotals(std::int64_t client, double thresholdCat1, double thresholdCat2) {
    // The client is the key of this table, so a second call for the same client throws here,
    // before the two rows below are added.
    insert("Tot_Pga",
           {{"ID", client}, {"DR_MONUM_CAT1", thresholdCat1}, {"DR_MONUM_CAT2", thresholdCat2}});
    // Only the client is given for the final totals: NR is numbered and the amounts stay null.
    insert("B_Totalen", {{"ID", client}});
    insert("P_Totalen", {{"ID", client}});
}

void Fixture::addDwellings(std::int64_t client, double wozBox1, double valueBox3) {
    // Each insert commits by itself, so if the second one fails the first row remains.
    insert("TotWoning", {{"ID", client}, {"WOZ_CAT2", wozBox1}});
    insert("B3Totaal", {{"ID", client}, {"BEZITBEGIN_CAT3", valueBox3}});
}

} // namespace hostdb
