#pragma once

#include "platform/ui/DBGrid.h"

#include <QFont>
#include <QString>
#include <cstdint>

class QLabel;
class QLineEdit;
class QWidget;

// The layout arithmetic that the window's resize handler (TFrm_Hoofd::GTDBForm1GTOnResize, in
// Layout.cpp with it) runs after the proportional scaling: the expense grid and its columns, the
// memo under it, the tab width and the panel heights. Integer arithmetic throughout; divisions
// drop the remainder.

// A face of the design by its classic name ("MS Sans Serif", "Courier New"), at a size in points.
// Where the classic face is missing, the font names the installed face that stands in for it
// (the first of its substitutes that is there), so no font of the window is ever looked up
// under a name the font database does not have: such a lookup costs a fallback search of its
// own before the substitute is taken, and draws the same face.
QFont DesignFont(const QString& classicFamily, int pointSize, bool bold = false);

// Rounds away from zero to a whole number; a whole number stays as it is. Values within 1e-9 of
// a whole number count as whole, so that a product such as 621 * 0.06 = 37.26 rounds to 38 but
// 50 * 0.06 (3.0000000000000004 in binary) stays 3. Not a number or infinity: ERangeError.
std::int64_t RoundUp(double value);

// A computed size as a width or height; ERangeError outside the 32-bit range.
int ToPixels(std::int64_t value);

// The controls around the expense grid whose sizes it follows; the window hands them over.
struct GridSurroundings {
    QWidget* tabSheet = nullptr;  // TabSheet_Monument
    QWidget* memo = nullptr;      // MemoMonumenten
    QWidget* statusBar = nullptr; // StatusBar_Monumenten
};

// The four column widths of the expense grid for a grid width: CAT 6 %, WONING 10 %, BEDRAG 12 %
// (each rounded up), and OMSCHRIJVING what the other three leave. A grid too narrow to leave
// anything gives OMSCHRIJVING 0.
struct GridColumnWidths {
    std::int64_t cat, woning, omschrijving, bedrag;
};
GridColumnWidths ExpenseColumnWidths(int gridWidth);

// Sets the expense grid's columns from its current width and fits them (FitColumns), then sizes
// the grid to its tab sheet (less the memo, the status bar and 5 pixels in height; less twice
// the screen factor, screen width div 640, in width) and sets the memo directly on the status
// bar. The columns follow the grid's width before this call; the next resize brings them in line.
// The screen width and the scroll bar's come from the operating system unless given. A missing
// control is an Exception; a grid of fewer than four columns an ERangeError.
void LayoutGrid(platform::ui::DBGrid* grid, const GridSurroundings& around);
void LayoutGrid(platform::ui::DBGrid* grid, const GridSurroundings& around, int screenWidth,
                int scrollBarWidth);

// Spreads the difference between the grid's usable width (less the vertical scroll bar, the
// row indicator and the border) and the sum of its column widths evenly over the columns;
// when shrinking, a remainder takes one pixel more from every column. No column goes below 0.
void FitColumns(platform::ui::DBGrid* grid);
void FitColumns(platform::ui::DBGrid* grid, int scrollBarWidth);

// The page control's tab width for the window's outer width: (outer - 12) div 3; ERangeError
// outside -32768 to 32767.
int TabWidthFor(int outerWidth);

// Panel_Overzicht fills its tab sheet above Panel_Info and the status bar; Panel_Aandeel fills
// its tab sheet above the status bar.
int OverviewPanelHeight(int tabSheetHeight, int infoPanelHeight, int statusBarHeight);
int SharePanelHeight(int tabSheetHeight, int statusBarHeight);

// Puts the label's text on the same baseline as the value beside it (a frameless edit drawing its
// text at the top, in a font of its own): the label's text moves down by what the value's
// baseline lies lower, through the label's top margin. Label and value share their parent.
void LevelWithValue(QLabel* label, const QLineEdit* value);
