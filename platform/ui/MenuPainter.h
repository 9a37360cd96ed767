#pragma once

#include <QColor>

class QMenuBar;

namespace platform::ui {

// Paints a window's main menu in a flat style with the given colours: the strip behind the
// icons, the selected item, ticked items and the menu background. Applies to the menu bar and
// every menu under it, also menus added later (it watches the bar).
struct MenuColors {
    QColor iconBack;
    QColor selection;
    QColor checked;
    QColor menu;
};
void applyMenuColors(QMenuBar* bar, const MenuColors& colors);
MenuColors menuColorsOf(const QMenuBar* bar);

} // namespace platform::ui
