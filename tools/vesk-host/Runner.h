#pragma once

// `vesk-host run`: stands in for the host program around one or more calls of the export.

#include "Script.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace veskhost {

struct CallSpec {
    std::int32_t client = 0;
    std::optional<Script> script; // none: interactive
};

struct RunOptions {
    QString dir; // absolute; holds the host database
    std::vector<CallSpec> calls;
    int left = 0;
    int top = 0;
    QString registry; // empty: an empty registry
    bool recordLaunches = false;
    QString library; // empty: DZ_DEFAULT_LIBRARY, relative to the program's folder
};

// Runs the calls; returns the exit status. UsageError for a script error found while running.
int run(const RunOptions& options);

} // namespace veskhost
