#pragma once

// The one place where libpq's failures become the engine's error kinds.

#include <libpq-fe.h>
#include <string>

namespace platform::db::postgres {

class PgConnection;

// The server as messages name it: its host (or socket folder), with the port when it is not the
// usual one.
std::string serverName(PGconn* conn);

// Refuses a connection string that libpq cannot read or that carries a password, before libpq
// sees it; the message never repeats the string.
void checkConnectionString(const std::string& alias, const std::string& address);

// A connection that could not be made: a server that does not answer, a refused login, a missing
// database.
[[noreturn]] void raiseConnectFailure(const std::string& alias, PGconn* conn);

// A failed command of an open connection; result may be null (the connection broke).
[[noreturn]] void raiseFailure(const PgConnection& connection, const PGresult* result,
                               const std::string& what);

} // namespace platform::db::postgres
