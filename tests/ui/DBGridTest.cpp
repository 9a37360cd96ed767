// The grid itself: its columns and their layout.

#include "platform/ui/DBGrid.h"

#include "DBGridFixture.h"
#include "tests/support/QtPrinters.h"

#include <QHeaderView>
#include <gtest/gtest.h>

using platform::db::DataSetState;
using platform::ui::DBGrid;
using uitest::EmptyGridTest;
using uitest::GridTest;

namespace {

TEST_F(GridTest, MovingATitleReordersTheColumnList) {
    select(0, 0);
    QHeaderView* header = grid().horizontalHeader();
    header->moveSection(0, 2); // what dragging the CAT title onto the third place does
    ASSERT_EQ(grid().columnCount(), 4);
    EXPECT_EQ(grid().column(0).fieldName, "WONING");
    EXPECT_EQ(grid().column(1).fieldName, "OMSCHRIJVING");
    EXPECT_EQ(grid().column(2).fieldName, "CAT");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(header->logicalIndex(i), i);
    EXPECT_EQ(model().headerData(2, Qt::Horizontal, Qt::UserRole).toString(), "CAT");
    EXPECT_EQ(cell(0, 2), "1");
    EXPECT_EQ(header->sectionSize(1), 200); // the width went with its column
    EXPECT_EQ(grid().selectedIndex(), 2);   // the cursor stayed on the moved column
    EXPECT_EQ(grid().selectedField(), &data.field("CAT"));
}

TEST(DBGridLayout, AHiddenGridMeasuresItsFontsWhenShownOrAsked) {
    QWidget window;
    DBGrid grid(&window);
    DBGrid::Column column;
    column.fieldName = "CAT";
    grid.setColumns({column});
    QFont big = grid.font();
    big.setPointSize(big.pointSize() + 12);
    for (int round = 0; round < 3; ++round)
        grid.setFont(round % 2 == 0 ? big : QFont());
    grid.setFont(big);
    // Asked while hidden: measured then.
    EXPECT_EQ(grid.defaultRowHeight(), QFontMetrics(big).height() + 4);

    big.setPointSize(big.pointSize() + 6);
    grid.setFont(big);
    window.show();
    // Shown: the view's rows have the height of the font it shows.
    EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), QFontMetrics(big).height() + 4);
    EXPECT_EQ(grid.defaultRowHeight(), QFontMetrics(big).height() + 4);
    // An explicit height holds until the fonts change again.
    grid.setDefaultRowHeight(20);
    EXPECT_EQ(grid.defaultRowHeight(), 20);
}

TEST(DBGridLayout, AHiddenGridLaysOutItsTitleRowWhenShown) {
    QWidget window;
    window.resize(400, 300);
    DBGrid grid(&window);
    grid.setGeometry(0, 0, 300, 200);
    window.show();
    DBGrid::Column column;
    column.fieldName = "CAT";
    column.title = "Categorie";
    grid.setColumns({column});
    const int before = grid.horizontalHeader()->height();

    // Hidden, the columns and their title fonts change; the grid keeps its size, so showing it
    // brings no resize that would lay it out anyway.
    grid.hide();
    QFont big = grid.font();
    big.setPointSize(big.pointSize() + 12);
    column.titleFont = big;
    grid.setColumns({column, column});
    grid.show();
    const int titleHeight = QFontMetrics(big).height() + 4;
    ASSERT_GT(titleHeight, before);
    EXPECT_EQ(grid.horizontalHeader()->count(), 2);
    EXPECT_EQ(grid.horizontalHeader()->height(), titleHeight);
    EXPECT_EQ(grid.viewport()->geometry().top(), grid.horizontalHeader()->geometry().bottom() + 1);
}

} // namespace
