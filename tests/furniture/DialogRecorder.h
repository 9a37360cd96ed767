#pragma once

// Records every message box while it lives and answers each with its first button.

#include "platform/ui/Dialogs.h"

#include <vector>

class DialogRecorder {
public:
    DialogRecorder() {
        platform::ui::setDialogHandler([this](const platform::ui::RecordedBox& box) {
            boxes.push_back(box);
            return platform::ui::MsgButton::OK;
        });
    }
    ~DialogRecorder() { platform::ui::setDialogHandler({}); }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    std::vector<platform::ui::RecordedBox> boxes;
};
