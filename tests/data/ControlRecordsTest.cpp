#include "data/ControlRecords.h"

#include "DataFixture.h"
#include "data/Totals.h"
#include "platform/errors/Errors.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using platform::db::Currency;
using platform::db::DataSetState;

// A control of a kind derived from a data edit: not one whose record the window commits.
class DerivedEdit : public platform::ui::DBEdit {
    Q_OBJECT
public:
    using DBEdit::DBEdit;
};

class ControlRecordsTest : public DataTest {
protected:
    // The window is built before the tables open, so Frm_Hoofd already names it when OpenForClient
    // runs. Showing and activating the form lets a later setFocus on one of its children take
    // effect. The reference is to the fixture's own window, whose widgets last until TearDown or
    // the next makeWindow.
    Window& openWindowFor(int client) {
        Window& window = makeWindow();
        openForClient(client);
        window.form->show();
        QApplication::setActiveWindow(window.form);
        return window;
    }
    // Counts stored rows through the host's connection, so a line still pending in the open table
    // is not included.
    long long lines(int client) {
        return count("SELECT COUNT(*) FROM Pga_Monumenten WHERE ID = " + std::to_string(client));
    }
};

TEST_F(ControlRecordsTest, PostActiveControlLeavesOtherControlsAlone) {
    host().addClient(1, "A", "N");
    host().addLine(1, "3", 10);
    Window& window = openWindowFor(1);
    QLabel label(window.form);
    QPushButton button(window.form);
    // Bound to the line table and a real field just as a plain edit would be, so only its class
    // can account for its being passed over.
    DerivedEdit derived(window.form);
    derived.setDataSource(&dm().DtSrc_Pga_Monumenten);
    derived.setDataField("OMSCHRIJVING");
    for (QWidget* control : {static_cast<QWidget*>(&label), static_cast<QWidget*>(&button),
                             static_cast<QWidget*>(&derived), static_cast<QWidget*>(nullptr)}) {
        // Raised again on each pass, so that a control which wrongly lowers the flag is caught and
        // cannot affect the next one. The null entry in the list runs the case of no focused
        // control.
        CallState.TotalsCurrent = true;
        std::string name = "unchanged";
        PostActiveControl(control, true, name);
        EXPECT_EQ(name, "unchanged");
        EXPECT_EQ(dm().Tbl_Pga_Monumenten.state(), DataSetState::Browse);
        EXPECT_TRUE(CallState.TotalsCurrent);
    }
}

TEST_F(ControlRecordsTest, PostActiveControlCommitsTheRecordBehindTheGridAndTheEdit) {
    host().addClient(1, "A", "N");
    host().addTotals(1);
    host().addShare(1, 10);
    host().addLine(1, "1", 75);
    // The trigger adds a row to Writes for each line updated, which exposes even a needless write
    // that leaves the same values behind.
    exec("CREATE TABLE Writes (N INTEGER);"
         "CREATE TRIGGER CountLineWrites AFTER UPDATE ON Pga_Monumenten "
         "BEGIN INSERT INTO Writes VALUES (1); END;");
    Window& window = openWindowFor(1);

    // A line nobody opened holds no change: it is not opened, posted or counted as a change.
    std::string name;
    PostActiveControl(window.grid, true, name);
    EXPECT_EQ(name, "Tbl_Pga_Monumenten");
    EXPECT_EQ(dm().Tbl_Pga_Monumenten.state(), DataSetState::Browse);
    // The test has not set this flag itself: it still stands from the opening, and posting an
    // untouched line must not lower it.
    EXPECT_TRUE(CallState.TotalsCurrent);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Writes"), 0);

    // Nor is a line opened for editing and left as it was.
    dm().Tbl_Pga_Monumenten.edit();
    PostActiveControl(window.grid, true, name);
    EXPECT_EQ(dm().Tbl_Pga_Monumenten.state(), DataSetState::Browse);
    EXPECT_TRUE(CallState.TotalsCurrent);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Writes"), 0);

    // Emptied so that the name left by the grid cannot pass for the one the share edit should
    // give.
    name.clear();
    dm().Tbl_Pga_MonumentenAlg.edit();
    dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER.setAsCurrency(Currency::fromWhole(35));
    PostActiveControl(window.shareEdit, true, name);
    EXPECT_EQ(name, "Tbl_Pga_MonumentenAlg");
    EXPECT_EQ(money("SELECT AANDEELPARTNER FROM Pga_MonumentenAlg WHERE ID = 1"), 35);

    // Without posting, the re-read ends the unchanged edit and writes nothing.
    name.clear();
    exec("UPDATE Pga_Monumenten SET OMSCHRIJVING = 'buiten om'");
    // The UPDATE just above has fired the trigger itself. Emptying Writes makes the count below
    // speak for PostActiveControl alone.
    exec("DELETE FROM Writes");
    dm().Tbl_Pga_Monumenten.edit();
    PostActiveControl(window.grid, false, name);
    EXPECT_EQ(name, "Tbl_Pga_Monumenten");
    EXPECT_EQ(dm().Tbl_Pga_Monumenten.state(), DataSetState::Browse);
    // This text was stored over the host's connection after the table was opened, so seeing it
    // here shows that the table holds the file's values again.
    EXPECT_EQ(dm().Tbl_Pga_MonumentenOMSCHRIJVING.asString(), "buiten om");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Writes"), 0);

    // Through the recalculation: a changed line is posted and the sums follow.
    dm().Tbl_Pga_Monumenten.edit();
    // The client's only line is in category 1 and goes from 75 to 80, so its sum must become 80.
    // This depends on the order: a sum formed before the post would still find 75 in the file.
    dm().Tbl_Pga_MonumentenBEDRAG.setAsCurrency(Currency::fromWhole(80));
    RecalcForActiveControl(window.grid);
    EXPECT_EQ(money("SELECT BEDRAG FROM Pga_Monumenten WHERE ID = 1"), 80);
    EXPECT_EQ(money("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 1"), 80);
    EXPECT_TRUE(CallState.TotalsCurrent);

    // The share edit's table is not the expense table: no recalculation.
    exec("UPDATE Tot_Pga SET MONUM_CAT1 = 1");
    dm().Tbl_Pga_MonumentenAlg.edit();
    dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER.setAsCurrency(Currency::fromWhole(30));
    // With the line at 80 and the stored sum at 1, a recalculation would show at once. Lowering
    // the flag rules out that the sum stays at 1 merely because it counts as current.
    CallState.TotalsCurrent = false;
    RecalcForActiveControl(window.shareEdit);
    EXPECT_EQ(money("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 1"), 1);
}

TEST_F(ControlRecordsTest, PostActiveControlOnAnEmptyExpenseTableStoresNoBlankLine) {
    host().addClient(1, "A", "N");
    host().addTotals(1);
    Window& window = openWindowFor(1);
    ASSERT_TRUE(dm().Tbl_Pga_Monumenten.isEmpty());

    // With no line to work on, the call must leave no trace: no stored row, no table left in
    // insert state and no message.
    RecalcForActiveControl(window.grid);
    EXPECT_EQ(lines(1), 0);
    EXPECT_EQ(dm().Tbl_Pga_Monumenten.state(), DataSetState::Browse);
    EXPECT_TRUE(dialogs.boxes.empty());

    // A new line that the user did fill in is stored as usual.
    dm().Tbl_Pga_Monumenten.append();
    // One filled field is enough for the line to be kept. The test sets no ID, yet lines(1)
    // selects on it, so the stored line must have received the client's number on the way.
    dm().Tbl_Pga_MonumentenCAT.setAsString("3");
    RecalcForActiveControl(window.grid);
    EXPECT_EQ(lines(1), 1);
}

TEST_F(ControlRecordsTest, PostActiveControlReportsAFailingPostAndKeepsTheName) {
    host().addClient(1, "A", "N");
    // The trigger refuses at the INSERT, so appending and filling the line succeed and the error
    // arises only when the line is posted.
    exec("CREATE TRIGGER refuse_line BEFORE INSERT ON Pga_Monumenten "
         "BEGIN SELECT RAISE(ABORT, 'regel geweigerd'); END");
    Window& window = openWindowFor(1);
    dm().Tbl_Pga_Monumenten.append();
    dm().Tbl_Pga_MonumentenCAT.setAsString("4");
    std::string name = "before";
    PostActiveControl(window.grid, true, name);
    // The name is handed back only after a successful post; a caller's earlier value survives a
    // failure. The error itself does not reach the caller as an exception but ends up in a message
    // box.
    EXPECT_EQ(name, "before");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "warning");
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith("Fout: \n"))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(dialogs.boxes[0].text.contains("regel geweigerd"));
    // Leaves no pending insert behind for TearDown, which closes the tables.
    dm().Tbl_Pga_Monumenten.cancel();
}

TEST_F(ControlRecordsTest, NoEmptyRecordDropsOnlyAPendingLineWithNothingShown) {
    host().addClient(1, "A", "N");
    host().addLine(1, "2", 80, "1", 3, "Dak");
    Window& window = openWindowFor(1);
    auto& table = dm().Tbl_Pga_Monumenten;

    // A new line left blank is discarded.
    table.append();
    NoEmptyRecord(window.grid);
    EXPECT_EQ(table.state(), DataSetState::Browse);
    // Only the seeded line is left, so the blank one was not stored.
    EXPECT_EQ(table.recordCount(), 1);

    // A new line with one field filled stays pending.
    table.append();
    dm().Tbl_Pga_MonumentenOMSCHRIJVING.setAsString("Kozijnen");
    NoEmptyRecord(window.grid);
    EXPECT_EQ(table.state(), DataSetState::Insert);
    table.cancel();

    // A stored line whose four shown fields were all cleared gets its values back.
    table.first();
    // For a stored line, dropping means cancelling the edit: the row itself stays and its old
    // values return, as the checks on OMSCHRIJVING and CAT show.
    table.edit();
    for (auto* field : {&dm().Tbl_Pga_MonumentenWONING, &dm().Tbl_Pga_MonumentenOMSCHRIJVING,
                        &dm().Tbl_Pga_MonumentenBEDRAG})
        field->clear();
    // CAT refuses to be emptied; take it away behind the validation's back.
    dm().Tbl_Pga_MonumentenCAT.onValidate = nullptr;
    // The handler stays off for the rest of this test only, since SetUp builds a new data module
    // for the next one.
    dm().Tbl_Pga_MonumentenCAT.clear();
    NoEmptyRecord(window.grid);
    EXPECT_EQ(table.state(), DataSetState::Browse);
    EXPECT_EQ(dm().Tbl_Pga_MonumentenOMSCHRIJVING.asString(), "Dak");
    EXPECT_EQ(dm().Tbl_Pga_MonumentenCAT.asString(), "2");

    // Anything but a grid is left alone.
    table.append();
    // The pending line is as blank as the one discarded at the start, so its survival depends on
    // the control passed in and not on its contents.
    NoEmptyRecord(window.shareEdit);
    NoEmptyRecord(nullptr);
    EXPECT_EQ(table.state(), DataSetState::Insert);
    table.cancel();
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ControlRecordsTest, CommitPendingLineStoresWhatTheOpenCellHolds) {
    host().addClient(1, "A", "N");
    host().addLine(1, "3", 10, "1", 4, "Dak");
    Window& window = openWindowFor(1);
    auto& table = dm().Tbl_Pga_Monumenten;
    window.grid->setFocus();

    // Typed but not yet left: the cell's text is written and the line stored.
    window.grid->setSelectedIndex(2);
    QTest::keyClicks(window.grid, "Goot");
    ASSERT_TRUE(table.editing());
    // Typing has already put the table into edit state, but the text is still in the open cell. It
    // has to be moved into the field before the post, or the row would keep 'Dak'.
    CommitPendingLine(window.grid);
    EXPECT_EQ(table.state(), DataSetState::Browse);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Pga_Monumenten WHERE OMSCHRIJVING = 'Goot'"), 1);

    // A new line that nothing was typed into is dropped, not stored.
    table.append();
    CommitPendingLine(window.grid);
    EXPECT_EQ(table.state(), DataSetState::Browse);
    EXPECT_EQ(lines(1), 1);

    // A refused line stays pending, for the user to put right.
    exec("CREATE TRIGGER refuse_line BEFORE UPDATE ON Pga_Monumenten "
         "BEGIN SELECT RAISE(ABORT, 'regel geweigerd'); END");
    window.grid->setSelectedIndex(2);
    QTest::keyClicks(window.grid, "x");
    // Unlike PostActiveControl, this function lets the refusal through to its caller, and no
    // message box appears. Catching it by hand allows the text to be checked as well as the throw.
    try {
        CommitPendingLine(window.grid);
        ADD_FAILURE() << "the refused line was taken";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("regel geweigerd"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(table.state(), DataSetState::Edit);
    table.cancel();

    // Closed tables and no grid: nothing to commit.
    closeTables();
    // The grid is still bound to its data source here, so a closed table has to be recognised as
    // having nothing to store.
    CommitPendingLine(window.grid);
    CommitPendingLine(nullptr);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ControlRecordsTest, RecoverInputErrorTreatsOnlyInputErrorsInPlace) {
    host().addClient(1, "A", "N");
    host().addShare(1, 10);
    host().addLine(1, "3", 10, "1", 4);
    Window& window = openWindowFor(1);

    const platform::EConvertError convert("'x' is not a valid integer value");
    const platform::EDBEditError mask("Invalid input value");
    // The engine's own error for text that a number field cannot take.
    std::optional<platform::EFieldConversionError> fieldText;
    dm().Tbl_Pga_Monumenten.edit();
    try {
        dm().Tbl_Pga_MonumentenWONING.setAsString("12x");
    } catch (const platform::EFieldConversionError& error) {
        // Copied because the caught object ends with its handler, while the cases below point to
        // it.
        fieldText = error;
    }
    dm().Tbl_Pga_Monumenten.cancel();
    // Has to stop the test here, since the case table dereferences the optional.
    ASSERT_TRUE(fieldText.has_value());
    const platform::EDatabaseError refusedPost(
        "Couldn't perform the edit because another user changed the record.");
    const platform::Exception own("Percentage kan niet groter dan 100 % zijn ");
    const platform::ERangeError range("Value out of range");

    struct Case {
        const char* focus; // "grid" or "edit"
        // A pointer keeps the exception's real class; a std::exception held by value would be
        // sliced, and the cases could no longer be told apart.
        const std::exception* error;
        bool handled;
    };
    // Conversion and mask errors are handled on both controls. A field conversion error is handled
    // on the grid but not on the edit, and a refused post, an own message or a range error is left
    // to the caller.
    const Case cases[] = {
        {"grid", &convert, true},      {"grid", &mask, true}, {"grid", &*fieldText, true},
        {"grid", &refusedPost, false}, {"grid", &own, false}, {"grid", &range, false},
        {"edit", &convert, true},      {"edit", &mask, true}, {"edit", &*fieldText, false},
        {"edit", &own, false},
    };
    for (const Case& c : cases) {
        const bool onGrid = std::string(c.focus) == "grid";
        auto& table = onGrid ? dm().Tbl_Pga_Monumenten : dm().Tbl_Pga_MonumentenAlg;
        auto& field =
            onGrid ? dm().Tbl_Pga_MonumentenWONING : dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER;
        QWidget* focus = onGrid ? static_cast<QWidget*>(window.grid) : window.shareEdit;
        focus->setFocus();
        // Lets pending focus events arrive before the form is asked which child has the focus.
        QApplication::processEvents();
        ASSERT_EQ(window.form->focusWidget(), focus);
        if (onGrid)
            window.grid->setSelectedIndex(1);
        table.edit();
        // The 4 makes the outcome visible: a handled error empties the field, an unhandled one
        // leaves it filled.
        field.setAsInteger(4);
        // Undoes the red of an earlier case. Without it, the edit's field conversion case, which
        // must not colour it, would still find the red left by the mask error before it.
        window.shareEdit->setColors(Qt::white, Qt::black);

        EXPECT_EQ(RecoverInputError(window.form, *c.error), c.handled)
            << c.focus << ": " << c.error->what();
        EXPECT_EQ(field.isNull(), c.handled) << c.focus << ": " << c.error->what();
        if (!onGrid) {
            EXPECT_EQ(window.shareEdit->backgroundColor() == QColor(Qt::red), c.handled);
        }
        table.cancel();
    }
}

TEST_F(ControlRecordsTest, RecoverInputErrorEmptiesTheFocusedCellEditor) {
    host().addClient(1, "A", "N");
    host().addLine(1, "3", 10, "1", 4);
    Window& window = openWindowFor(1);
    window.grid->setFocus();
    window.grid->setSelectedIndex(1);
    QTest::keyClicks(window.grid, "12");
    QLineEdit* editor = window.grid->inplaceEditor();
    ASSERT_NE(editor, nullptr);
    // The focus moves from the grid to the editor inside it, so the form now reports a different
    // widget than in the test above, where the grid itself had the focus.
    editor->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(window.form->focusWidget(), editor);

    // A database error about the text is the hook's to show while the editor has the focus.
    EXPECT_FALSE(RecoverInputError(
        window.form,
        platform::EFieldConversionError("'12x' is not a valid integer value for field 'WONING'")));
    EXPECT_FALSE(editor->text().isEmpty());

    // Comes after the unhandled error, because it empties the text that the check above needs to
    // find intact.
    EXPECT_TRUE(RecoverInputError(window.form, platform::EConvertError("bad")));
    EXPECT_TRUE(editor->text().isEmpty());
    EXPECT_EQ(window.grid->editorColor(), QColor(Qt::red));
    EXPECT_FALSE(RecoverInputError(window.form, platform::Exception("eigen melding")));
}

TEST_F(ControlRecordsTest, RecoverInputErrorWithoutFocusOrWindowIsNotHandled) {
    EXPECT_FALSE(RecoverInputError(nullptr, platform::EConvertError("x")));
    // A window without any child gives no focused control to treat, so even a conversion error is
    // passed back.
    platform::ui::Form lonely;
    EXPECT_FALSE(RecoverInputError(&lonely, platform::EConvertError("x")));
}

#include "ControlRecordsTest.moc"
