#pragma once

// The parts of a registry key that both implementations share: the message of a value that is
// not an integer, and the key's full name for messages.

#include <QString>
#include <string>

namespace platform::os::detail {

QString fullKeyName(const QString& keyPath);
std::string notAnIntegerMessage(const QString& keyPath, const QString& valueName,
                                const QString& foundType);
std::string missingValueMessage(const QString& keyPath, const QString& valueName);

} // namespace platform::os::detail
