#include "furniture/LabelHeights.h"

#include "platform/ui/Controls.h"

#include <QList>

int SnappedLabelHeight(int height) {
    // The bands are tested one after the other on the current height; a snapped height lies
    // outside the later bands.
    if (height <= 20)
        height = 18;
    if (height >= 21 && height <= 35)
        height = 35;
    if (height >= 36 && height <= 40)
        height = 40;
    return height;
}

void SnapLabelHeights(QWidget* window) {
    if (window == nullptr)
        return;
    const QList<platform::ui::Label*> labels = window->findChildren<platform::ui::Label*>();
    for (auto it = labels.crbegin(); it != labels.crend(); ++it) {
        platform::ui::Label* label = *it;
        if (platform::ui::tagOf(label) != 0)
            continue;
        const int height = SnappedLabelHeight(label->height());
        if (height != label->height())
            label->resize(label->width(), height);
    }
}
