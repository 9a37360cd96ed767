#pragma once

// The text of a registry-export file, as the library reads the user's registry on Linux. No Qt:
// the end-to-end tests hand such files to the host simulator.

#include <string>

namespace testsupport {

inline constexpr const char* RegistryExportHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// The header, then the body as given.
inline std::string registryExport(const std::string& body) {
    return RegistryExportHeader + body;
}

// The host's window-settings key holding the values, lines such as "\"Left\"=dword:00000064"
// separated by CRLF; the last line is ended when it is not.
inline std::string windowInfoExport(std::string values) {
    if (!values.empty() && values.back() != '\n')
        values += "\r\n";
    return registryExport("[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo]\r\n" + values);
}

} // namespace testsupport
