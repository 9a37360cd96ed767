#include "window/Layout.h"

#include "platform/db/Errors.h"
#include "platform/os/System.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using platform::ERangeError;
using platform::ui::DBGrid;

namespace {

constexpr double kWholeTolerance = 1e-9;
constexpr int kScreenFactorUnit = 640;

QWidget* findNamed(QWidget* window, const char* name) {
    QWidget* found =
        window != nullptr ? window->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    if (found == nullptr)
        throw platform::Exception(std::string("The expense grid's window has no ") + name);
    return found;
}

} // namespace

std::int64_t RoundUp(double value) {
    if (!std::isfinite(value))
        throw ERangeError("Range check error: " + std::to_string(value) + " is not a number");
    const double nearest = std::round(value);
    double whole = nearest;
    if (std::fabs(value - nearest) > kWholeTolerance)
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

GridSurroundings FindGridSurroundings(const DBGrid* grid) {
    QWidget* window = grid != nullptr ? grid->window() : nullptr;
    return {findNamed(window, "TabSheet_Monument"), findNamed(window, "MemoMonumenten"),
            findNamed(window, "StatusBar_Monumenten")};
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

void LayoutGrid(DBGrid* grid) {
    if (grid == nullptr)
        return;
    LayoutGrid(grid, FindGridSurroundings(grid), platform::os::screenWidth(),
               platform::os::verticalScrollBarWidth());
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
        std::int64_t{around.tabSheet->width()} - 2 * std::int64_t{screenWidth / kScreenFactorUnit};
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
