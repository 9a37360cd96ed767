/*
 * Builds the texts for failed registry lookups, converted to the UTF-8 std::string that an
 * exception carries. The message functions pass the caller's key path through fullKeyName, so a
 * user reads the whole path from the hive down.
 */
#include "platform/os/RegistryMessages.h"

namespace platform::os {

namespace detail {

// An empty path, or one of backslashes only, gives the bare hive name without a trailing
// separator.
QString fullKeyName(const QString& keyPath) {
    QString below = keyPath;
    while (below.startsWith(QLatin1Char('\\')))
        below.remove(0, 1);
    return below.isEmpty() ? QStringLiteral("HKEY_CURRENT_USER")
                           : QStringLiteral("HKEY_CURRENT_USER\\") + below;
}

// One arg() call fills all the places at once, so a "%2" inside a value name stays literal.
std::string notAnIntegerMessage(const QString& keyPath, const QString& valueName,
                                const QString& foundType) {
    // The user's line first, in plain Dutch; the technical line after it, for support.
    return QStringLiteral("De instelling \"%1\" in het register (%2) is geen getal en kan niet "
                          "worden gebruikt. Maak er een DWORD-waarde van of verwijder haar.\n"
                          "Registry value \"%1\" in %2 is not an integer (found: %3)")
        .arg(valueName, fullKeyName(keyPath), foundType)
        .toStdString();
}

std::string missingValueMessage(const QString& keyPath, const QString& valueName) {
    return QStringLiteral("Registry value \"%1\" does not exist in %2")
        .arg(valueName, fullKeyName(keyPath))
        .toStdString();
}

} // namespace detail

} // namespace platform::os
