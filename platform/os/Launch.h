#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace platform::os {

// Everything that reaches outside the process (starting a program, opening a file with its
// program, asking the window manager to keep a window on top) can be recorded instead of done:
//  - a launch hook set in this process (unit tests) receives the event;
//  - otherwise, when the host recorder (a QObject named "vesk_host_recorder" directly under the
//    application object, see docs/recorder.md) has the property recordLaunches == true, its
//    method recordLaunch(QVariantMap) receives it.
// Events: {"what":"exec","program":..,"arguments":QStringList}, {"what":"open","path":..},
// {"what":"topmost","window_class":..}. A recorded request counts as done.
using LaunchHook = std::function<void(const QVariantMap& event)>;
void setLaunchHook(LaunchHook hook); // an empty function ends recording by hook
bool launchesRecorded();

// Starts a program without a shell: the program's path and its arguments go to the system as
// they are, so blanks and shell characters in them mean nothing special. The program runs on
// its own; false when it could not be started.
bool startProgram(const QString& program, const QStringList& arguments = {});

// Opens a file with the program the desktop associates with it. False when the file does not
// exist or the desktop could not open it; nothing is shown to the user either way.
bool openDocument(const QString& filePath);

namespace detail {
// Records the event when recording is on; true when it was recorded (and must not be done).
bool recordLaunch(const QVariantMap& event);
} // namespace detail

} // namespace platform::os
