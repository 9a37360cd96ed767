#pragma once

// `vesk-host print`: the client's print report as a PDF file, without a display, painted by the
// same report layer as the window's "Afdrukken...".

#include <QString>
#include <cstdint>

namespace veskhost {

struct PrintOptions {
    QString dir; // the host database: a folder in full, or a server's address
    std::int32_t client = 0;
    QString pdf; // the file to write
};

// Writes the PDF and prints one event line; returns the exit status (0 written, 1 not).
int print(const PrintOptions& options);

} // namespace veskhost
