/*
 * Turns what libpq and the server report into the engine's exceptions. A connection string is
 * checked on its own, before there is a connection. After a failed connect, the error text is
 * combined with a fresh ping to choose the exception. For a failed command, the state of the
 * connection is looked at first and the SQLSTATE second; PgConnection::fail leads there.
 */
#include "PgErrors.h"

#include "PgConnection.h"
#include "platform/db/Messages.h"
#include "platform/errors/Errors.h"

#include <cstring>
#include <vector>

namespace platform::db::postgres {

namespace {

// Null gives an empty string, which raiseFailure replaces with words of its own. The newline that
// libpq puts at the end of a message would break the sentences built around it.
std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Whether the server answers at all, asked with the settings of the failed connection.
PGPing ping(PGconn* conn) {
    PQconninfoOption* options = PQconninfo(conn);
    if (options == nullptr) {
        return PQPING_NO_ATTEMPT;
    }
    std::vector<const char*> keywords, values;
    // Options without a value are left out, and both arrays end in a null because PQpingParams
    // reads up to the first null keyword.
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val != nullptr) {
            keywords.push_back(o->keyword);
            values.push_back(o->val);
        }
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    const PGPing answer = PQpingParams(keywords.data(), values.data(), 0);
    // Freed only after the ping, because the arrays hold pointers into the options.
    PQconninfoFree(options);
    return answer;
}

} // namespace

std::string serverName(PGconn* conn) {
    const char* host = conn ? PQhost(conn) : nullptr;
    const char* port = conn ? PQport(conn) : nullptr;
    // Host "dbhost" with port "5433" gives "dbhost:5433", with port "5432" just "dbhost"; a null
    // connection gives "localhost".
    std::string name = host && *host ? host : "localhost";
    if (port && *port && std::strcmp(port, "5432") != 0) {
        name += ":" + std::string(port);
    }
    return name;
}

void checkConnectionString(const std::string& alias, const std::string& address) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
    PQfreemem(error); // it may quote a piece of the string, which is not repeated
    if (options == nullptr) {
        throw detail::aliasNotConfigured(
            alias, {}, detail::AliasProblem::BadServerAddress,
            "Cannot connect database '" + alias +
                "': libpq cannot read its server address (a postgresql:// URI or service=NAME)");
    }
    bool password = false;
    // PQconninfoParse fills in only what the string itself sets, so a password from the
    // environment or a password file does not count here, nor does an empty one.
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        password = password || (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val);
    }
    PQconninfoFree(options);
    if (password) {
        throw detail::aliasNotConfigured(alias, {}, detail::AliasProblem::Password,
                                         "Cannot connect database '" + alias +
                                             "': its server address holds a password");
    }
}

void raiseConnectFailure(const std::string& alias, PGconn* conn) {
    const std::string server = serverName(conn);
    const std::string database = conn && PQdb(conn) ? PQdb(conn) : "";
    const std::string user = conn && PQuser(conn) ? PQuser(conn) : "";
    const std::string libpq = trimmed(conn ? PQerrorMessage(conn) : "out of memory");
    const std::string detail = "Cannot connect database '" + alias + "' (database '" + database +
                               "' on server '" + server + "', user '" + user + "'): " + libpq;
    if (contains(libpq, "definition of service")) {
        // From a text that quotes "sales" this cuts out sales; without a quote the name stays
        // empty.
        const auto quoted = libpq.find('"');
        const std::string service =
            quoted == std::string::npos
                ? std::string()
                : libpq.substr(quoted + 1, libpq.find('"', quoted + 1) - quoted - 1);
        throw detail::serviceMissing(alias, service, detail);
    }
    // Each answer but PQPING_OK throws, and a null connection counts as PQPING_NO_ATTEMPT, so the
    // code below the switch can rely on conn.
    switch (conn ? ping(conn) : PQPING_NO_ATTEMPT) {
    case PQPING_NO_RESPONSE:
    case PQPING_REJECT: // starting up or shutting down
        throw detail::serverUnreachable(alias, server, detail);
    case PQPING_NO_ATTEMPT:
        throw EDatabaseError(detail);
    case PQPING_OK:
        break;
    }
    // The server answered and said no: a login it refuses, a database it does not have, or no
    // room for another connection. libpq gives no code for these, only the server's text, which
    // names the database in quotes in every language.
    if (contains(libpq, "too many clients") || contains(libpq, "connection slots")) {
        throw detail::busy(detail::serverDatabase(database, server), detail);
    }
    // The database's name in quotes is not proof enough: with a user and a database both called
    // app, the text role "app" does not exist quotes it too. Texts that speak of a role, a user or
    // a password therefore go on to loginRefused.
    if (!PQconnectionNeedsPassword(conn) && !database.empty() &&
        contains(libpq, "\"" + database + "\"") && !contains(libpq, "role \"") &&
        !contains(libpq, "user \"") && !contains(libpq, "password")) {
        throw detail::databaseMissing(alias, server, database, detail);
    }
    throw detail::loginRefused(alias, server, user, detail);
}

void raiseFailure(const PgConnection& connection, const PGresult* result, const std::string& what) {
    PGconn* conn = connection.handle();
    std::string message =
        trimmed(result ? PQresultErrorMessage(result) : (conn ? PQerrorMessage(conn) : nullptr));
    if (message.empty()) {
        message = "the server gave no answer";
    }
    const std::string where = " (" + connection.where() + ")";
    const std::string detail = what + ": " + message + where;
    const std::string database = detail::serverDatabase(connection.database(), connection.server());
    // Checked before the SQLSTATE, so a broken connection is reported as lost whatever code the
    // result carries.
    if (conn == nullptr || PQstatus(conn) == CONNECTION_BAD) {
        throw detail::connectionLost(connection.aliasName(), connection.server(), detail);
    }
    const char* code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string state = code ? code : "";
    // Lock not available, deadlock detected and serialization failure, in that order: another
    // transaction was in the way.
    if (state == "55P03" || state == "40P01" || state == "40001") {
        // A lock another user holds (or a deadlock the server broke): the same words as SQLite's
        // busy database.
        throw detail::busy(database, what +
                                         ": the database is locked by another user and did not "
                                         "become free in time (" +
                                         message + ")" + where);
    }
    // A read-only transaction, or a privilege the user lacks.
    if (state == "25006" || state == "42501") {
        throw detail::serverReadOnly(database, detail);
    }
    if (state == "53100") {
        throw detail::diskFull(database, detail);
    }
    // The prefix takes in the whole class of connection exceptions; the 57P codes are a server
    // shutting down, crashing or not yet accepting connections.
    if (state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03") {
        throw detail::connectionLost(connection.aliasName(), connection.server(), detail);
    }
    // Class 23 is every integrity constraint, such as 23505 for a duplicate key and 23503 for a
    // foreign key.
    if (state.rfind("23", 0) == 0) {
        throw EDatabaseError(what + ": key violation (" + message + ")" + where);
    }
    throw EDatabaseError(detail);
}

void PgConnection::fail(const PGresult* result, const std::string& what) const {
    raiseFailure(*this, result, what);
}

} // namespace platform::db::postgres
