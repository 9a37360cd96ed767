#pragma once

// Generated host databases for the benchmarks: one per size, built once per process in a
// temporary folder and removed at exit.

#include "hostdb/HostDb.h"

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace bench {

constexpr int LinesPerClient = 10;

struct HostFolder {
    std::string dir;
    int clients = 0;
    HostFolder() = default;
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;
    ~HostFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// totalLines expense lines, LinesPerClient a client, the same seed for every size.
inline const HostFolder& hostFolder(int totalLines) {
    static std::map<int, std::unique_ptr<HostFolder>> cache;
    auto& slot = cache[totalLines];
    if (!slot) {
        auto folder = std::make_unique<HostFolder>();
        std::string dir = (std::filesystem::temp_directory_path() / "dz-bench-XXXXXX").string();
        if (!::mkdtemp(dir.data()))
            throw std::runtime_error("mkdtemp failed");
        folder->dir = dir;
        folder->clients = totalLines / LinesPerClient;
        auto db = hostdb::Database::create(dir);
        hostdb::generate(db, {folder->clients, LinesPerClient, 7});
        slot = std::move(folder);
    }
    return *slot;
}

} // namespace bench
