#pragma once

#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/StatusBar.h"

#include <QRect>
#include <QString>
#include <optional>

// The status bars at the foot of the window's three pages: panel 0 names the edit state of the
// page's table, panels 1 and 2 show the declarant's name and role, panel 3 carries a progress bar.

// The word that panel 0 shows for a table state; nothing for the states that leave the panel's
// text as it was.
std::optional<QString> DataSetStateWord(platform::db::DataSetState state);

// Writes the table's state word into panel 0 of the bar. A missing bar (a state change while
// there is no window) does nothing.
void ShowDataSetState(platform::ui::StatusBar* bar, platform::db::Table& table);

// Panels 0, 1 and 2 := the window's outer width div 8, div 3 and div 7; panel 3 keeps taking the
// rest of the bar. Any error shows the warning "Fout: Statusbarvakjes"; widths set before it stay.
void SetStatusPanelWidths(platform::ui::Form* window, platform::ui::StatusBar* bar);

// Paint handler part for panels 1 and 2: a blank and the client's correspondence name, and the
// role " Bel.plichtige", in black at the panel's top-left corner. Other panels are left alone.
void DrawClientPanels(platform::ui::StatusBar* bar, int panel, const QRect& rect,
                      platform::ui::StatusBar::Canvas& canvas,
                      const platform::db::Field& correspNaam);

// Paint handler part for panel 3: when the panel being painted is panel 3 of `bar`, the progress
// bar is laid over it, 5 pixels less high than the bar. `paintedBar` is the bar whose panel is
// being painted; the short form assumes it is `bar` itself.
void PlaceProgressBar(platform::ui::ProgressBar* progressBar, platform::ui::StatusBar* bar,
                      const platform::ui::StatusBar* paintedBar, int panel, const QRect& rect);
void PlaceProgressBar(platform::ui::ProgressBar* progressBar, platform::ui::StatusBar* bar,
                      int panel, const QRect& rect);
