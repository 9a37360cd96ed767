#include "platform/ui/DBGrid.h"

#include "DBGridFixture.h"
#include "platform/db/FormatSettings.h"
#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

using platform::db::DataSetState;
using platform::ui::DBGrid;

namespace {

const char* const ThreeLines =
    "(1, 1, '1', 1, 'Dak', 100), (2, 1, '2', 2, 'Goot', -250), (3, 1, '3', 1, 'Verf', 1250)";

std::vector<DBGrid::Column> expenseColumns() {
    std::vector<DBGrid::Column> columns(4);
    columns[0].fieldName = "CAT";
    columns[1].fieldName = "WONING";
    columns[2].fieldName = "OMSCHRIJVING";
    columns[2].width = 200;
    columns[3].fieldName = "BEDRAG";
    columns[3].alignment = Qt::AlignRight;
    columns[3].titleAlignment = Qt::AlignRight;
    return columns;
}

class GridTest : public ::testing::Test {
protected:
    explicit GridTest(const std::string& rows = ThreeLines)
        : data(rows) {
        grid().setColumns(expenseColumns());
        grid().setDataSource(data.source.get());
        ui.show();
        grid().setFocus();
        QApplication::processEvents();
    }

    DBGrid& grid() { return *ui.control; }
    QAbstractItemModel& model() { return *grid().model(); }
    QString cell(int row, int column) {
        return model().data(model().index(row, column)).toString();
    }
    QString state() { return grid().property("dataSetState").toString(); }
    int currentRow() { return grid().currentIndex().row(); }
    void select(int row, int column) {
        data.table->moveToRow(row);
        grid().setSelectedIndex(column);
    }
    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        uitest::Window<DBGrid>::key(k, m);
    }
    static void type(const QString& text) { uitest::Window<DBGrid>::type(text); }

    testsupport::Recording recording;
    uitest::LinesTable data;
    uitest::Window<DBGrid> ui;
};

class EmptyGridTest : public GridTest {
protected:
    EmptyGridTest()
        : GridTest("") {}
};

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

struct CharCase {
    int column;
    char character;
    bool typed;
};

TEST_F(GridTest, FieldCharacterCheckBeepsForRefusedPrintableCharacters) {
    const char decimal = platform::db::formatSettings().decimalSeparator;
    const std::vector<CharCase> cases = {
        {1, '5', true},      {1, '-', true},     {1, '+', true}, {1, 'a', false},
        {1, decimal, false}, {3, decimal, true}, {3, 'e', true}, {3, '7', true},
        {3, 'x', false},     {2, 'x', true},     {2, '%', true},
    };
    for (const CharCase& c : cases) {
        SCOPED_TRACE(std::string("column ") + std::to_string(c.column) + " '" + c.character + "'");
        data.table->cancel();
        select(1, c.column);
        const int beeps = recording.beeps;
        type(QString(QChar(c.character)));
        EXPECT_EQ(recording.beeps, beeps + (c.typed ? 0 : 1));
        EXPECT_EQ(grid().editorMode(), c.typed);
        if (c.typed) {
            EXPECT_EQ(grid().inplaceEditor()->text(), QString(QChar(c.character)));
        }
        key(Qt::Key_Escape);
    }
}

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
    EXPECT_EQ(downs, (std::vector<int>{Qt::Key_A, Qt::Key_4, Qt::Key_Backspace}));
    EXPECT_EQ(grid().inplaceEditor()->text(), "");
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

TEST_F(GridTest, DownPastTheLastLineAppendsAndUpDropsItUntouched) {
    data.table->last();
    key(Qt::Key_Down);
    EXPECT_EQ(state(), "insert");
    EXPECT_EQ(model().rowCount(), 4);
    EXPECT_EQ(currentRow(), 3);
    key(Qt::Key_Down); // an untouched new line is not posted to make another one
    EXPECT_EQ(model().rowCount(), 4);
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
    select(0, 3);
    key(Qt::Key_Tab);
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(grid().selectedIndex(), 0);
    EXPECT_EQ(grid().currentIndex().column(), 0);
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
    ui.other->setFocus();
    EXPECT_EQ(exits, 2);
    EXPECT_EQ(model().rowCount(), 4);
    EXPECT_EQ(data.field("CAT").asString(), "1"); // written on leaving; the line stays pending
    EXPECT_EQ(state(), "insert");
}

TEST_F(GridTest, ColoursThroughTheModelAreWhatTheHandlerPaints) {
    const QColor line(0x00, 0x72, 0xA8);
    const QColor current(0x00, 0x51, 0x77);
    grid().onDrawColumnCell = [&](const QRect& rect, int column, DBGrid::Column& col,
                                  const DBGrid::DrawState& s, DBGrid::CellCanvas& canvas) {
        if (s.currentRow) {
            canvas.brush = line;
            canvas.font = Qt::white;
        }
        if (s.currentCell && s.focused)
            canvas.brush = current;
        if (col.fieldName == "BEDRAG" && s.row >= 0) {
            const platform::db::Value v = data.table->valueAt(s.row, data.field("BEDRAG"));
            const auto* amount = std::get_if<platform::db::Currency>(&v);
            if (amount != nullptr && *amount < platform::db::Currency())
                canvas.font = Qt::red;
        }
        grid().defaultDrawColumnCell(rect, column, col, s, canvas);
    };
    select(1, 0);
    auto colour = [&](int row, int column, int role) {
        return model().data(model().index(row, column), role).value<QBrush>().color();
    };
    EXPECT_EQ(colour(0, 0, Qt::BackgroundRole), QColor(Qt::white));
    EXPECT_EQ(colour(1, 1, Qt::BackgroundRole), line);
    EXPECT_EQ(colour(1, 1, Qt::ForegroundRole), QColor(Qt::white));
    EXPECT_EQ(colour(1, 0, Qt::BackgroundRole), current);
    EXPECT_EQ(colour(1, 3, Qt::ForegroundRole), QColor(Qt::red));
    EXPECT_EQ(colour(2, 3, Qt::ForegroundRole), QColor(Qt::black));

    // The painted pixels carry the same colours.
    const QImage image = grid().viewport()->grab().toImage();
    const QPoint corner = grid().visualRect(model().index(1, 1)).topLeft() + QPoint(1, 1);
    EXPECT_EQ(image.pixelColor(corner * image.devicePixelRatio()), line);
    const QPoint other = grid().visualRect(model().index(2, 1)).topLeft() + QPoint(1, 1);
    EXPECT_EQ(image.pixelColor(other * image.devicePixelRatio()), QColor(Qt::white));
}

TEST_F(GridTest, CtrlDeleteDeletesAfterConfirmation) {
    select(1, 0);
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

} // namespace
