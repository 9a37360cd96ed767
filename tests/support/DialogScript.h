#pragma once

#include "platform/ui/Dialogs.h"

#include <QString>
#include <deque>
#include <exception>
#include <string>
#include <vector>

namespace testsupport {

// Every message box and beep of the code under test while the script lives: each box is recorded
// and answered from the queue of answers given with answerNext, then with `answer` (OK unless
// set). The defaults come back when the script goes.
class DialogScript {
public:
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // The answer to the next box that is not answered yet.
    void answerNext(platform::ui::MsgButton button) { queue_.push_back(button); }
    // A box whose text starts so was shown.
    bool shown(const QString& textStart) const;
    void clear();

    std::vector<platform::ui::RecordedBox> boxes;
    int beeps = 0;
    platform::ui::MsgButton answer = platform::ui::MsgButton::OK;

private:
    std::deque<platform::ui::MsgButton> queue_;
};

// A dialog script that also takes the application's error hook: what reaches it is recorded in
// `errors` instead of being reported.
class Recording : public DialogScript {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    std::vector<std::string> errors;
};

} // namespace testsupport
