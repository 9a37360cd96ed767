#pragma once

#include <QString>

namespace platform::os {

// The Windows folder, where the system's own programs are. On Linux the folder of the system's
// programs, /usr/bin. For tests and unusual installations it can be set here or through the
// environment variable DADUDAZERU_WINDOWS_DIR; an empty text returns to the system's folder.
// No trailing separator, except for a root folder.
QString windowsDirectory();
void setWindowsDirectory(const QString& folder);

// The process's current folder and the folder of its executable file (the host's program, not
// this library), both in the platform's own notation, without a trailing separator.
QString currentDirectory();
QString executableDirectory();
// The folder of the library (or program) that holds this code, in the platform's notation.
QString libraryDirectory();

// Keeps the library that holds this code (and so the libraries it brought in) loaded until the
// process ends, whatever the host unloads: Qt keeps pointers into the modules it has run (their
// meta-types, resources, plugins) and cannot have them unmapped under it. On Windows a pin of
// the DLL; on Linux nothing, as dlclose seldom unmaps a library with C++ code anyway.
void pinLibrary();

// A file name joined to a folder with the platform's separator (one separator, whether or not
// the folder ends in one), in the platform's own notation. In the name a backslash separates on
// every platform, so the module's Windows-style names ("\Vesk.chm") serve as they are.
QString childPath(const QString& folder, const QString& name);

// The program of that name on the search path (PATH), as an absolute path, or empty text.
QString findExecutable(const QString& name);

// The primary screen's size in pixels. Without a screen (no GUI application) the design
// screen's 1024 x 768.
int screenWidth();
int screenHeight();

// The width of a vertical scroll bar. Windows reports it; on Linux the style decides, which
// only the widget layer knows, so it sets it there; until then Windows's default 17.
int verticalScrollBarWidth();
void setVerticalScrollBarWidth(int pixels);

} // namespace platform::os
