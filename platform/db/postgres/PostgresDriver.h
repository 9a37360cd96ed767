#pragma once

// The PostgreSQL driver: a server alias names a database on a PostgreSQL server, reached through
// libpq with the alias's connection string (a postgresql:// URI or service=NAME). The password
// never comes from the alias: libpq reads it from its own places (~/.pgpass, PGPASSFILE, the
// service file, PGPASSWORD).
//
// The host's tables live in the connection's current schema (the first of its search_path), with
// lower-case names; each has a row-key column (RowKeyColumn, a bigint identity with a unique
// index) by which the engine's keyset cursor addresses its rows, since a row's physical place
// moves when it is updated. Each named index ends with the row key, as SQLite's do.

#include "platform/db/driver/Driver.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::db::postgres {

// The column that keys a table's rows for the engine.
inline constexpr const char* RowKeyColumn = "dz_row";

// Connects to the alias's server. A server that does not answer, a refused login and a missing
// database are errors of their own kinds that name the alias and the server, never a password.
std::unique_ptr<driver::Connection> connect(const AliasInfo& alias,
                                            const driver::ConnectOptions& options);

// How often the connection has waited for the server's answer (each exchange of messages is one
// round trip, however many commands it carries); 0 for another driver's connection. For tests
// and measurements.
std::uint64_t roundTrips(const driver::Connection& connection);

} // namespace platform::db::postgres
