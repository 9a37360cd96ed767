/*
 * Builds what the data control tests share: a database file with one table, a window with the
 * control under test, and a grid fixture that joins them. The table is written with plain SQLite
 * and then opened through the library's session, table and data source; stored() reads it back
 * over a separate SQLite connection, so a test can tell what was saved from what the dataset still
 * holds. Input goes to the focused widget, so a window must be shown and active before keys are
 * sent.
 */
#pragma once

#include "platform/db/DataSource.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/ui/DBGrid.h"
#include "tests/support/DialogScript.h"
#include "tests/support/TempDir.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace uitest {

// A temporary alias "T" with one expense-line table, opened as a dataset with a data source.
// Rows are given as SQL value lists: "(1, 1, '1', 1, 'Dak', 100)" (NR, ID, CAT, WONING,
// OMSCHRIJVING, BEDRAG).
class LinesTable {
public:
    explicit LinesTable(const std::string& rows = {}) {
        // Runs before the session exists, so the library finds a finished table. With no rows
        // given, just the CREATE TABLE is run.
        exec("CREATE TABLE Lines (NR AUTOINC INT, ID LONG INT, CAT ALPHA CHAR(1), WONING LONG INT,"
             " OMSCHRIJVING ALPHA CHAR(70), BEDRAG MONEY REAL, PRIMARY KEY (NR));" +
             (rows.empty() ? std::string()
                           : "INSERT INTO Lines (NR, ID, CAT, WONING, OMSCHRIJVING, BEDRAG) "
                             "VALUES " +
                                 rows + ";"));
        session_ = std::make_unique<platform::db::Session>();
        session_->setAlias({"T", dir_.str(), platform::db::JournalMode::Wal});
        table = std::make_unique<platform::db::Table>("Tbl_Lines", session_.get());
        table->setDatabaseName("T");
        table->setTableName("Lines");
        // The fields are declared by hand and have to match the columns above in name, type and
        // width.
        table->addField("NR", platform::db::FieldType::AutoInc);
        table->addField("ID", platform::db::FieldType::Integer);
        table->addField("CAT", platform::db::FieldType::String, 1);
        table->addField("WONING", platform::db::FieldType::Integer);
        table->addField("OMSCHRIJVING", platform::db::FieldType::String, 70);
        auto& amount = table->addField("BEDRAG", platform::db::FieldType::Currency);
        // Shown and edited text differ on purpose: 1250 reads as "1,250" in display and "1250"
        // while editing.
        amount.setDisplayFormat("#,0");
        amount.setEditFormat("#");
        source = std::make_unique<platform::db::DataSource>("DtSrc_Lines", table.get());
        table->open();
    }
    ~LinesTable() {
        // Each object goes before the one it was built on. Left to the members' own order, the
        // session would go first, while the table still pointed at it.
        source.reset();
        table.reset();
        session_.reset();
    }
    LinesTable(const LinesTable&) = delete;
    LinesTable& operator=(const LinesTable&) = delete;

    platform::db::Field& field(const char* name) const { return table->fieldByName(name); }
    // The stored text of a field of a row, read back from the file.
    std::string stored(int nr, const char* column) const {
        // A connection of its own sees committed data, so an edit that has not been posted does
        // not show up here.
        sqlite3* db = nullptr;
        sqlite3_open((dir_.path() / "vesk.sqlite").c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        const std::string sql =
            std::string("SELECT ") + column + " FROM Lines WHERE NR = " + std::to_string(nr);
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        std::string result = "<none>";
        if (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            // The text belongs to the statement, so it is copied before the statement is
            // finalized.
            result = text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return result;
    }

    std::unique_ptr<platform::db::Table> table;
    std::unique_ptr<platform::db::DataSource> source;

private:
    void exec(const std::string& sql) {
        sqlite3* db = nullptr;
        if (sqlite3_open((dir_.path() / "vesk.sqlite").c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot create the database");
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        // The message is copied before SQLite's buffer is freed, and the connection is closed
        // before the throw below.
        const std::string message = error != nullptr ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        if (rc != SQLITE_OK)
            throw std::runtime_error("schema: " + message);
    }

    // Declared before the session, so the folder is removed after the session has gone.
    testsupport::TempDir dir_;
    std::unique_ptr<platform::db::Session> session_;
};

// A shown, active window holding the control under test and a plain edit to move the focus to.
template <typename Control>
class Window {
public:
    Window() {
        auto* layout = new QVBoxLayout(&window);
        // The window is the parent of both widgets and deletes them; control and other are plain
        // pointers that must not be deleted.
        control = new Control(&window);
        other = new QLineEdit(&window);
        other->setObjectName("Other");
        layout->addWidget(control);
        layout->addWidget(other);
        window.resize(500, 300);
    }
    void show() {
        window.show();
        window.activateWindow();
        // Throws instead of going on, since without an active window the focus checks would fail
        // for the wrong reason.
        if (!QTest::qWaitForWindowActive(&window))
            throw std::runtime_error("the test window did not become active");
    }
    // Keys go where a user's keys go: to the focused widget.
    static QWidget* focused() {
        QWidget* widget = QApplication::focusWidget();
        if (widget == nullptr)
            throw std::runtime_error("nothing has the focus");
        return widget;
    }
    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused(), key, modifiers);
    }
    static void type(const QString& text) {
        // The focused widget is looked up again for each character: the first one may open an
        // in-place editor, which then takes the rest. Characters outside Latin-1 become 0 here, so
        // this suits plain text only.
        for (const QChar c : text)
            QTest::keyClick(focused(), c.toLatin1());
    }

    QWidget window;
    Control* control = nullptr;
    QLineEdit* other = nullptr;
};

// A grid of the four expense columns over a lines table, shown in an active window with the
// focus; what reaches the error hook, the boxes and the beeps are recorded.
inline const char* const ThreeLines =
    "(1, 1, '1', 1, 'Dak', 100), (2, 1, '2', 2, 'Goot', -250), (3, 1, '3', 1, 'Verf', 1250)";

inline std::vector<platform::ui::DBGrid::Column> expenseColumns() {
    std::vector<platform::ui::DBGrid::Column> columns(4);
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
        // The columns are set before the data source, so the grid has its layout when the data
        // arrives.
        grid().setColumns(expenseColumns());
        grid().setDataSource(data.source.get());
        ui.show();
        grid().setFocus();
        // Lets the events from showing and focusing run, so a test starts on a settled grid.
        QApplication::processEvents();
    }

    platform::ui::DBGrid& grid() { return *ui.control; }
    QAbstractItemModel& model() { return *grid().model(); }
    QString cell(int row, int column) {
        return model().data(model().index(row, column)).toString();
    }
    // Read from the grid's property and not from the table, so it also checks what the grid makes
    // known.
    QString state() { return grid().property("dataSetState").toString(); }
    int currentRow() { return grid().currentIndex().row(); }
    void select(int row, int column) {
        // The row is chosen by moving the dataset and the column through the grid.
        data.table->moveToRow(row);
        grid().setSelectedIndex(column);
    }
    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        Window<platform::ui::DBGrid>::key(k, m);
    }
    static void type(const QString& text) { Window<platform::ui::DBGrid>::type(text); }

    // Destroyed from the bottom up: the grid first, then the data it shows, and the recording
    // last.
    testsupport::Recording recording;
    LinesTable data;
    Window<platform::ui::DBGrid> ui;
};

class EmptyGridTest : public GridTest {
protected:
    EmptyGridTest()
        : GridTest("") {}
};

} // namespace uitest
