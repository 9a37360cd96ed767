// The grid's link to its dataset: the model follows every change of the rows and the state.

#include "DBGridFixture.h"
#include "platform/ui/DBGrid.h"
#include "tests/support/QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <gtest/gtest.h>

using platform::db::DataSetState;
using platform::ui::DBGrid;
using uitest::EmptyGridTest;
using uitest::GridTest;

namespace {

TEST_F(GridTest, ModelIsConsistentThroughEditsAndShowsTextsAndTitles) {
    QAbstractItemModelTester tester(&model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model().rowCount(), 3);
    EXPECT_EQ(model().columnCount(), 4);
    EXPECT_EQ(cell(1, 2), "Goot");
    EXPECT_EQ(cell(2, 3), "1,250");
    EXPECT_EQ(model().headerData(3, Qt::Horizontal).toString(), "BEDRAG");
    EXPECT_EQ(model().headerData(3, Qt::Horizontal, Qt::UserRole).toString(), "BEDRAG");
    EXPECT_EQ(model().data(model().index(0, 3), Qt::TextAlignmentRole).toInt() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(grid().horizontalHeader()->sectionSize(2), 200);
    EXPECT_EQ(grid().defaultRowHeight(), QFontMetrics(grid().font()).height() + 4);

    // Row counts change through append, post, delete and close: the tester checks each step.
    data.table->append();
    EXPECT_EQ(model().rowCount(), 4);
    data.field("CAT").setText("4");
    data.table->post();
    EXPECT_EQ(model().rowCount(), 4);
    EXPECT_EQ(cell(3, 0), "4");
    data.table->first();
    data.table->deleteRecord();
    EXPECT_EQ(model().rowCount(), 3);
    EXPECT_EQ(cell(0, 2), "Goot");
    data.table->close();
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(state(), "inactive");
}

TEST_F(EmptyGridTest, EmptyDatasetShowsOneBlankRowAndClosedOneNone) {
    EXPECT_EQ(model().rowCount(), 1);
    EXPECT_EQ(cell(0, 2), "");
    EXPECT_EQ(currentRow(), 0);
    data.table->close();
    EXPECT_EQ(model().rowCount(), 0);
    // A closed dataset takes keys without doing anything.
    type("12");
    key(Qt::Key_Down);
    key(Qt::Key_Tab);
    EXPECT_EQ(grid().inplaceEditor(), nullptr);
    EXPECT_EQ(state(), "inactive");
    EXPECT_TRUE(recording.errors.empty());
}

} // namespace
