#include "Drivers.h"

#include "sqlite/SqliteDriver.h"

namespace platform::db::detail {

std::unique_ptr<driver::Connection> connectAlias(const AliasInfo& alias,
                                                 const driver::ConnectOptions& options) {
    return sqlite::connect(alias, options);
}

} // namespace platform::db::detail
