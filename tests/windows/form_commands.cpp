// The window's system commands as Windows delivers them, on the windows platform with real
// windows: every WM_SYSCOMMAND runs the form's handler once, before its standard handling, and an
// abort there stops the command. First, Qt's own texts: the Dutch catalogue is found in
// translations\ beside the module that holds the library's code, and a standard button reads
// "Annuleren". Prints one line per check and exits 0 when all held.

#include "platform/errors/Errors.h"
#include "platform/ui/Form.h"
#include "platform/ui/Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QWhatsThis>
#include <cstdio>
#include <functional>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

using platform::ui::Form;
using Command = Form::SystemCommand;

int failures = 0;

// Flushes after each line, so the results so far are still visible if a later step crashes or
// hangs. A failure is counted and the run goes on.
void check(bool held, const char* what) {
    std::printf("%s: %s\n", held ? "ok" : "FAIL", what);
    std::fflush(stdout);
    if (!held)
        ++failures;
}

// Lets the events run until the condition holds or two seconds have passed.
void waitFor(const std::function<bool()>& condition) {
    // A timeout is not reported here; the check that follows finds the condition unmet. A
    // condition that is never true makes this a fixed two-second wait, used to show that something
    // does not happen.
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
}

// SendInput feeds the system's input, not a given window, so the form must be active first. Zeroed
// flags mean key down, and Alt is released last so that F4 arrives while it is held.
void pressAltF4() {
    INPUT keys[4] = {};
    for (INPUT& key : keys)
        key.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_MENU;
    keys[1].ki.wVk = VK_F4;
    keys[2].ki.wVk = VK_F4;
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    keys[3].ki.wVk = VK_MENU;
    keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, keys, sizeof(INPUT));
}

} // namespace

// form_commands QT_PLUGINS_FOLDER
int main(int argc, char** argv) {
    // The path must be added before QApplication is built, because its constructor already loads
    // the platform plugin.
    if (argc > 1)
        QCoreApplication::addLibraryPath(QString::fromLocal8Bit(argv[1]));
    QApplication app(argc, argv);

    const bool translated = platform::ui::installQtTranslation();
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // The ampersand only marks the shortcut key, so it is removed before comparing.
    const QString cancel = box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
    check(translated && cancel == QStringLiteral("Annuleren"),
          "a standard button reads \"Annuleren\" (Qt's catalogue beside the program)");
    if (cancel != QStringLiteral("Annuleren"))
        std::printf("  %s from %s\n", qPrintable(cancel),
                    qPrintable(platform::ui::qtTranslationFile()));

    // These outlive the form, whose handlers refer to them. The list is cleared before each later
    // command, so comparing it with one entry also proves the handler ran once; closes keeps
    // counting, hence 0, 1 and 2 below.
    std::vector<Command> seen;
    bool refuse = false;
    int closes = 0;

    Form form;
    form.setWindowTitle(QStringLiteral("form_commands"));
    form.resize(400, 300);
    form.onSystemCommand = [&](Command command) {
        // Recorded before the throw, so an aborted command is seen too.
        seen.push_back(command);
        if (refuse)
            throw platform::EAbort();
    };
    form.onClose = [&] {
        ++closes;
    };
    form.show();
    waitFor([&] { return form.isVisible(); });
    const auto window = reinterpret_cast<HWND>(form.winId());
    check(IsWindow(window) != FALSE, "the form is a real window");

    refuse = true;
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Waits the full two seconds, so a close that was merely delayed would still be noticed.
    waitFor([] { return false; });
    check(seen == std::vector<Command>{Command::Close} && form.isVisible() && closes == 0,
          "an aborted close command keeps the window and does not close it");

    seen.clear();
    SendMessageW(window, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    waitFor([] { return false; });
    check(seen == std::vector<Command>{Command::Other} && !QWhatsThis::inWhatsThisMode(),
          "an aborted help command enters no help mode");

    refuse = false;
    seen.clear();
    SendMessageW(window, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    waitFor([] { return QWhatsThis::inWhatsThisMode(); });
    check(seen == std::vector<Command>{Command::Other} && QWhatsThis::inWhatsThisMode(),
          "the help button runs the handler once, then the help mode");
    // Help mode must end here, or it would still be active during the keyboard test.
    QWhatsThis::leaveWhatsThisMode();

    seen.clear();
    // The keys go to the foreground window, so the form is activated and waited for before they
    // are sent.
    form.activateWindow();
    SetForegroundWindow(window);
    waitFor([&] { return form.isActiveWindow(); });
    pressAltF4();
    waitFor([&] { return !form.isVisible(); });
    check(seen == std::vector<Command>{Command::Close} && !form.isVisible() && closes == 1,
          "Alt+F4 runs the handler once, then closes");

    form.show();
    waitFor([&] { return form.isVisible(); });
    seen.clear();
    // Posted, this command arrives through the message queue while waitFor runs events, unlike the
    // direct SendMessageW calls above. The handle is asked for again, since the form was closed
    // and shown in between.
    PostMessageW(reinterpret_cast<HWND>(form.winId()), WM_SYSCOMMAND, SC_CLOSE, 0);
    waitFor([&] { return !form.isVisible(); });
    check(seen == std::vector<Command>{Command::Close} && !form.isVisible() && closes == 2,
          "a posted close command runs the handler once, then closes");

    std::printf("form_commands: %s\n", failures == 0 ? "every check held" : "checks failed");
    return failures == 0 ? 0 : 1;
}
