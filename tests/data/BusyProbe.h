#pragma once

// Watching the engine's SQLite connection wait for another user's lock.

#include "data/DataModule.h"
#include "platform/db/Session.h"
#include "platform/db/sqlite/SqliteDriver.h"

#include <functional>
#include <sqlite3.h>
#include <utility>

inline sqlite3* engineConnection() {
    return platform::db::sqlite::nativeHandle(
        platform::db::Session::defaultSession().database(DatabaseAliasName).connection());
}

// Replaces the engine connection's busy timeout while it lives: each time the connection waits
// for another user's lock, the handler runs with the number of the attempt; it answers whether
// to try again.
class BusyProbe {
public:
    explicit BusyProbe(std::function<bool(int attempt)> handler)
        : handler_(std::move(handler)) {
        sqlite3_busy_handler(engineConnection(), &BusyProbe::onBusy, this);
    }
    ~BusyProbe() {
        sqlite3_busy_timeout(engineConnection(),
                             platform::db::Session::defaultSession().busyTimeoutMs());
    }
    BusyProbe(const BusyProbe&) = delete;
    BusyProbe& operator=(const BusyProbe&) = delete;

private:
    static int onBusy(void* self, int attempt) {
        return static_cast<BusyProbe*>(self)->handler_(attempt) ? 1 : 0;
    }
    std::function<bool(int)> handler_;
};
