#pragma once

#include <QString>
#include <cstdint>
#include <string>

// What the module takes from the host's installation (the folder of its database alias, the user's
// window settings in the host's registry key, its help file) and the conventions and colours it
// fixes for itself. Nothing here is ever written back to the host.

// The host's per-user key below HKEY_CURRENT_USER with the window settings: the integer values
// "Left", "Top", "Width", "Height" and "TabHeight".
inline constexpr const char* WindowInfoKey = "\\Software\\Vesk\\V2013\\WindowInfo";

// The help file, beside the host's program file.
inline constexpr const char* HelpFileName = "\\Vesk.chm";

// The host's colours as 0xRRGGBB; QColor(ToolbarColor) is the colour. NoPartnerColor is the
// toolbar's for a client without a fiscal partner.
inline constexpr std::uint32_t ToolbarColor = 0xA8A8A8;
inline constexpr std::uint32_t NoPartnerColor = 0xFF0000;
inline constexpr std::uint32_t MenuIconBackColor = 0x0080C0;
inline constexpr std::uint32_t MenuSelectColor = 0xAAE3FF;
inline constexpr std::uint32_t MenuCheckColor = 0xFF8000;
inline constexpr std::uint32_t MenuColor = 0xFFFFFF;

// Fixes the Dutch conventions for every conversion between numbers, dates or amounts and text
// in the library: dates "dd-mm-yy" and "dd-mm-yyyy", decimal comma, thousands dot, "-" between
// date parts, ":" between time parts, the euro sign.
void SetFormatSettings();

// The integer stored under valueName in the key below HKEY_CURRENT_USER (a leading backslash
// counts from HKEY_CURRENT_USER), or defaultValue when the key or the value is not there. The key
// is opened for reading only and closed again before returning. A value that is there but is no
// integer raises platform::ERegistryException.
std::int32_t ReadRegInteger(const QString& key, const QString& valueName,
                            std::int32_t defaultValue);

// The folder of the database that the alias names; empty text when the engine does not know
// the alias or cannot say.
std::string AliasPath(const std::string& aliasName);

// The host's help file: HelpFileName in the folder of the host's program file.
QString HelpFilePath();

// Opens the host's help file with the desktop's program for it. False when there is no help file
// to open (the caller tells the user which file it is); a help file that is there but does not
// open gives nothing.
bool ShowHelp();
