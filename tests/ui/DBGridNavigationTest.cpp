// The grid's moves: keys, clicks and the focus entering and leaving.

#include "platform/ui/DBGridNavigation.h"

#include "DBGridFixture.h"
#include "platform/db/FormatSettings.h"
#include "platform/ui/DBGrid.h"
#include "tests/support/QtPrinters.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using platform::db::DataSetState;
using platform::ui::DBGrid;
using uitest::EmptyGridTest;
using uitest::GridTest;

namespace {

// What each key means, as the classic grid has it: in the grid and in its editor, with the
// grid's own tabbing on and off.
TEST(GridKeyTest, KeysMeanWhatTheClassicGridMakesOfThem) {
    using platform::ui::grid::classifyKey;
    using platform::ui::grid::GridKey;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // One row of the table: a key press as classifyKey receives it and the meaning it must get.
    // The arguments carry the whole situation, so the test needs no grid or editor.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool inEditor, tabs, pasteOrCut;
        char16_t character;
        GridKey expected;
    };
    // The key outranks the character that comes with it: Tab with u'\t' is NextCell and Enter with
    // u'\r' is Enter, not Character. Backspace with u'\b' in the editor does count as Character,
    // while Ctrl+C with 0x03 is Pass, so carrying a control character does not by itself make a
    // key a typed one.
    const Case cases[] = {
        {Qt::Key_Up, none, true, true, false, 0, GridKey::RecordUp},
        {Qt::Key_Down, shift, false, true, false, 0, GridKey::RecordDown},
        {Qt::Key_PageDown, none, true, true, false, 0, GridKey::PageDown},
        {Qt::Key_Tab, none, true, true, false, u'\t', GridKey::NextCell},
        {Qt::Key_Tab, shift, false, true, false, 0, GridKey::PreviousCell},
        {Qt::Key_Tab, none, false, false, false, u'\t', GridKey::LeaveByTab},
        {Qt::Key_Tab, Qt::AltModifier, false, true, false, 0, GridKey::Pass},
        // Left, Right, Home and End move the caret in the editor, the cell outside it.
        {Qt::Key_Left, none, false, true, false, 0, GridKey::ColumnLeft},
        {Qt::Key_Left, none, true, true, false, 0, GridKey::Pass},
        {Qt::Key_End, none, false, true, false, 0, GridKey::LastColumn},
        {Qt::Key_End, ctrl, false, true, false, 0, GridKey::LastRecord},
        {Qt::Key_Home, ctrl, true, true, false, 0, GridKey::Pass},
        {Qt::Key_Escape, none, true, true, false, 0x1b, GridKey::Escape},
        {Qt::Key_Enter, none, false, true, false, u'\r', GridKey::Enter},
        {Qt::Key_F2, none, false, true, false, 0, GridKey::ToggleEditor},
        // Ctrl+Delete deletes the record; a plain Delete edits the text, outside the editor it
        // is not the grid's (the window has its own Delete).
        {Qt::Key_Delete, ctrl, true, true, false, 0, GridKey::DeleteRecord},
        {Qt::Key_Delete, none, true, true, false, 0x7f, GridKey::EditorChange},
        {Qt::Key_Delete, none, false, true, false, 0x7f, GridKey::Pass},
        {Qt::Key_V, ctrl, true, true, true, 0x16, GridKey::EditorChange},
        {Qt::Key_V, ctrl, false, true, true, 0x16, GridKey::Pass},
        {Qt::Key_A, none, false, true, false, u'a', GridKey::Character},
        {Qt::Key_Backspace, none, true, true, false, u'\b', GridKey::Character},
        {Qt::Key_F5, none, false, true, false, 0, GridKey::Pass},
        {Qt::Key_C, ctrl, false, true, false, 0x03, GridKey::Pass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers.toInt()).toString().toStdString() +
                     (c.inEditor ? " in the editor" : " in the grid") +
                     (c.tabs ? "" : ", no tabbing"));
        EXPECT_EQ(
            classifyKey(c.key, c.modifiers, c.inEditor, c.tabs, c.pasteOrCut, QChar(c.character)),
            c.expected);
    }
}

struct CharCase {
    int column;
    char character;
    bool typed;
};

// The column decides what may be typed: column 1 takes digits and signs but no decimal separator,
// column 3 takes the separator and an e as well, and column 2 takes text such as x and %.
TEST_F(GridTest, FieldCharacterCheckBeepsForRefusedPrintableCharacters) {
    const char decimal = platform::db::formatSettings().decimalSeparator;
    const std::vector<CharCase> cases = {
        {1, '5', true},      {1, '-', true},     {1, '+', true}, {1, 'a', false},
        {1, decimal, false}, {3, decimal, true}, {3, 'e', true}, {3, '7', true},
        {3, 'x', false},     {2, 'x', true},     {2, '%', true},
    };
    for (const CharCase& c : cases) {
        SCOPED_TRACE(std::string("column ") + std::to_string(c.column) + " '" + c.character + "'");
        // Drops what the preceding case left pending, so that the cases do not build on each
        // other.
        data.table->cancel();
        select(1, c.column);
        // The recorder's count runs on over the cases, so each one compares with the count just
        // before its key: a refused character adds exactly 1, an accepted one 0.
        const int beeps = recording.beeps;
        type(QString(QChar(c.character)));
        EXPECT_EQ(recording.beeps, beeps + (c.typed ? 0 : 1));
        EXPECT_EQ(grid().editorMode(), c.typed);
        if (c.typed) {
            // Typing replaces the cell's text instead of adding to it: after '5' the editor holds
            // just "5".
            EXPECT_EQ(grid().inplaceEditor()->text(), QString(QChar(c.character)));
        }
        key(Qt::Key_Escape);
    }
}

// Column 1 refuses an 'a' with a beep, as the character check above shows. No beep here means that
// onKeyPress gets the character before the field does, and that a null QChar ends the key press
// there.
TEST_F(GridTest, OnKeyPressRunsFirstAndAZeroDropsTheCharacterSilently) {
    std::vector<int> downs;
    grid().onKeyDown = [&](int k, Qt::KeyboardModifiers) {
        downs.push_back(k);
    };
    grid().onKeyPress = [](QChar& c) {
        if (c == u'a')
            c = QChar();
    };
    select(0, 1);
    type("a");
    EXPECT_EQ(recording.beeps, 0);
    EXPECT_EQ(state(), "browse");
    EXPECT_EQ(grid().inplaceEditor(), nullptr);
    type("4");
    key(Qt::Key_Backspace); // typed in the editor: the grid's handlers see it too
    // Key_A is listed although its character was dropped: onKeyPress takes away the character, not
    // the key down.
    EXPECT_EQ(downs, (std::vector<int>{Qt::Key_A, Qt::Key_4, Qt::Key_Backspace}));
    EXPECT_EQ(grid().inplaceEditor()->text(), "");
}

// The three records fill rows 0 to 2, so Down on the last one adds row 3, which counts in the
// model before it is posted.
TEST_F(GridTest, DownPastTheLastLineAppendsAndUpDropsItUntouched) {
    data.table->last();
    key(Qt::Key_Down);
    EXPECT_EQ(state(), "insert");
    EXPECT_EQ(model().rowCount(), 4);
    EXPECT_EQ(currentRow(), 3);
    key(Qt::Key_Down); // an untouched new line is not posted to make another one
    EXPECT_EQ(model().rowCount(), 4);
    // Nothing was typed, so moving up cancels the insert: the row disappears and the cursor is
    // back on row 2, the last record.
    key(Qt::Key_Up);
    EXPECT_EQ(state(), "browse");
    EXPECT_EQ(model().rowCount(), 3);
    EXPECT_EQ(currentRow(), 2);

    // A new line with something typed in it is posted by moving up.
    key(Qt::Key_Down);
    grid().setSelectedIndex(0);
    type("2");
    key(Qt::Key_Up);
    EXPECT_EQ(state(), "browse");
    EXPECT_EQ(model().rowCount(), 4);
    EXPECT_EQ(cell(3, 0), "2");
    EXPECT_EQ(currentRow(), 2);
}

TEST_F(GridTest, TabAndShiftTabContinueOnTheNextAndPreviousLine) {
    // Column 3 is the last of four, so Tab has to wrap to column 0 of the next row, and Shift+Tab
    // from there back to column 3.
    select(0, 3);
    key(Qt::Key_Tab);
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(grid().selectedIndex(), 0);
    EXPECT_EQ(grid().currentIndex().column(), 0);
    // Qt usually reports Shift+Tab as Key_Backtab instead of Key_Tab.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(grid().selectedIndex(), 3);
    // The editor moves along with the text of the new cell.
    key(Qt::Key_F2);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid().selectedIndex(), 2);
    EXPECT_TRUE(grid().editorMode());
    EXPECT_EQ(grid().inplaceEditor()->text(), "Dak");
}

TEST_F(GridTest, ClickingAnotherRowPostsTheModifiedLine) {
    select(0, 2);
    type("Schilder");
    const QPoint target = grid().visualRect(model().index(2, 1)).center();
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, target);
    EXPECT_EQ(state(), "browse");
    // Records are asked for by number, counted from 1: grid row 0 is record 1.
    EXPECT_EQ(data.stored(1, "OMSCHRIJVING"), "Schilder");
    EXPECT_EQ(currentRow(), 2);
    EXPECT_EQ(grid().selectedIndex(), 1);
    EXPECT_FALSE(grid().editorMode());
}

TEST_F(GridTest, LeavingTheGridDropsAnUntouchedNewLineAndPostsNothingElse) {
    int enters = 0;
    int exits = 0;
    grid().onEnter = [&] {
        ++enters;
    };
    grid().onExit = [&] {
        ++exits;
    };
    data.table->last();
    key(Qt::Key_Down);
    ASSERT_EQ(state(), "insert");
    ui.other->setFocus();
    EXPECT_EQ(state(), "browse");
    EXPECT_EQ(model().rowCount(), 3);
    EXPECT_EQ(exits, 1);

    grid().setFocus();
    EXPECT_EQ(enters, 1);
    key(Qt::Key_Down);
    grid().setSelectedIndex(0);
    type("1"); // the focus moves into the editor: still inside the grid
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    // Leaving from the editor counts as one exit of the grid, so the count goes from 1 to 2. The
    // typed line is neither dropped nor posted: its row stays and the state is still insert.
    ui.other->setFocus();
    EXPECT_EQ(exits, 2);
    EXPECT_EQ(model().rowCount(), 4);
    EXPECT_EQ(data.field("CAT").asString(), "1"); // written on leaving; the line stays pending
    EXPECT_EQ(state(), "insert");
}

TEST_F(GridTest, CtrlDeleteDeletesAfterConfirmation) {
    select(1, 0);
    // The answer is set before the key, since the box is asked and answered within the key press.
    recording.answer = platform::ui::MsgButton::Cancel;
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(recording.boxes.size(), 1u);
    EXPECT_EQ(recording.boxes[0].kind, "confirmation");
    EXPECT_EQ(recording.boxes[0].text, "Record verwijderen?");
    EXPECT_EQ(recording.boxes[0].buttons, (QStringList{"OK", "Cancel"}));
    EXPECT_EQ(model().rowCount(), 3);
    recording.answer = platform::ui::MsgButton::OK;
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(model().rowCount(), 2);
    EXPECT_EQ(data.stored(2, "NR"), "<none>");
}

} // namespace
