#pragma once

#include <QString>
#include <QStringList>

// The toolbar's calculator buttons start programs outside the module and keep no link to them.
//
// "Calculator" starts the system calculator: on Windows Calc.exe in the Windows folder, or, when
// there is none, System32\Calc.exe there; on Linux the first desktop calculator found on the
// search path. Whatever the name, an open system calculator window is then kept on top.
// "EuroCalc" starts the euro calculator, the program "Calculator" (Windows: "Calculator.exe") in
// the current folder. Any other name only does the on-top request. Names compare exactly.
// A missing euro calculator is named in a warning; a system calculator that is missing, or a
// program that is there but does not start, fails silently. An error on the way shows
// "Fout bij uitvoeren". Programs are started by their path with no command line to parse.
void LaunchCalculator(const QString& name);

// The folder of the system's own programs (the Windows folder), without a trailing separator.
QString WindowsDirectory();

// The system calculators worth trying, in order of preference: on Windows the two Calc.exe
// paths, on Linux the calculators found on the search path.
QStringList SystemCalculatorCandidates();

// The window class of the system calculator's window: "SciCalc" on Windows; on Linux the program
// name of the first calculator found (its WM_CLASS), or empty text when there is none.
QString SystemCalculatorWindowClass();
