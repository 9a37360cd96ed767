#pragma once

#include "AliasFile.h"
#include "driver/Driver.h"

#include <memory>

namespace platform::db::detail {

// The connection to an alias's database, through the driver that the alias selects: a folder
// is a SQLite database file in it.
std::unique_ptr<driver::Connection> connectAlias(const AliasInfo& alias,
                                                 const driver::ConnectOptions& options);

} // namespace platform::db::detail
