#pragma once

#include <QColor>

// The main window's colours, each named after its role: every fixed colour of the window is taken
// from here (the menu and toolbar colours of the host's installation are in host/HostSettings.h).
namespace palette {

inline const QColor WindowColor{0xC0, 0xC0, 0xC0};     // the window's background, silver
inline const QColor PanelColor{0x00, 0x6A, 0x9D};      // share and overview panels, memo, note
inline const QColor PanelTextColor{0xFF, 0xFF, 0xFF};  // labels, memo and note on a panel
inline const QColor TotalsTextColor{0xFF, 0xFF, 0x00}; // the overview's two totals
inline const QColor InfoStripColor{0xFF, 0x00, 0x00};  // the overview's information strip
inline const QColor InfoTextColor{0xFF, 0xFF, 0xFF};

// The grid's column titles and the share edit while it has the focus.
inline const QColor HighlightColor{0x00, 0x80, 0xC0};
inline const QColor HighlightTextColor{0xFF, 0xFF, 0xFF};
// The share edit without the focus.
inline const QColor EditColor{0xFF, 0xFF, 0xFF};
inline const QColor EditTextColor{0x00, 0x00, 0x00};

// The expense grid's current line and current cell, browsing and while a line is being edited.
inline const QColor BrowseLineColor{0x00, 0x72, 0xA8};
inline const QColor BrowseCellColor{0x00, 0x51, 0x77};
inline const QColor EditLineColor{0xC0, 0xC0, 0xC0}; // silver
inline const QColor EditCellColor{0x80, 0x80, 0x80}; // grey
inline const QColor LineTextColor{0xFF, 0xFF, 0xFF}; // on the current line
inline const QColor CellColor{0xFF, 0xFF, 0xFF};     // every other line
inline const QColor CellTextColor{0x00, 0x00, 0x00};
inline const QColor NegativeAmountColor{0xFF, 0x00, 0x00};
// The cell editor after a key (after an input error the data container turns it red).
inline const QColor TypingColor{0xFF, 0xFF, 0x00};

} // namespace palette
