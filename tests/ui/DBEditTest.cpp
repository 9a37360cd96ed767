/*
 * Drives one data-bound edit over a single stored row and checks both ends: the text on screen and
 * the value in the record. Typing puts the dataset in edit state, leaving the edit writes the text
 * into the record, and a post stores it. Each test starts with the focus on the other edit, so it
 * must call focusEdit() before typing, as keys go to the focused widget.
 */
#include "platform/ui/DBEdit.h"

#include "DBGridFixture.h"
#include "platform/ui/DBGrid.h"
#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"

#include <QTest>
#include <gtest/gtest.h>

using platform::ui::DBEdit;

namespace {

class EditTest : public ::testing::Test {
protected:
    EditTest()
        : data("(1, 1, '1', 3, 'Dak', 1250)") {
        // The source comes before the field name, and BEDRAG is the field a test works on unless
        // it sets another.
        edit().setDataSource(data.source.get());
        edit().setDataField("BEDRAG");
        ui.show();
        ui.other->setFocus();
        QApplication::processEvents();
    }

    DBEdit& edit() { return *ui.control; }
    QString state() { return QString::fromLatin1(platform::db::toString(data.table->state())); }
    bool editing() { return data.table->state() == platform::db::DataSetState::Edit; }
    static void key(Qt::Key k) { uitest::Window<DBEdit>::key(k); }
    static void type(const QString& text) { uitest::Window<DBEdit>::type(text); }
    void focusEdit() {
        edit().setFocus();
        QApplication::processEvents();
    }

    // Members go in reverse order, so the edit is destroyed before the data it shows, and the
    // recording outlasts both.
    testsupport::Recording recording;
    uitest::LinesTable data;
    uitest::Window<DBEdit> ui;
};

TEST_F(EditTest, ShowsDisplayTextUnfocusedEditTextFocusedAndWritesOnFocusOut) {
    int enters = 0;
    int exits = 0;
    edit().onEnter = [&] {
        ++enters;
    };
    edit().onExit = [&] {
        ++exits;
    };
    // The fixture's display format "#,0" turns 1250 into "1,250"; its edit format "#" gives the
    // plain "1250" seen after focusing.
    EXPECT_EQ(edit().text(), "1,250");
    focusEdit();
    EXPECT_EQ(edit().text(), "1250");
    EXPECT_EQ(enters, 1);
    EXPECT_FALSE(editing());

    edit().selectAll();
    type("99");
    EXPECT_TRUE(editing()); // typing opened the record for editing
    // The typed text is still in the edit alone; the record keeps its old value until the focus
    // leaves.
    EXPECT_EQ(data.field("BEDRAG").asInteger(), 1250);
    ui.other->setFocus();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(data.field("BEDRAG").displayText(), "99");
    EXPECT_EQ(edit().text(), "99");
    EXPECT_TRUE(editing()); // written into the record, not posted

    // Before a post the edit hands over what it holds, also while focused.
    focusEdit();
    // Puts the cursor at the end with nothing selected, so the 5 is added to "99" instead of
    // replacing it.
    edit().end(false);
    type("5");
    data.table->post();
    EXPECT_EQ(data.stored(1, "BEDRAG"), "995.0");
}

TEST_F(EditTest, AnInvalidNumberGoesToTheErrorHookAndTheTextStays) {
    edit().setDataField("WONING");
    int exits = 0;
    edit().onExit = [&] {
        ++exits;
    };
    focusEdit();
    edit().selectAll();
    // A lone minus passes the check on each character, as it can begin a number, but it cannot be
    // converted when the edit is left.
    type("-");
    ui.other->setFocus();
    // Gives the event loop time to run before the focus is looked at.
    QTest::qWait(10);
    ASSERT_EQ(recording.errors.size(), 1u);
    EXPECT_NE(recording.errors[0].find("WONING"), std::string::npos);
    EXPECT_EQ(edit().text(), "-");
    EXPECT_EQ(QApplication::focusWidget(), &edit());
    // The exit handler does not run, because the failed write keeps the user in the edit.
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(data.field("WONING").asInteger(), 3);
}

TEST_F(EditTest, KeyPressFilterFieldCheckAndEscape) {
    focusEdit();
    edit().end(false);
    edit().onKeyPress = [](QChar& c) {
        // A handler drops a key by setting it to the null character. That happens before the
        // field's check, so a dropped key neither beeps nor opens the record.
        if (c == u'x')
            c = QChar();
    };
    type("x");
    EXPECT_EQ(recording.beeps, 0);
    EXPECT_FALSE(editing());
    type("a"); // not a number character: the field's check refuses it
    EXPECT_EQ(recording.beeps, 1);
    EXPECT_EQ(edit().text(), "1250");
    type("7");
    EXPECT_EQ(edit().text(), "12507");
    key(Qt::Key_Escape);
    EXPECT_EQ(edit().text(), "1250");

    // A handler that drops Escape keeps the typed text.
    edit().onKeyPress = [](QChar& c) {
        // 0x1B is the character of the Escape key, which passes through the same handler as typed
        // text.
        if (c == QChar(0x1B))
            c = QChar();
    };
    edit().end(false);
    type("1");
    key(Qt::Key_Escape);
    EXPECT_EQ(edit().text(), "12501");
}

TEST_F(EditTest, AnEmptiedTextClearsTheFieldToNull) {
    edit().setDataField("OMSCHRIJVING");
    focusEdit();
    edit().selectAll();
    key(Qt::Key_Backspace);
    ui.other->setFocus();
    // The field becomes null, which is not the same as holding an empty string.
    EXPECT_TRUE(data.field("OMSCHRIJVING").isNull());
}

TEST_F(EditTest, AReadOnlyEditShowsButNeverEdits) {
    edit().setReadOnly(true);
    focusEdit();
    type("5");
    key(Qt::Key_Backspace);
    key(Qt::Key_Delete);
    EXPECT_FALSE(editing());
    EXPECT_EQ(edit().text(), "1250");
}

TEST_F(EditTest, ShowTextHoldsUntilTheFieldChanges) {
    edit().showText("0");
    EXPECT_EQ(edit().text(), "0");
    EXPECT_EQ(data.field("BEDRAG").asInteger(), 1250);
    // The record must be in edit state before a field can be set; the change then replaces the "0"
    // that was only shown.
    data.table->edit();
    data.field("BEDRAG").setText("30");
    EXPECT_EQ(edit().text(), "30");
}

TEST_F(EditTest, ColoursAndTheThreeKindsOfDataControl) {
    edit().setColors(QColor(0x00, 0x80, 0xC0), Qt::white);
    EXPECT_EQ(edit().property("backgroundColor").value<QColor>(), QColor(0x00, 0x80, 0xC0));
    EXPECT_EQ(edit().property("textColor").value<QColor>(), QColor(Qt::white));

    // The box and the grid are local, so they are gone before the fixture's source they point at.
    platform::ui::DBLookupComboBox box;
    box.setDataSource(data.source.get());
    box.setDataField("OMSCHRIJVING");
    EXPECT_EQ(box.currentText(), "Dak");
    platform::ui::DBGrid grid;
    grid.setDataSource(data.source.get());
    EXPECT_EQ(edit().dataSet(), data.table.get());
    EXPECT_EQ(box.dataSet(), data.table.get());
    EXPECT_EQ(grid.dataSet(), data.table.get());
}

} // namespace
