#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace platform::ui {

enum class MsgType { Warning, Error, Information, Confirmation, Custom };
enum class MsgButton { OK, Cancel, Yes, No, Abort, Retry, Ignore };
using MsgButtons = std::vector<MsgButton>;
// Captions of a shown box's buttons where the standard ones ("Opnieuw", "Afbreken", ...) would not
// say what the choice does; a recorded box keeps the buttons' names.
using MsgCaptions = std::vector<std::pair<MsgButton, QString>>;

QString buttonName(MsgButton button); // "OK", "Cancel", "Yes", "No", ...

// Every message box of the system goes through here. In a scripted run (a host recorder is
// present, see docs/recorder.md) or under a test handler, the box is recorded and answered from
// the queue; otherwise a modal QMessageBox is shown. The first button is the default answer.
MsgButton messageDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                     QWidget* owner = nullptr);
MsgButton messageDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                     const MsgCaptions& captions, QWidget* owner = nullptr);
// A plain box, captioned with the library's name, with one OK button.
void showMessage(const QString& text, QWidget* owner = nullptr);

// A short beep, recorded in scripted runs.
void beep();

// In-process test hooks: the handler sees every box and answers it; the beep handler hears
// every beep.
struct RecordedBox {
    QString kind; // "error", "warning", "confirmation", "information", "plain"
    QString text;
    QStringList buttons;
};
using DialogHandler = std::function<MsgButton(const RecordedBox&)>;
void setDialogHandler(DialogHandler handler); // empty function: back to normal
void setBeepHandler(std::function<void()> handler);

} // namespace platform::ui
