// The window's layout after every change of size: the bars that the window docks itself, then the
// resize handler's steps over what the proportional resizer scaled, and the integer arithmetic
// of those steps (free functions, tested on their own).

#include "window/Layout.h"

#include "furniture/LabelHeights.h"
#include "furniture/StatusBars.h"
#include "furniture/ToolBarTitle.h"
#include "platform/errors/Errors.h"
#include "platform/os/System.h"
#include "platform/ui/FormResizer.h"
#include "platform/ui/PageControl.h"
#include "ui_Hoofd.h"
#include "window/Hoofd.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using platform::ERangeError;
using platform::ui::DBGrid;

namespace {

constexpr double WholeTolerance = 1e-9;
constexpr int ScreenFactorUnit = 640;
// The status bars' height at design size.
constexpr int StatusBarHeight = 21;

} // namespace

std::int64_t RoundUp(double value) {
    if (!std::isfinite(value))
        throw ERangeError("Range check error: " + std::to_string(value) + " is not a number");
    const double nearest = std::round(value);
    double whole = nearest;
    if (std::fabs(value - nearest) > WholeTolerance)
        whole = value > 0 ? std::ceil(value) : std::floor(value);
    // 2^63 is exactly representable; anything from there on does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (whole >= limit || whole < -limit)
        throw ERangeError("Range check error: " + std::to_string(value) + " is out of range");
    return static_cast<std::int64_t>(whole);
}

int ToPixels(std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw ERangeError("Range check error: " + std::to_string(value) + " does not fit a width");
    return static_cast<int>(value);
}

GridColumnWidths ExpenseColumnWidths(int gridWidth) {
    const double width = gridWidth;
    GridColumnWidths columns{RoundUp(width * 0.06), RoundUp(width * 0.10), RoundUp(width * 0.01),
                             RoundUp(width * 0.12)};
    // Widening OMSCHRIJVING pixel by pixel until the four add up to the grid's width ends with
    // OMSCHRIJVING = width - the other three. Below 5 pixels the four rounded widths already
    // exceed the width and the widening could never meet it; OMSCHRIJVING then gets nothing
    // and FitColumns shrinks the rest.
    columns.omschrijving =
        std::max<std::int64_t>(0, gridWidth - columns.cat - columns.woning - columns.bedrag);
    return columns;
}

void FitColumns(DBGrid* grid) {
    FitColumns(grid, platform::os::verticalScrollBarWidth());
}

void FitColumns(DBGrid* grid, int scrollBarWidth) {
    if (grid == nullptr)
        return;
    const int count = grid->columnCount();
    if (count == 0)
        return;
    const DBGrid::Options& options = grid->options();

    std::int64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += grid->columnWidth(i);
    if (options.colLines)
        total += count;

    std::int64_t usable = std::int64_t{grid->width()} - scrollBarWidth;
    if (options.indicator) {
        usable -= 11;
        if (options.colLines)
            usable -= 1;
    }
    if (grid->borderSingle())
        usable -= grid->ctl3D() ? 4 : 2;

    std::int64_t change = 0;
    if (usable > total) {
        change = (usable - total) / count;
    } else if (usable < total) {
        const std::int64_t excess = total - usable;
        change = -(excess / count + (excess % count != 0 ? 1 : 0));
    }
    if (change == 0)
        return;
    for (int i = 0; i < count; ++i)
        grid->setColumnWidth(i, ToPixels(std::max<std::int64_t>(0, grid->columnWidth(i) + change)));
}

void LayoutGrid(DBGrid* grid, const GridSurroundings& around) {
    LayoutGrid(grid, around, platform::os::screenWidth(), platform::os::verticalScrollBarWidth());
}

void LayoutGrid(DBGrid* grid, const GridSurroundings& around, int screenWidth, int scrollBarWidth) {
    if (grid == nullptr || around.tabSheet == nullptr || around.memo == nullptr ||
        around.statusBar == nullptr)
        throw platform::Exception("The expense grid's layout lacks a control");
    if (grid->columnCount() < 4)
        throw ERangeError("Range check error: the expense grid has " +
                          std::to_string(grid->columnCount()) + " columns");

    const GridColumnWidths columns = ExpenseColumnWidths(grid->width());
    grid->setColumnWidth(0, ToPixels(columns.cat));
    grid->setColumnWidth(1, ToPixels(columns.woning));
    grid->setColumnWidth(2, ToPixels(columns.omschrijving));
    grid->setColumnWidth(3, ToPixels(columns.bedrag));
    FitColumns(grid, scrollBarWidth);

    const std::int64_t height = std::int64_t{around.tabSheet->height()} - around.memo->height() -
                                around.statusBar->height() - 5;
    const std::int64_t width =
        std::int64_t{around.tabSheet->width()} - 2 * std::int64_t{screenWidth / ScreenFactorUnit};
    grid->resize(ToPixels(std::max<std::int64_t>(0, width)),
                 ToPixels(std::max<std::int64_t>(0, height)));
    around.memo->move(around.memo->x(), around.statusBar->y() - around.memo->height());
}

int TabWidthFor(int outerWidth) {
    const std::int64_t width = (std::int64_t{outerWidth} - 12) / 3;
    if (width < -32768 || width > 32767)
        throw ERangeError("Range check error: tab width " + std::to_string(width));
    return static_cast<int>(width);
}

int OverviewPanelHeight(int tabSheetHeight, int infoPanelHeight, int statusBarHeight) {
    return tabSheetHeight - infoPanelHeight - statusBarHeight;
}

int SharePanelHeight(int tabSheetHeight, int statusBarHeight) {
    return tabSheetHeight - statusBarHeight;
}

void LevelWithValue(QLabel* label, const QLineEdit* value) {
    if (label == nullptr || value == nullptr)
        return;
    // A line edit draws its text one pixel below the top of its contents.
    constexpr int LineEditTextTop = 1;
    const int valueBaseline = value->y() + value->contentsRect().top() + LineEditTextTop +
                              value->textMargins().top() + QFontMetrics(value->font()).ascent();
    const int labelBaseline = label->y() + QFontMetrics(label->font()).ascent();
    const int below = std::max(0, valueBaseline - labelBaseline);
    if (label->contentsMargins().top() != below)
        label->setContentsMargins(0, below, 0, 0);
}

void TFrm_Hoofd::dockBars() {
    const int menuHeight = ui_->MainMenu1->sizeHint().height();
    ui_->MainMenu1->setGeometry(0, 0, width(), menuHeight);
    // The toolbar keeps its own height right under the menu; the page control takes the rest.
    const int toolBarHeight = ui_->ToolBar->sizeHint().height();
    ui_->ToolBar->setGeometry(0, menuHeight, width(), toolBarHeight);
    // The title is painted with the bar here, so it stays: it keeps to the bar's right end.
    PlaceToolBarTitle(ui_->ToolBar);
    ui_->PageControl1->setGeometry(0, menuHeight + toolBarHeight, width(),
                                   std::max(0, height() - menuHeight - toolBarHeight));
    // The page stack sizes only the page on screen. The others would keep the size they had
    // when last shown, and the bars and panels placed on them below would follow that.
    if (const QWidget* stack = ui_->PageControl1->currentWidget() != nullptr
                                   ? ui_->PageControl1->currentWidget()->parentWidget()
                                   : nullptr) {
        for (int i = 0; i < ui_->PageControl1->count(); ++i) {
            ui_->PageControl1->widget(i)->setGeometry(stack->contentsRect());
        }
    }
    const double scale = GTDBForm1() != nullptr ? GTDBForm1()->scaleY() : 1.0;
    const int barHeight = std::max(1, static_cast<int>(std::lround(StatusBarHeight * scale)));
    for (platform::ui::StatusBar* bar :
         {ui_->StatusBar_Monumenten, ui_->StatusBar_Aandeel, ui_->StatusBar_Overzicht}) {
        const QWidget* page = bar->parentWidget();
        bar->setGeometry(0, page->height() - barHeight, page->width(), barHeight);
    }
    // The overview panel's height leaves room for exactly the information strip above it, so
    // it starts where the strip's height ends; scaled on its own, it could overlap the bar.
    ui_->Panel_Overzicht->move(ui_->Panel_Overzicht->x(), ui_->Panel_Info->height());
    // Hidden, the overview's totals wait for their face; they are levelled when shown.
    if (ui_->TabSheet_Overzicht->isVisibleTo(this)) {
        levelOverviewTotals();
    }
}

void TFrm_Hoofd::levelOverviewTotals() {
    // The overview's totals, in a larger face, stand on the line of their labels.
    LevelWithValue(ui_->Label4, cat1Total());
    LevelWithValue(ui_->Label5, cat2Total());
}

void TFrm_Hoofd::GTDBForm1GTOnResize() {
    SnapLabelHeights(this);
    LayoutGrid(ui_->DBGrid_Monumenten,
               {ui_->TabSheet_Monument, ui_->MemoMonumenten, ui_->StatusBar_Monumenten});
    SetStatusPanelWidths(this, ui_->StatusBar_Monumenten);
    SetStatusPanelWidths(this, ui_->StatusBar_Aandeel);
    SetStatusPanelWidths(this, ui_->StatusBar_Overzicht);
    ui_->PageControl1->setTabFixedWidth(TabWidthFor(outerWidth()));
    ui_->Panel_Overzicht->resize(ui_->Panel_Overzicht->width(),
                                 OverviewPanelHeight(ui_->TabSheet_Overzicht->height(),
                                                     ui_->Panel_Info->height(),
                                                     ui_->StatusBar_Overzicht->height()));
    ui_->Panel_Aandeel->resize(
        ui_->Panel_Aandeel->width(),
        SharePanelHeight(ui_->TabSheet_Aandeel->height(), ui_->StatusBar_Aandeel->height()));
}
