/*
 * Checks how a form's child controls keep their proportions when its client area changes. Each
 * test builds a design layout, and where controls are to scale, capture() records it before
 * apply() is called after a resize. The results are worked out from the recorded design and not
 * from the current state, so apply() can run repeatedly without drift. Horizontal and vertical
 * factors are separate, while fonts follow the smaller of the two. Widgets placed by a layout, a
 * tab widget or a status bar keep their owner's placement but still get scaled fonts.
 */
#include "platform/ui/FormResizer.h"

#include "platform/ui/DBGrid.h"
#include "platform/ui/StatusBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

using platform::ui::FormResizer;

namespace {

// The size is set in points and not in pixels, because the tests read it back with pointSize(),
// which gives -1 for a font sized in pixels.
QFont pointFont(int points) {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(points);
    return font;
}

TEST(FormResizerTest, ScalesPositionsSizesAndFontsWithTheClientSize) {
    struct Case {
        QSize client;
        QRect geometry;
        int points;
    };
    // At 1264 x 418 the factors are 2 and 1, so x and width double, y and height stay, and the
    // font keeps 8 points.
    const std::vector<Case> cases = {
        {{632, 418}, {16, 26, 100, 13}, 8},  {{1264, 836}, {32, 52, 200, 26}, 16},
        {{948, 627}, {24, 39, 150, 20}, 12}, // 19.5 -> 20 px, 58.5 -> 59 bottom
        {{1264, 418}, {32, 26, 200, 13}, 8}, // the font follows the smaller factor
        {{316, 209}, {8, 13, 50, 7}, 4},
    };
    for (const Case& c : cases) {
        QWidget form;
        form.resize(632, 418);
        auto* label = new QLabel(&form);
        label->setGeometry(16, 26, 100, 13);
        label->setFont(pointFont(8));
        FormResizer resizer(&form, QSize(632, 418));
        // The capture has to happen while the form has its design size and the label its design
        // geometry and font; what it records here is the base of both apply() calls below.
        resizer.capture();
        form.resize(c.client);
        resizer.apply();
        EXPECT_EQ(label->geometry(), c.geometry) << c.client.width() << "x" << c.client.height();
        EXPECT_EQ(label->font().pointSize(), c.points) << c.client.width();
        // Back to the design size gives the design exactly: nothing accumulates.
        form.resize(632, 418);
        resizer.apply();
        EXPECT_EQ(label->geometry(), QRect(16, 26, 100, 13));
        EXPECT_EQ(label->font().pointSize(), 8);
    }
}

TEST(FormResizerTest, LeavesWhatOthersPlaceAndStillScalesTheirFonts) {
    QWidget form;
    form.resize(632, 418);
    form.setFont(pointFont(8));

    auto* excluded = new QLabel(&form);
    excluded->setGeometry(5, 5, 50, 10);

    auto* row = new QWidget(&form);
    row->setGeometry(0, 100, 300, 40);
    auto* layout = new QHBoxLayout(row);
    auto* inLayout = new QLabel(QStringLiteral("in layout"), row);
    layout->addWidget(inLayout);

    auto* tabs = new QTabWidget(&form);
    tabs->setGeometry(0, 200, 600, 200);
    // The page starts without a parent; addTab() reparents it into the tab widget, which from then
    // on decides its geometry.
    auto* page = new QWidget;
    tabs->addTab(page, QStringLiteral("een"));
    auto* onPage = new QLabel(page);
    onPage->setGeometry(10, 10, 40, 10);

    auto* bar = new platform::ui::StatusBar(&form);
    bar->setGeometry(0, 397, 632, 21);
    auto* onBar = new QLabel(bar);
    onBar->setGeometry(400, 2, 100, 16);

    auto* grid = new QTableView(&form);
    grid->setGeometry(300, 0, 300, 100);

    FormResizer resizer(&form, QSize(632, 418));
    // Exclusion covers the geometry only: the label stays at (5, 5) while its font goes from 8 to
    // 16 points.
    resizer.excludeGeometry(excluded);
    resizer.capture();
    // Created after capture(), so there is no design geometry for it and apply() leaves it where
    // it is.
    QWidget* later = new QLabel(&form);
    later->setGeometry(1, 1, 10, 10);

    form.show();
    const QRect viewportBefore = grid->viewport()->geometry();
    form.resize(1264, 836);
    resizer.apply();
    // Layout requests are posted events; sending them now lets the row's layout and the tab widget
    // finish placing their children before the geometry is read.
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(excluded->geometry(), QRect(5, 5, 50, 10));
    EXPECT_EQ(excluded->font().pointSize(), 16);
    EXPECT_EQ(row->geometry(), QRect(0, 200, 600, 80));
    EXPECT_EQ(inLayout->font().pointSize(), 16);
    // The page fills its parent inside the tab widget, whereas the label on it is placed by hand
    // and so doubles to (20, 20, 80, 20).
    EXPECT_EQ(page->geometry(), QRect(QPoint(0, 0), page->parentWidget()->size()));
    EXPECT_EQ(onPage->geometry(), QRect(20, 20, 80, 20));
    EXPECT_EQ(bar->geometry(), QRect(0, 794, 1264, 42));
    // The bar itself is scaled, 397 to 794 and 21 to 42, but a label inside it keeps its place and
    // takes only the larger font.
    EXPECT_EQ(onBar->geometry(), QRect(400, 2, 100, 16));
    EXPECT_EQ(onBar->font().pointSize(), 16);
    EXPECT_EQ(grid->geometry(), QRect(600, 0, 600, 200));
    EXPECT_EQ(grid->viewport()->geometry().topLeft(), viewportBefore.topLeft());
    EXPECT_EQ(later->geometry(), QRect(1, 1, 10, 10));
}

TEST(FormResizerTest, ScaleFactorsFollowTheClientAgainstTheDesign) {
    QWidget form;
    form.resize(1000, 836);
    FormResizer resizer(&form, QSize(500, 418));
    EXPECT_DOUBLE_EQ(resizer.scaleX(), 2.0);
    EXPECT_DOUBLE_EQ(resizer.scaleY(), 2.0);
    form.resize(750, 836);
    // The factors are now 750 / 500 = 1.5 and 836 / 418 = 2, and the font takes the smaller.
    EXPECT_DOUBLE_EQ(resizer.fontScale(), 1.5);
    // Only a client size was passed to the constructor, so this is the design screen it assumes by
    // itself.
    EXPECT_EQ(resizer.designScreen(), QSize(1024, 768));
}

} // namespace

namespace {

// Fonts are whole points rounded down, so a text never grows faster than its control; a data
// grid's own column fonts (cells and titles) scale like its font, by field also after the user
// moved a column, and its rows follow the larger cell font.
TEST(FormResizerTest, FontsRoundDownAndGridColumnFontsFollow) {
    QWidget form;
    form.resize(632, 418);
    auto* label = new QLabel(&form);
    label->setFont(pointFont(8));
    auto* grid = new platform::ui::DBGrid(&form);
    grid->setGeometry(0, 0, 624, 200);
    platform::ui::DBGrid::Column cat;
    cat.fieldName = QStringLiteral("CAT");
    cat.font = pointFont(8);
    cat.titleFont = pointFont(11);
    platform::ui::DBGrid::Column text;
    text.fieldName = QStringLiteral("OMSCHRIJVING"); // no fonts of its own
    grid->setColumns({cat, text});
    grid->setFont(pointFont(8));
    grid->refreshLayout();
    // Measured before the capture as the reference for the rows: larger cell fonts must exceed it,
    // and a return to the design size must give exactly this height again.
    const int designRow = grid->defaultRowHeight();

    FormResizer resizer(&form, QSize(632, 418));
    resizer.capture();
    form.show();

    struct Case {
        QSize client;
        int label, cell, title;
    };
    const std::vector<Case> cases = {
        {{632, 418}, 8, 8, 11},    {{750, 500}, 9, 9, 13}, // 1.1867: 9.49 and 13.05
        {{1020, 764}, 12, 12, 17},                         // 1.6139: 12.9 and 17.75
        {{1264, 836}, 16, 16, 22}, {{632, 418}, 8, 8, 11},
    };
    // One form passes through the sizes in turn, so the last case also proves that going back from
    // double size restores 8 and 11 points.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client.width());
        form.resize(c.client);
        resizer.apply();
        EXPECT_EQ(label->font().pointSize(), c.label);
        EXPECT_EQ(grid->font().pointSize(), c.cell);
        EXPECT_EQ(grid->column(0).font.pointSize(), c.cell);
        EXPECT_EQ(grid->column(0).titleFont.pointSize(), c.title);
        EXPECT_EQ(grid->cellFont(1).pointSize(), c.cell); // through the grid's font
        if (c.cell > 8)
            EXPECT_GT(grid->defaultRowHeight(), designRow);
        else
            EXPECT_EQ(grid->defaultRowHeight(), designRow);
    }

    // The user drags CAT to the right: its fonts still come from CAT's design.
    grid->setColumns({grid->column(1), grid->column(0)});
    // The columns were swapped at design size with fonts of 8 and 11 points. Fonts matched by
    // index would now go to the wrong column; matched by field name, CAT's title gets 11 x 2 = 22.
    form.resize(1264, 836);
    resizer.apply();
    EXPECT_EQ(grid->column(1).fieldName, QStringLiteral("CAT"));
    EXPECT_EQ(grid->column(1).titleFont.pointSize(), 22);
    // An empty resolve mask means the font sets no attribute of its own, so this column still
    // inherits from the grid after scaling.
    EXPECT_EQ(grid->column(0).font.resolveMask(), 0u);
}

} // namespace
