// The in-place editor: opened by typing, written when the cell is left, undone by Escape; it
// takes as many characters as the field is wide and keeps its text through a relayout.

#include "DBGridFixture.h"
#include "platform/ui/DBGrid.h"
#include "tests/support/QtPrinters.h"

#include <QFont>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using platform::db::DataSetState;
using platform::ui::DBGrid;
using uitest::EmptyGridTest;
using uitest::GridTest;

namespace {

// Key presses that each type one character, as a keyboard sends them: a character outside the
// basic plane comes as one press whose text is its surrogate pair.
void typeCharacters(const QString& text) {
    for (const uint code : text.toUcs4()) {
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown,
                            QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1),
                            Qt::NoModifier);
    }
}

QString repeated(const QString& character, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += character;
    return text;
}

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

// OMSCHRIJVING is 70 characters wide, whatever their encoding: a 71st is refused with a beep,
// and characters outside the basic plane are stored whole.
TEST_F(GridTest, TheEditorTakesAsManyCharactersAsTheFieldIsWide) {
    const QString house = QString::fromUcs4(U"\U0001F3E0");
    struct Case {
        const char* name;
        QString typed;
        QString kept;
    };
    const std::vector<Case> cases = {
        {"letters with accents", repeated(QStringLiteral("\u00E9"), 71),
         repeated(QStringLiteral("\u00E9"), 70)},
        {"outside the basic plane", repeated(house, 71), repeated(house, 70)},
        {"mixed, the pair last", repeated(QStringLiteral("a"), 69) + house + QStringLiteral("b"),
         repeated(QStringLiteral("a"), 69) + house},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording.beeps = 0;
        select(0, 2);
        typeCharacters(c.typed);
        ASSERT_NE(grid().inplaceEditor(), nullptr);
        EXPECT_EQ(grid().inplaceEditor()->text(), c.kept);
        EXPECT_EQ(recording.beeps, 1);
        key(Qt::Key_Return);
        data.table->post();
        EXPECT_EQ(QString::fromStdString(data.stored(1, "OMSCHRIJVING")), c.kept);
        EXPECT_TRUE(recording.errors.empty());
    }

    // A full cell's text is selected when the editor opens: the first key replaces it. Backspace
    // makes room again.
    select(0, 2);
    typeCharacters(QStringLiteral("X"));
    EXPECT_EQ(grid().inplaceEditor()->text(), QStringLiteral("X"));
    EXPECT_EQ(recording.beeps, 1);
}

// Scaling the fonts while a cell is being edited restyles the editor and leaves its text, which
// is then stored as typed.
TEST_F(GridTest, ARelayoutKeepsWhatIsBeingTyped) {
    select(0, 3);
    type("12");
    QLineEdit* editor = grid().inplaceEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->text(), "12");

    QFont larger = grid().font();
    larger.setPointSize(larger.pointSize() + 6);
    grid().setFont(larger); // a font change of the grid relays it out
    for (int i = 0; i < grid().columnCount(); ++i)
        grid().column(i).font = larger;
    grid().refreshLayout(); // as the resizer does after scaling the column fonts
    EXPECT_EQ(editor->text(), "12");
    EXPECT_EQ(editor->font().pointSize(), larger.pointSize());
    EXPECT_TRUE(grid().editorMode());

    type("3");
    key(Qt::Key_Return);
    data.table->post();
    EXPECT_EQ(data.stored(1, "BEDRAG"), "123.0");
}

} // namespace
