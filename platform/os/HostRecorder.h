#pragma once

class QObject;

namespace platform::os {

// The host simulator's recorder (docs/recorder.md): the QObject named "vesk_host_recorder" that
// is a direct child of the application object, or null. The dialog service and the recording of
// launches both find it here, by this one rule.
QObject* hostRecorder();

} // namespace platform::os
