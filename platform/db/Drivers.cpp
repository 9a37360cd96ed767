/*
 * Picks the driver for an alias: one with a server string goes to PostgreSQL, any other to SQLite.
 */
#include "Drivers.h"

#include "sqlite/SqliteDriver.h"
#ifdef DZ_WITH_POSTGRES
#include "postgres/PostgresDriver.h"
#else
#include "platform/errors/Errors.h"
#endif

namespace platform::db::detail {

std::unique_ptr<driver::Connection> connectAlias(const AliasInfo& alias,
                                                 const driver::ConnectOptions& options) {
    if (alias.isServer()) {
#ifdef DZ_WITH_POSTGRES
        return postgres::connect(alias, options);
#else
        // Without DZ_WITH_POSTGRES a server alias ends here, so that it does not fall through to
        // the folder driver.
        throw EDatabaseError("Cannot connect database '" + alias.name +
                             "': this build has no PostgreSQL driver");
#endif
    }
    return sqlite::connect(alias, options);
}

} // namespace platform::db::detail
