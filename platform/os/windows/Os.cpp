// Windows, launches and system values on Windows, against the Win32 API.

#include "platform/os/Launch.h"
#include "platform/os/System.h"
#include "platform/os/SystemInternal.h"
#include "platform/os/Window.h"
#include "platform/os/WindowInternal.h"

#include <QDir>
#include <QFileInfo>
#include <QWindow>
#include <string>
#include <vector>

// shellapi.h needs the declarations of windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace platform::os {

namespace {

HWND hwnd(NativeWindow window) {
    return reinterpret_cast<HWND>(window);
}

// One argument quoted the way the C runtime splits a command line again: backslashes count only
// before a quote.
std::wstring quoteArgument(const std::wstring& argument) {
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        // Backslashes are counted before being written, because their number in the output depends
        // on what follows the run.
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Two for each backslash and one more to escape the quote: a\"b is written as
            // "a\\\"b".
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(*it);
    }
    quoted.push_back(L'"');
    return quoted;
}

// Decides which route the functions below take: the Win32 call for a handle the system knows,
// otherwise a lookup among Qt's own windows.
bool isSystemWindow(NativeWindow window) {
    return window != 0 && IsWindow(hwnd(window)) != FALSE;
}

} // namespace

void hideWindow(NativeWindow window) {
    if (isSystemWindow(window))
        ShowWindow(hwnd(window), SW_HIDE);
    else if (QWindow* own = detail::qtWindowWithId(window))
        own->hide();
}

void restoreWindow(NativeWindow window) {
    // SW_RESTORE also brings a minimized or maximized window back to its normal size and position.
    if (isSystemWindow(window))
        ShowWindow(hwnd(window), SW_RESTORE);
    else if (QWindow* own = detail::qtWindowWithId(window))
        own->showNormal();
}

bool isWindowVisible(NativeWindow window) {
    if (isSystemWindow(window))
        return IsWindowVisible(hwnd(window)) != FALSE;
    const QWindow* own = detail::qtWindowWithId(window);
    return own != nullptr && own->isVisible();
}

SystemCommand systemCommandOf(const QByteArray& nativeEventType, const void* message) {
    // For these two event types Qt passes a pointer to a MSG, which is what makes the cast below
    // valid.
    if (message == nullptr ||
        (nativeEventType != "windows_generic_MSG" && nativeEventType != "windows_dispatcher_MSG"))
        return SystemCommand::None;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_SYSCOMMAND)
        return SystemCommand::None;
    // The low four bits are the system's own.
    switch (msg->wParam & 0xFFF0) {
    case SC_CLOSE:
        return SystemCommand::Close;
    case SC_CONTEXTHELP:
        return SystemCommand::ContextHelp;
    default:
        return SystemCommand::Other;
    }
}

bool keepWindowOnTop(const QString& windowClass) {
    // When recordLaunch returns true, the call counts as done and no window is touched.
    if (detail::recordLaunch({{QStringLiteral("what"), QStringLiteral("topmost")},
                              {QStringLiteral("window_class"), windowClass}}))
        return true;
    // The null title matches a window with any title, so the class alone decides.
    const HWND found = FindWindowW(windowClass.toStdWString().c_str(), nullptr);
    if (found == nullptr)
        return false;
    // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
    return SetWindowPos(found, HWND_TOPMOST, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) != FALSE;
}

bool startProgram(const QString& program, const QStringList& arguments) {
    if (detail::recordLaunch({{QStringLiteral("what"), QStringLiteral("exec")},
                              {QStringLiteral("program"), program},
                              {QStringLiteral("arguments"), arguments}}))
        return true;
    if (program.isEmpty())
        return false;
    // The program is named explicitly (lpApplicationName), so a folder with blanks cannot be
    // read as a different program followed by arguments.
    const std::wstring application = QDir::toNativeSeparators(program).toStdWString();
    // The program is repeated as the first word because the started program takes that word as
    // argv[0]; without it the first real argument would be lost.
    std::wstring commandLine = quoteArgument(application);
    for (const QString& argument : arguments)
        commandLine += L' ' + quoteArgument(argument.toStdWString());
    // CreateProcessW may write into the command line, so it gets a writable, null-terminated copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return false;
    // Closing the handles does not end the new process; it only gives up this process's
    // references, which would otherwise leak.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool openDocument(const QString& filePath) {
    if (detail::recordLaunch(
            {{QStringLiteral("what"), QStringLiteral("open")}, {QStringLiteral("path"), filePath}}))
        return true;
    if (filePath.isEmpty() || !QFileInfo::exists(filePath))
        return false;
    const std::wstring file = QDir::toNativeSeparators(filePath).toStdWString();
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The result is a number rather than a real module handle: values above 32 mean success, the
    // others are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

QString windowsDirectory() {
    // The folder set by the program comes before the environment variable, and both are returned
    // exactly as given.
    if (!detail::windowsDirectoryOverride.isEmpty())
        return detail::windowsDirectoryOverride;
    const QString fromEnvironment = qEnvironmentVariable("DADUDAZERU_WINDOWS_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    // Zero means failure. A length above MAX_PATH is the size the buffer would have needed, so its
    // contents cannot be used. Either case gives an empty text.
    if (length == 0 || length > MAX_PATH)
        return {};
    return QString::fromWCharArray(buffer, static_cast<qsizetype>(length));
}

namespace {
// Returns the folder of a module's file, or an empty text on failure. A null module stands for the
// program that started the process.
QString moduleFolder(HMODULE module) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A path that is cut off reports a length equal to the buffer size, so only a smaller
        // length proves that it is complete. Otherwise the buffer doubles, from 260 to 520
        // characters and so on, and the call is repeated.
        if (length < buffer.size()) {
            const QString file = QString::fromWCharArray(buffer.data(), length);
            return QDir::toNativeSeparators(QFileInfo(file).absolutePath());
        }
        buffer.resize(buffer.size() * 2);
    }
}
} // namespace

QString executableDirectory() {
    return moduleFolder(nullptr);
}

QString libraryDirectory() {
    HMODULE module = nullptr;
    // The address of this function identifies the module that contains it. The reference count
    // stays unchanged, so no FreeLibrary is owed for the handle.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&libraryDirectory), &module))
        return executableDirectory();
    return moduleFolder(module);
}

void pinLibrary() {
    HMODULE module = nullptr;
    // The handle is required by the call but not used afterwards; the pin itself needs no release.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pinLibrary), &module);
}

int verticalScrollBarWidth() {
    // Zero or a negative override falls back to the system's metric.
    return detail::scrollBarWidthOverride > 0 ? detail::scrollBarWidthOverride
                                              : GetSystemMetrics(SM_CXVSCROLL);
}

} // namespace platform::os
