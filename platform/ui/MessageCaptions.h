#pragma once

#include <QString>

namespace platform::ui {

// The caption of a message box by its kind, as the dialog service records it ("error",
// "warning", "confirmation", "information", "plain"). Header-only, so that a host that shows the
// library's boxes for it (the host simulator's interactive runs) titles them as the library does.
inline QString messageCaption(const QString& kind) {
    if (kind == QLatin1String("warning"))
        return QStringLiteral("Waarschuwing");
    if (kind == QLatin1String("error"))
        return QStringLiteral("Fout");
    if (kind == QLatin1String("information"))
        return QStringLiteral("Informatie");
    if (kind == QLatin1String("confirmation"))
        return QStringLiteral("Bevestigen");
    // A plain box carries the library's own name, whatever the host's program is called.
    return QStringLiteral("Dadudazeru");
}

} // namespace platform::ui
