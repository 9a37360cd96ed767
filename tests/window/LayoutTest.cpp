/*
 * Checks the arithmetic that sizes the expense page: rounding, sharing a width among the columns,
 * fitting them to the usable width, and placing grid, memo and status bar. Expected values are
 * literal pixel numbers, so a change in rounding shows at once. The small functions are tested on
 * tables first, then LayoutGrid runs the whole chain on real widgets. Fitting reads a scroll bar
 * width held outside the grid, so tests that set it put it back to 0 afterwards.
 */
#include "window/Layout.h"

#include "platform/errors/Errors.h"
#include "platform/os/System.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StatusBar.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using platform::ui::DBGrid;

namespace {

std::vector<int> widthsOf(const DBGrid& grid) {
    std::vector<int> widths;
    for (int i = 0; i < grid.columnCount(); ++i)
        widths.push_back(grid.columnWidth(i));
    return widths;
}

// Field names repeat after five columns, so longer lists still get a name. The widths are set a
// second time once the columns are in the grid, so a test starts from exactly these numbers. An
// empty list leaves a grid without columns.
void setColumns(DBGrid& grid, const std::vector<int>& widths) {
    static const char* const names[] = {"CAT", "WONING", "OMSCHRIJVING", "BEDRAG", "EXTRA"};
    std::vector<DBGrid::Column> columns;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        DBGrid::Column column;
        column.fieldName = QString::fromLatin1(names[i % 5]);
        column.width = widths[i];
        columns.push_back(column);
    }
    grid.setColumns(columns);
    for (std::size_t i = 0; i < widths.size(); ++i)
        grid.setColumnWidth(static_cast<int>(i), widths[i]);
}

// The expense page as the window builds it: grid, memo and status bar on the tab sheet.
struct ExpensePage {
    // Members are built in declaration order, so window must come before tabSheet, and tabSheet
    // before its three children. The window is the root Qt parent and deletes the others, which is
    // why plain pointers suffice.
    QWidget window;
    QWidget* tabSheet = new QWidget(&window);
    DBGrid* grid = new DBGrid(tabSheet);
    platform::ui::Memo* memo = new platform::ui::Memo(tabSheet);
    platform::ui::StatusBar* statusBar = new platform::ui::StatusBar(tabSheet);

    explicit ExpensePage(int gridWidth) {
        tabSheet->setGeometry(0, 0, 628, 380);
        grid->setGeometry(0, 0, gridWidth, 250);
        // The memo starts at 270 and ends at 330, away from the status bar at 359, so a layout
        // that forgets to move it fails. The status bar ends at 359 + 21 = 380, the bottom of the
        // sheet.
        memo->setGeometry(0, 270, 628, 60);
        statusBar->setGeometry(0, 359, 628, 21);
        setColumns(*grid, {64, 64, 64, 64});
    }
    GridSurroundings around() const { return {tabSheet, memo, statusBar}; }
};

} // namespace

TEST(LayoutTest, DesignFontsDrawTheFaceTheirClassicNameResolvesTo) {
    for (const char* classic : {"MS Sans Serif", "Courier New"}) {
        for (const bool bold : {false, true}) {
            SCOPED_TRACE(std::string(classic) + (bold ? " bold" : ""));
            const QFont design = DesignFont(QString::fromLatin1(classic), 11, bold);
            QFont byName(QString::fromLatin1(classic), 11);
            byName.setBold(bold);
            // QFontInfo tells which font is really used, not which was asked for, so both sides
            // are compared after font matching.
            EXPECT_EQ(QFontInfo(design).family(), QFontInfo(byName).family());
            EXPECT_EQ(QFontInfo(design).bold(), bold);
            EXPECT_EQ(design.pointSize(), 11);
            // Named by a face that is there (listed alone or once per foundry): no lookup goes
            // through a name that is missing.
            const QString family = design.families().value(0);
            const QStringList families = QFontDatabase::families();
            EXPECT_TRUE(std::any_of(families.begin(), families.end(), [&](const QString& listed) {
                return listed == family || listed.startsWith(family + QStringLiteral(" ["));
            })) << family.toStdString();
        }
    }
    // A name that is already installed must come through unchanged, as the only family.
    const QString installed = QFontDatabase::families().value(0);
    EXPECT_EQ(DesignFont(installed, 9).families(), QStringList{installed});
}

TEST(LayoutTest, RoundUpRoundsAwayFromZero) {
    // The products are computed in floating point: 100 * 0.07 comes out slightly above 7 and must
    // still give 7, while 621 * 0.06 = 37.26 gives 38. The excess of 1e-12 is dropped as noise,
    // but 2.000001 counts as a real fraction and gives 3.
    const struct {
        double value;
        std::int64_t rounded;
    } cases[] = {
        {37.26, 38},
        {-2.5, -3},
        {7.0, 7},
        {-7.0, -7},
        {0.0, 0},
        {-0.0, 0},
        {0.5, 1},
        {-0.01, -1},
        {621 * 0.06, 38},
        {621 * 0.10, 63},
        {621 * 0.01, 7},
        {621 * 0.12, 75},
        {50 * 0.06, 3},
        {100 * 0.07, 7},
        {2.000001, 3},
        {1e-12, 0},
        {4.5e15, 4500000000000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundUp(c.value), c.rounded) << c.value;

    // 1e19 lies beyond the 64-bit integer range, and NaN and infinity have no integer value, so
    // all of them must throw instead of being converted.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e19, -1e19})
        EXPECT_THROW(RoundUp(bad), platform::ERangeError) << bad;
    // One past each end of the 32-bit range throws; the lowest value itself, -2^31, still fits.
    EXPECT_THROW(ToPixels(std::int64_t{1} << 31), platform::ERangeError);
    EXPECT_THROW(ToPixels(-(std::int64_t{1} << 31) - 1), platform::ERangeError);
    EXPECT_EQ(ToPixels(-(std::int64_t{1} << 31)), std::numeric_limits<int>::min());
}

TEST(LayoutTest, ColumnsShareTheGridWidth) {
    // The shares are 6, 10 and 12 percent, rounded up: 37.26, 62.1 and 74.52 give 38, 63 and 75.
    // OMSCHRIJVING gets the rest, 621 - 176 = 445.
    const GridColumnWidths at621 = ExpenseColumnWidths(621);
    EXPECT_EQ(at621.cat, 38);
    EXPECT_EQ(at621.woning, 63);
    EXPECT_EQ(at621.bedrag, 75);
    EXPECT_EQ(at621.omschrijving, 445);

    // What widening OMSCHRIJVING pixel by pixel reaches: the four add up to the width, and
    // OMSCHRIJVING is never narrower than its own rounded share.
    for (int width = 5; width <= 3000; ++width) {
        const GridColumnWidths c = ExpenseColumnWidths(width);
        // ASSERT stops at the first wrong width instead of reporting thousands.
        ASSERT_EQ(c.cat + c.woning + c.omschrijving + c.bedrag, width) << width;
        ASSERT_GT(c.omschrijving, RoundUp(width * 0.01)) << width;
    }
    // Narrower grids, where the widening would never end: OMSCHRIJVING takes what is left.
    const struct {
        int width;
        std::int64_t omschrijving;
    } narrow[] = {{0, 0}, {1, 0}, {3, 0}, {4, 1}};
    // At width 4 the other three take 1 pixel each and leave 1. At width 1 they already need 3, so
    // the rest would be -2 and is held at 0; the columns then add up to more than the grid.
    for (const auto& c : narrow)
        EXPECT_EQ(ExpenseColumnWidths(c.width).omschrijving, c.omschrijving) << c.width;
}

TEST(LayoutTest, FitColumnsSpreadsTheDifference) {
    // Without indicator or lines, the usable width is the grid less the scroll bar less 4: 621 -
    // 17 - 4 = 600. Columns totalling 621 are 21 too wide, and 21 / 4 rounds up to 6 off each,
    // leaving 597. In the 40 pixel grid 19 are usable, so 18 / 4 gives 5 off each, and columns of
    // 1 stop at 0. The last row has no columns to divide by.
    const struct {
        const char* what;
        int gridWidth, scrollBar;
        bool indicator, colLines;
        std::vector<int> before, after;
    } cases[] = {
        {"shrink with remainder", 621, 17, false, false, {38, 63, 445, 75}, {32, 57, 439, 69}},
        {"widen", 621, 17, false, false, {10, 10, 10, 10}, {150, 150, 150, 150}},
        {"equal", 621, 17, false, false, {100, 100, 200, 200}, {100, 100, 200, 200}},
        {"shrink evenly", 620, 16, false, false, {160, 160, 160, 160}, {150, 150, 150, 150}},
        {"indicator and lines", 621, 17, true, true, {38, 63, 445, 75}, {28, 53, 435, 65}},
        {"indicator alone", 621, 17, true, false, {38, 63, 445, 75}, {30, 55, 437, 67}},
        {"never below zero", 40, 17, false, false, {1, 1, 30, 5}, {0, 0, 25, 0}},
        {"no columns", 621, 17, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DBGrid grid;
        grid.resize(c.gridWidth, 200);
        grid.options().indicator = c.indicator;
        grid.options().colLines = c.colLines;
        setColumns(grid, c.before);
        // FitColumns takes only the grid, so the scroll bar width has to be set before the call.
        platform::os::setVerticalScrollBarWidth(c.scrollBar);
        FitColumns(&grid);
        EXPECT_EQ(widthsOf(grid), c.after);
    }
    platform::os::setVerticalScrollBarWidth(0);
}

TEST(LayoutTest, GridFillsItsTabSheetAboveMemoAndStatusBar) {
    // The side margin is the screen width divided by 640 in whole numbers, taken off twice: 1279
    // gives 1 and a grid of 628 - 2 = 626, 1280 gives 2 and 624. A scroll bar of 22 leaves 595
    // usable pixels, so 26 / 4 rounds up to 7 off each column.
    const struct {
        int screenWidth, scrollBar;
        int gridWidth;
        std::vector<int> columns;
    } cases[] = {
        {1024, 17, 626, {32, 57, 439, 69}},
        {1280, 17, 624, {32, 57, 439, 69}},
        {1279, 17, 626, {32, 57, 439, 69}},
        {1920, 22, 622, {31, 56, 438, 68}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenWidth);
        ExpensePage page(621);
        LayoutGrid(page.grid, page.around(), c.screenWidth, c.scrollBar);

        // The columns follow the width the grid had before it was sized.
        EXPECT_EQ(widthsOf(*page.grid), c.columns);
        EXPECT_EQ(page.grid->width(), c.gridWidth);
        EXPECT_EQ(page.grid->height(), 380 - 60 - 21 - 5);
        EXPECT_EQ(page.memo->y(), 359 - 60);
        // Qt's bottom() is the last pixel inside the rectangle, so one is added to reach the edge
        // where the status bar begins.
        EXPECT_EQ(page.memo->geometry().bottom() + 1, page.statusBar->y());
    }
}

TEST(LayoutTest, NextResizeBringsTheColumnsInLine) {
    ExpensePage page(400);
    // The first call shares out the old 400 pixels and only then widens the grid to 626; the
    // second call is the first to see 626.
    LayoutGrid(page.grid, page.around(), 1024, 17);
    ASSERT_EQ(page.grid->width(), 626);
    LayoutGrid(page.grid, page.around(), 1024, 17);
    // 38, 63, 449, 76 for 626 pixels, less 6 each to fit 605 usable pixels.
    EXPECT_EQ(widthsOf(*page.grid), (std::vector<int>{32, 57, 443, 70}));
}

TEST(LayoutTest, SystemValuesComeFromTheOperatingSystemAndEveryControlIsNeeded) {
    ExpensePage page(621);
    platform::os::setVerticalScrollBarWidth(17);
    LayoutGrid(page.grid, page.around());
    platform::os::setVerticalScrollBarWidth(0);

    EXPECT_EQ(widthsOf(*page.grid), (std::vector<int>{32, 57, 439, 69}));
    // The real screen width differs per machine, so the expected value is computed from it; only
    // the scroll bar is fixed.
    EXPECT_EQ(page.grid->width(), 628 - 2 * (platform::os::screenWidth() / 640));
    EXPECT_EQ(page.memo->y(), 299);

    GridSurroundings noMemo = page.around();
    noMemo.memo = nullptr;
    EXPECT_THROW(LayoutGrid(page.grid, noMemo), platform::Exception);
}

TEST(LayoutTest, NarrowGridsEnd) {
    // Widths 0 to 4 are those where OMSCHRIJVING cannot exceed its own share; 5 is the first where
    // it can.
    for (const int width : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE(width);
        ExpensePage page(width);
        // A sheet of 3 by 30 leaves 3 - 2 = 1 pixel of width, and 30 - 60 - 21 - 5 is negative, so
        // the height must stop at 0.
        page.tabSheet->resize(3, 30);
        EXPECT_NO_THROW(LayoutGrid(page.grid, page.around(), 1024, 17));
        for (const int column : widthsOf(*page.grid))
            EXPECT_GE(column, 0);
        EXPECT_EQ(page.grid->width(), 1);
        EXPECT_EQ(page.grid->height(), 0);
    }
}

TEST(LayoutTest, TabWidthAndPanelHeights) {
    const struct {
        // The tab is (outer - 12) / 3, cut toward zero: 620 / 3 gives 206, and -1 / 3 gives 0. The
        // result must fit 16 signed bits: 98313 gives exactly 32767, while 98316 would give 32768
        // and throws.
        int outer, tab;
    } cases[] = {{632, 206}, {1024, 337}, {12, 0}, {11, 0}, {0, -4}, {98313, 32767}};
    for (const auto& c : cases)
        EXPECT_EQ(TabWidthFor(c.outer), c.tab) << c.outer;
    EXPECT_THROW(TabWidthFor(98316), platform::ERangeError);
    EXPECT_THROW(TabWidthFor(-98300), platform::ERangeError);

    EXPECT_EQ(OverviewPanelHeight(380, 40, 21), 319);
    EXPECT_EQ(SharePanelHeight(380, 21), 359);
}
