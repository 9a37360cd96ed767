#pragma once

// `vesk-host run`: stands in for the host program around one or more calls of the export.

#include "Script.h"

#include <QByteArray>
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
    QString dir; // the host database: a folder in full, or a server's address
    std::vector<CallSpec> calls;
    int left = 0;
    int top = 0;
    QString registry; // empty: an empty registry
    bool recordLaunches = false;
    QString library; // empty: DZ_DEFAULT_LIBRARY, relative to the program's folder
};

// Runs the calls; returns the exit status. UsageError for a script error found while running.
int run(const RunOptions& options);

// The alias file's line that makes the alias NAME name the host database (RunOptions::dir), in
// the quoted form, so that any folder name (";", "=", "#", quotes, backslashes, blanks at either
// end) reads back as itself; a server's address reads as one.
QByteArray aliasLine(const QByteArray& name, const QString& target);

} // namespace veskhost
