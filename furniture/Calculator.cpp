#include "furniture/Calculator.h"

#include "platform/os/Launch.h"
#include "platform/os/System.h"
#include "platform/os/Window.h"
#include "platform/ui/Dialogs.h"

#include <QFileInfo>
#include <exception>

namespace {

#ifndef Q_OS_WIN
// The usual desktop calculators, preferred in this order.
const char* const LinuxCalculators[] = {"gnome-calculator", "kcalc",         "galculator",
                                        "mate-calc",        "qalculate-gtk", "xcalc"};
#endif

// One click starts one calculator: the first candidate that exists. On a Windows that has both
// Calc.exe files, trying both would open two calculators.
void startSystemCalculator() {
    const QStringList candidates = SystemCalculatorCandidates();
    for (const QString& program : candidates) {
        if (QFileInfo(program).isFile()) {
            platform::os::startProgram(program);
            return;
        }
    }
}

QString euroCalculatorPath() {
#ifdef Q_OS_WIN
    return platform::os::childPath(platform::os::currentDirectory(),
                                   QStringLiteral("\\Calculator.exe"));
#else
    return platform::os::childPath(platform::os::currentDirectory(),
                                   QStringLiteral("\\Calculator"));
#endif
}

// False when the euro calculator is not there to be started.
bool startEuroCalculator() {
    const QString program = euroCalculatorPath();
#ifdef Q_OS_WIN
    // Opened the way the shell opens a file with the verb "Open".
    const bool started = platform::os::openDocument(program);
#else
    const bool started = platform::os::startProgram(program);
#endif
    // A program that is there but does not start stays a silent failure, as ever.
    return started || QFileInfo::exists(program);
}

} // namespace

QString WindowsDirectory() {
    return platform::os::windowsDirectory();
}

QStringList SystemCalculatorCandidates() {
    QStringList candidates;
#ifdef Q_OS_WIN
    const QString windows = WindowsDirectory();
    candidates << platform::os::childPath(windows, QStringLiteral("\\Calc.exe"))
               << platform::os::childPath(windows, QStringLiteral("\\System32\\Calc.exe"));
#else
    for (const char* name : LinuxCalculators) {
        const QString found = platform::os::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            candidates << found;
    }
#endif
    return candidates;
}

QString SystemCalculatorWindowClass() {
#ifdef Q_OS_WIN
    return QStringLiteral("SciCalc");
#else
    const QStringList candidates = SystemCalculatorCandidates();
    return candidates.isEmpty() ? QString() : QFileInfo(candidates.first()).fileName();
#endif
}

void LaunchCalculator(const QString& name) {
    bool euroCalculatorMissing = false;
    try {
        if (name == QLatin1String("Calculator"))
            startSystemCalculator();
        // Also for the euro calculator: a system calculator that is already open stays on top.
        const QString windowClass = SystemCalculatorWindowClass();
        if (!windowClass.isEmpty())
            platform::os::keepWindowOnTop(windowClass);
        if (name == QLatin1String("EuroCalc"))
            euroCalculatorMissing = !startEuroCalculator();
    } catch (const std::exception&) {
        platform::ui::messageDlg(QStringLiteral("Fout bij uitvoeren"), platform::ui::MsgType::Error,
                                 {platform::ui::MsgButton::OK});
        return;
    }
    if (euroCalculatorMissing)
        platform::ui::messageDlg(
            QStringLiteral("De eurocalculator is niet gevonden:\n%1\nHij wordt gezocht in de map "
                           "waarin Vesk is gestart. Zet het programma daar terug of vraag de "
                           "beheerder om hulp.")
                .arg(euroCalculatorPath()),
            platform::ui::MsgType::Warning, {platform::ui::MsgButton::OK});
}
