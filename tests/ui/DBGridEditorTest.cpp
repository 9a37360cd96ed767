// The in-place editor: opened by typing, written when the cell is left, undone by Escape.

#include "DBGridFixture.h"
#include "platform/ui/DBGrid.h"
#include "tests/support/QtPrinters.h"

#include <QLineEdit>
#include <gtest/gtest.h>

using platform::db::DataSetState;
using platform::ui::DBGrid;
using uitest::EmptyGridTest;
using uitest::GridTest;

namespace {

TEST_F(EmptyGridTest, TypingOnAnEmptyDatasetStartsANewLine) {
    type("3");
    EXPECT_EQ(state(), "insert");
    ASSERT_NE(grid().inplaceEditor(), nullptr);
    EXPECT_EQ(grid().inplaceEditor()->text(), "3");
    key(Qt::Key_Return);
    EXPECT_EQ(data.field("CAT").asString(), "3");
}

TEST_F(GridTest, TypingOpensTheEditorAndEnterWritesTheField) {
    select(0, 2);
    type("Dakgoot");
    QLineEdit* editor = grid().inplaceEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->parentWidget(), grid().viewport());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->text(), "Dakgoot"); // the first character replaced the old text
    EXPECT_EQ(state(), "edit");
    EXPECT_EQ(data.field("OMSCHRIJVING").asString(), "Dak"); // not written yet
    EXPECT_EQ(editor->geometry().topLeft(), grid().visualRect(model().index(0, 2)).topLeft());

    key(Qt::Key_Return);
    EXPECT_EQ(data.field("OMSCHRIJVING").asString(), "Dakgoot");
    EXPECT_FALSE(grid().editorMode());
    EXPECT_EQ(state(), "edit");

    // Typing again and posting from code: the data link hands the editor's text over first.
    type("Goot");
    data.table->post();
    EXPECT_EQ(data.stored(1, "OMSCHRIJVING"), "Goot");
    EXPECT_EQ(cell(0, 2), "Goot");
}

TEST_F(GridTest, LeavingTheCellWritesAndAFailedWriteStaysInTheCell) {
    select(0, 1);
    type("7");
    key(Qt::Key_Tab);
    EXPECT_EQ(data.field("WONING").asInteger(), 7);
    EXPECT_EQ(grid().selectedIndex(), 2);

    key(Qt::Key_Backtab, Qt::ShiftModifier); // the editor moves along, its text selected
    type("-");
    key(Qt::Key_Tab);
    ASSERT_EQ(recording.errors.size(), 1u);
    EXPECT_NE(recording.errors[0].find("WONING"), std::string::npos);
    EXPECT_EQ(grid().selectedIndex(), 1);
    EXPECT_EQ(grid().inplaceEditor()->text(), "-");
    EXPECT_EQ(data.field("WONING").asInteger(), 7);
}

TEST_F(GridTest, EscapeUndoesTheTextThenCancelsTheRecord) {
    select(0, 2);
    type("Anders");
    key(Qt::Key_Escape);
    EXPECT_FALSE(grid().editorMode());
    EXPECT_EQ(state(), "edit");
    EXPECT_EQ(cell(0, 2), "Dak");
    key(Qt::Key_F2);
    EXPECT_EQ(grid().inplaceEditor()->text(), "Dak");
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
    EXPECT_EQ(state(), "browse");
    EXPECT_EQ(data.stored(1, "OMSCHRIJVING"), "Dak");
}

} // namespace
