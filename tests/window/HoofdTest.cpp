// The main window opened the way the export opens it, against a host database built for each test,
// and driven through its real widgets.

#include "window/Hoofd.h"

#include "data/CallState.h"
#include "data/DataModule.h"
#include "host/HostSettings.h"
#include "platform/db/Session.h"
#include "platform/os/Launch.h"
#include "platform/os/Registry.h"
#include "platform/os/System.h"
#include "platform/os/Window.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGridPainter.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/ToolBar.h"
#include "tests/faults/FaultVfs.h"
#include "tests/support/DialogScript.h"
#include "tests/support/RegistryFile.h"
#include "tests/support/TempDir.h"
#include "tools/vesk-host/hostdb/HostDb.h"
#include "window/Layout.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QtMath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sqlite3.h>

using platform::ui::MsgButton;
using platform::ui::RecordedBox;

namespace {

class HoofdTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_.str();
        fixture_ = std::make_unique<hostdb::Fixture>(folder_);
        platform::db::Session::defaultSession().setAlias({DatabaseAliasName, folder_});
        writeRegistry("");
        dialogs_.clear();
        launches_.clear();
        lastKey_ = 0;
        platform::os::setLaunchHook(
            [this](const QVariantMap& event) { launches_.push_back(event); });
        CallState = TCallState{};
        dataModule_ = std::make_unique<TDataModule1>();
        host_ = std::make_unique<QWidget>();
        host_->show();
    }

    void TearDown() override {
        if (window_ != nullptr && window_->isVisible()) {
            window_->close();
        }
        window_.reset();
        Frm_Hoofd = nullptr;
        dataModule_.reset();
        platform::db::Session::defaultSession().closeDatabases();
        platform::os::setLaunchHook({});
    }

    // Client 1 files with a partner and has two lines of the declarant, one of the partner;
    // client 2 is someone else with a line and final totals of its own.
    void standardClients() {
        fixture_->addClient(1, "Jan de Vries", "J");
        fixture_->addClient(2, "Piet Bakker", "N");
        fixture_->addLine(1, "1", 1500);
        fixture_->addLine(1, "3", 200);
        fixture_->addLine(1, "1", 999, "2");
        fixture_->addLine(2, "1", 4000);
        fixture_->addTotals(1, 1250, 2500);
        fixture_->addTotals(2);
        fixture_->addShare(1, 25);
        fixture_->addDwellings(1, 250000, 100000);
        fixture_->addDwellings(2, 250000, 100000);
        fixture_->db().exec("UPDATE B_Totalen SET PGA_MONUMENTEN = 77 WHERE ID = 2");
        fixture_->db().exec("UPDATE P_Totalen SET PGA_MONUMENTEN = 77 WHERE ID = 2");
    }

    void writeRegistry(const std::string& values) { registry_.writeWindowInfo(values); }

    // As the export does: construct, make it the current window, create, store the call, show.
    void open(std::int32_t client) {
        window_ = std::make_unique<TFrm_Hoofd>();
        Frm_Hoofd = window_.get();
        window_->create();
        CallState.ClientID = client;
        CallState.DeclarantNr = 1;
        CallState.HostWindow = static_cast<std::uintptr_t>(host_->winId());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        QApplication::processEvents();
    }

    QWidget* keyTarget() const {
        QWidget* target = QApplication::focusWidget();
        return target != nullptr ? target : window_.get();
    }

    // QTest's key events carry no time stamp, and the form's key preview takes a second press
    // of the same key on the same widget with the same stamp for the first one propagating to
    // a parent. A Shift press in between, which nothing here acts on, keeps them apart.
    void separate(int code) {
        if (code == lastKey_) {
            QTest::keyClick(keyTarget(), Qt::Key_Shift);
        }
        lastKey_ = code;
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        separate(k);
        QTest::keyClick(keyTarget(), k, modifiers);
        QApplication::processEvents();
    }

    void type(const QString& text) {
        for (const QChar c : text) {
            separate(QKeySequence(QString(c))[0].key());
            QTest::keyClick(keyTarget(), c.toLatin1());
        }
        QApplication::processEvents();
    }

    // Starts a new line with Insert and fills it as a user would, ending in the amount's cell
    // with the amount still in the editor.
    void typeLine(const QString& category, const QString& amount) {
        key(Qt::Key_Insert);
        type(category);
        key(Qt::Key_Return);
        type(QStringLiteral("1"));
        key(Qt::Key_Return);
        type(QStringLiteral("Dak"));
        key(Qt::Key_Return);
        type(amount);
    }

    void closeBySystem() {
        window_->systemClose();
        QApplication::processEvents();
    }

    std::optional<double> number(const std::string& sql) {
        hostdb::Database db = hostdb::Database::open(folder_);
        hostdb::Statement statement(db, sql);
        if (!statement.step() || sqlite3_column_type(statement.handle(), 0) == SQLITE_NULL) {
            return std::nullopt;
        }
        return sqlite3_column_double(statement.handle(), 0);
    }

    // A component of the window by its objectName, as the host simulator finds it.
    template <class Widget>
    Widget* part(const char* name) const {
        auto* widget = window_->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    int gridRows() const {
        return part<platform::ui::DBGrid>("DBGrid_Monumenten")->model()->rowCount();
    }
    platform::db::Table& lines() const { return dataModule_->Tbl_Pga_Monumenten; }

    bool boxShown(const QString& text) const { return dialogs_.shown(text); }

    // No client is open: the toolbar as the window made it, grey and untitled, also after the
    // window is activated again, and the pages' status bars say that their tables are closed.
    void expectNoClientShown() {
        for (int activation = 0; activation < 2; ++activation) {
            SCOPED_TRACE(activation == 0 ? "opened" : "activated again");
            auto* bar = part<platform::ui::ToolBar>("ToolBar");
            EXPECT_EQ(bar->barColor(), QColor(0xA8, 0xA8, 0xA8));
            EXPECT_TRUE(bar->titleText().isEmpty()) << bar->titleText().toStdString();
            for (const char* name : {"StatusBar_Monumenten", "StatusBar_Aandeel"}) {
                const QStringList panels = part<platform::ui::StatusBar>(name)->panelTexts();
                EXPECT_EQ(panels.value(0), QStringLiteral("Niet Actief")) << name;
                EXPECT_EQ(panels.value(1), QString()) << name;
            }
            window_->GTDBForm1GTOnActivate();
        }
    }

    testsupport::TempDir dir_;
    // Every message box, answered from the queue, then OK; the user's registry, empty at first.
    testsupport::DialogScript dialogs_;
    testsupport::RegistryFile registry_;
    std::string folder_;
    std::unique_ptr<hostdb::Fixture> fixture_;
    std::unique_ptr<TDataModule1> dataModule_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<TFrm_Hoofd> window_;
    std::vector<QVariantMap> launches_;
    int lastKey_ = 0;
};

TEST_F(HoofdTest, OpensOnTheClientsOwnLinesWithTheHostHidden) {
    standardClients();
    open(1);

    EXPECT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 0);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused == part<platform::ui::DBGrid>("DBGrid_Monumenten") ||
                part<platform::ui::DBGrid>("DBGrid_Monumenten")->isAncestorOf(focused));
    // The declarant's two lines; not the partner's line nor the other client's.
    EXPECT_EQ(lines().recordCount(), 2);
    EXPECT_EQ(gridRows(), 2);
    EXPECT_FALSE(platform::os::isWindowVisible(CallState.HostWindow));
    EXPECT_EQ(CallState.TotalsTableSql, " Tot_Pga.db ");
    EXPECT_TRUE(window_->openingComplete());
    EXPECT_TRUE(dialogs_.boxes.empty());

    const QStringList memo = part<platform::ui::Memo>("MemoMonumenten")->lines();
    ASSERT_GE(memo.size(), 2);
    EXPECT_EQ(
        memo[0],
        QStringLiteral("> Op basis van het inkomen bedraagt de drempel voor Cat 1: \u20AC 1.250"));
    EXPECT_EQ(
        memo[1],
        QStringLiteral("> Op basis van het inkomen bedraagt de drempel voor Cat 2: \u20AC 2.500"));
}

TEST_F(HoofdTest, PageKeysWrapAndSetTheCaptions) {
    standardClients();
    open(1);

    key(Qt::Key_PageUp);
    EXPECT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 2);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Dadudazeru Overzicht"));
    key(Qt::Key_PageDown);
    EXPECT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 0);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Dadudazeru"));
    key(Qt::Key_PageDown);
    EXPECT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 1);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Dadudazeru algemeen"));
    EXPECT_EQ(QApplication::focusWidget(), part<platform::ui::DBEdit>("DBEdit4"));
    EXPECT_EQ(part<platform::ui::DBEdit>("DBEdit4")->backgroundColor(), QColor(0x00, 0x80, 0xC0));
}

TEST_F(HoofdTest, DeleteAsksAndDeletesOnlyOnOk) {
    struct Case {
        MsgButton answer;
        int linesAfter;
    };
    for (const Case& c : {Case{MsgButton::Cancel, 2}, Case{MsgButton::OK, 1}}) {
        SCOPED_TRACE(platform::ui::buttonName(c.answer).toStdString());
        TearDown();
        SetUp();
        standardClients();
        open(1);
        dialogs_.answerNext(c.answer);
        key(Qt::Key_Delete);
        ASSERT_EQ(dialogs_.boxes.size(), 1u);
        EXPECT_EQ(dialogs_.boxes[0].text, QStringLiteral("Regel verwijderen ?"));
        EXPECT_EQ(dialogs_.boxes[0].kind, QStringLiteral("confirmation"));
        EXPECT_EQ(dialogs_.boxes[0].buttons,
                  (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        EXPECT_EQ(number("SELECT COUNT(*) FROM Pga_Monumenten WHERE ID = 1 AND AANGEVER = '1'"),
                  c.linesAfter);
    }
}

TEST_F(HoofdTest, DeleteOnAnotherPageAsksNothing) {
    standardClients();
    open(1);
    key(Qt::Key_PageDown);
    key(Qt::Key_Delete);
    EXPECT_TRUE(dialogs_.boxes.empty());
    EXPECT_EQ(number("SELECT COUNT(*) FROM Pga_Monumenten WHERE ID = 1"), 3);
}

TEST_F(HoofdTest, EnterMovesOnInTheGridAndAppendsInTheLastColumn) {
    standardClients();
    open(1);
    platform::ui::DBGrid* grid = part<platform::ui::DBGrid>("DBGrid_Monumenten");
    grid->setSelectedIndex(0);
    key(Qt::Key_Return);
    EXPECT_EQ(grid->selectedIndex(), 1);
    grid->setSelectedIndex(3);
    key(Qt::Key_Return);
    EXPECT_EQ(lines().state(), platform::db::DataSetState::Insert);
    EXPECT_EQ(grid->selectedIndex(), 0); // a new line starts in CAT
}

TEST_F(HoofdTest, EnterOutsideTheGridTypesNothingAndMovesOn) {
    standardClients();
    open(1);
    key(Qt::Key_PageUp);
    ASSERT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 2);
    part<platform::ui::DBEdit>("DBEdit1")->setFocus();
    QApplication::processEvents();
    const QString before = part<platform::ui::DBEdit>("DBEdit1")->text();
    key(Qt::Key_Return);
    EXPECT_EQ(part<platform::ui::DBEdit>("DBEdit1")->text(), before);
    EXPECT_EQ(QApplication::focusWidget(), part<platform::ui::DBEdit>("DBEdit2"));
}

TEST_F(HoofdTest, F1OpensTheHelpFileBesideTheProgram) {
    standardClients();
    open(1);
    key(Qt::Key_F1);
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(launches_[0].value(QStringLiteral("what")).toString(), QStringLiteral("open"));
    EXPECT_EQ(
        launches_[0].value(QStringLiteral("path")).toString(),
        platform::os::childPath(platform::os::executableDirectory(), QStringLiteral("Vesk.chm")));
    EXPECT_TRUE(dialogs_.boxes.empty());
}

// Really opened, a help file that is not there is named to the user, for F1 and "Help" alike.
TEST_F(HoofdTest, AMissingHelpFileIsNamed) {
    standardClients();
    open(1);
    platform::os::setLaunchHook({});
    const QString path =
        platform::os::childPath(platform::os::executableDirectory(), QStringLiteral("Vesk.chm"));
    ASSERT_FALSE(QFileInfo::exists(path));
    key(Qt::Key_F1);
    part<QAction>("Help1")->trigger();
    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    for (const RecordedBox& box : dialogs_.boxes) {
        EXPECT_EQ(box.kind, QStringLiteral("warning"));
        const QStringList text = box.text.split(QLatin1Char('\n'));
        ASSERT_GE(text.size(), 3);
        EXPECT_EQ(text[0], QStringLiteral("Het helpbestand is niet gevonden:"));
        EXPECT_EQ(text[1], path);
    }
}

// At the design size every column title of the grid is whole: at most a quarter narrower than
// its font draws it, never elided ("WONING" in its 57 or so pixels).
TEST_F(HoofdTest, ColumnTitlesAreWholeAtTheDesignSize) {
    standardClients();
    open(1);
    window_->setOuterGeometry(0, 0, 636, 443);
    QCoreApplication::processEvents();
    auto* grid = part<platform::ui::DBGrid>("DBGrid_Monumenten");
    ASSERT_EQ(grid->columnCount(), 4);
    for (int i = 0; i < grid->columnCount(); ++i) {
        const QString title = grid->column(i).fieldName;
        SCOPED_TRACE(title.toStdString());
        const int width = grid->horizontalHeader()->sectionSize(i);
        const QFont font = platform::ui::grid::fittedTitleFont(grid->titleFont(i), title, width);
        const qreal natural = QFontMetricsF(grid->titleFont(i)).horizontalAdvance(title);
        const qreal painted = QFontMetricsF(font).horizontalAdvance(title);
        EXPECT_LE(painted, platform::ui::grid::titleTextRoom(width));
        EXPECT_GE(painted * 4, natural * 3) << painted << " of " << natural;
        EXPECT_EQ(font.pointSize(), grid->titleFont(i).pointSize());
    }
}

// The overview's totals stand on the line of their labels, at the design size and larger: the
// digits end on the row where the label's first letters (no descenders there) end.
TEST_F(HoofdTest, TheOverviewsTotalsStandLevelWithTheirLabels) {
    standardClients();
    open(1);
    ASSERT_TRUE(part<platform::ui::PageControl>("PageControl1")->requestPage(2));
    // The lowest row of ink in the left part of a widget's area of the page.
    auto baseline = [](const QImage& page, const QRect& area, bool yellow) {
        int lowest = -1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x < area.left() + area.width() / 3; ++x) {
                const QColor c = page.pixelColor(x, y);
                const bool ink = yellow ? c.red() > 0xC0 && c.green() > 0xC0 && c.blue() < 0x60
                                        : c.red() > 0xC0 && c.green() > 0xC0 && c.blue() > 0xC0;
                if (ink)
                    lowest = y;
            }
        return lowest;
    };
    for (const QSize outer : {QSize(636, 443), QSize(1024, 768), QSize(1280, 1024)}) {
        SCOPED_TRACE(outer.width());
        window_->setOuterGeometry(0, 0, outer.width(), outer.height());
        QCoreApplication::processEvents();
        QWidget* panel = part<QWidget>("Panel_Overzicht");
        const QImage shot = panel->grab().toImage();
        for (const auto& [label, total] : {std::pair{"Label4", "DBEdit1"}, {"Label5", "DBEdit2"}}) {
            SCOPED_TRACE(label);
            const int labelLine = baseline(shot, part<QWidget>(label)->geometry(), false);
            const int totalLine = baseline(shot, part<QWidget>(total)->geometry(), true);
            ASSERT_GE(labelLine, 0);
            ASSERT_GE(totalLine, 0);
            EXPECT_LE(std::abs(labelLine - totalLine), 1) << labelLine << " " << totalLine;
        }
    }
}

// The overview's totals take their face when the overview is shown. Shown for the first time
// after the window was resized, and again after a resize while it was hidden, the overview looks
// as it does after a resize while it is shown: the totals in their face at the window's scale,
// on the line of their labels.
TEST_F(HoofdTest, TheOverviewShownAfterAResizeHasItsTotalsInProportion) {
    standardClients();
    open(1);
    auto* pages = part<platform::ui::PageControl>("PageControl1");
    auto* total = part<platform::ui::DBEdit>("DBEdit1");
    const QString mono = DesignFont(QStringLiteral("Courier New"), 11, true).family();
    const auto resize = [this](QSize outer) {
        window_->setOuterGeometry(0, 0, outer.width(), outer.height());
        QCoreApplication::processEvents();
    };
    const auto show = [&](int page) {
        ASSERT_TRUE(pages->activePageIndex() == page || pages->requestPage(page));
        QCoreApplication::processEvents();
    };
    const auto overview = [this] {
        return part<QWidget>("Panel_Overzicht")->grab().toImage();
    };
    for (const QSize outer : {QSize(1024, 768), QSize(500, 380)}) {
        SCOPED_TRACE(outer.width());
        show(0);
        resize(outer);
        show(2);
        const QImage shownAfterResize = overview();
        const QFont font = total->font();
        EXPECT_EQ(font.family(), mono);
        EXPECT_TRUE(font.bold());
        resize(QSize(636, 443));
        EXPECT_EQ(total->font().pointSize(), 11);
        resize(outer);
        EXPECT_EQ(total->font(), font);
        EXPECT_EQ(overview(), shownAfterResize);
    }
}

// The toolbar's glyphs say what they do under the pointer.
TEST_F(HoofdTest, ToolbarButtonsHaveTooltips) {
    standardClients();
    open(1);
    for (const auto& [name, tip] : {std::pair{"SpeedButton1", "Eurocalculator"},
                                    std::pair{"SpeedButton2", "Regel verwijderen"},
                                    std::pair{"SpeedButton3", "Rekenmachine"}}) {
        SCOPED_TRACE(name);
        auto* button = part<QToolButton>(name);
        QHelpEvent help(QEvent::ToolTip, button->rect().center(),
                        button->mapToGlobal(button->rect().center()));
        QApplication::sendEvent(button, &help);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), QString::fromLatin1(tip));
        QToolTip::hideText();
    }
}

TEST_F(HoofdTest, ClosingWritesTheDeductionAndShowsTheHostAgain) {
    standardClients();
    // Sums as the lines give them, so the close has something to write.
    CallState.TotalsCurrent = false;
    open(1);
    CallState.TotalsCurrent = false;
    key(Qt::Key_PageDown); // leaves the expense page: recalculation
    EXPECT_TRUE(CallState.TotalsCurrent);
    closeBySystem();

    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(platform::os::isWindowVisible(CallState.HostWindow));
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 1"), 1300.0);
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM P_Totalen WHERE ID = 1"), 1300.0);
    EXPECT_EQ(number("SELECT MONUMENTEN_AANDEELPAR FROM Tot_Pga WHERE ID = 1"), 25.0);
    // The other client's figures are untouched.
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 2"), 77.0);
    EXPECT_FALSE(dataModule_->Tbl_Belastingplichtige.active());
}

TEST_F(HoofdTest, F12ClosesThroughTheMenuCommand) {
    standardClients();
    open(1);
    key(Qt::Key_F12);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 1").has_value());
}

TEST_F(HoofdTest, RegistryPlacementAndTabHeight) {
    struct Case {
        const char* name;
        std::string values;
        int tabHeight;
        bool errorShown;
    };
    const std::vector<Case> cases{
        {"no key", "", 30, false},
        {"tab height alone", "\"TabHeight\"=dword:00000018", 24, false},
        {"placement and tabs",
         "\"Width\"=dword:00000320\r\n\"Height\"=dword:00000258\r\n"
         "\"TabHeight\"=dword:00000028",
         40, false},
        // A text where a number belongs ends the creation early, before the tab height.
        {"wrong type", "\"Top\"=\"hoog\"", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        standardClients();
        writeRegistry(c.values);
        window_ = std::make_unique<TFrm_Hoofd>();
        Frm_Hoofd = window_.get();
        window_->create();
        EXPECT_EQ(part<platform::ui::PageControl>("PageControl1")->tabHeight(), c.tabHeight);
        EXPECT_EQ(!dialogs_.boxes.empty() && dialogs_.boxes[0].kind == QStringLiteral("error"),
                  c.errorShown);
        if (std::string(c.name) == "no key") {
            EXPECT_EQ(window_->outerWidth(), platform::os::screenWidth());
            EXPECT_EQ(window_->outerHeight(), platform::os::screenHeight());
            EXPECT_EQ(window_->frameGeometry().topLeft(), QPoint(0, 0));
        }
        if (std::string(c.name) == "placement and tabs") {
            EXPECT_EQ(window_->outerWidth(), 800);
            EXPECT_EQ(window_->outerHeight(), 600);
        }
    }
}

// The opening fails half-way (the totals table lacks a field the window needs): the window still
// closes, and closing writes nothing, neither for this client nor for whichever row the
// unlinked final-totals tables stand on.
TEST_F(HoofdTest, FailedOpeningStaysClosableAndWritesNothing) {
    standardClients();
    fixture_->db().exec("ALTER TABLE Tot_Pga RENAME COLUMN MONUM_CAT1 TO MONUM_CAT1_OUD");
    open(2);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(QStringLiteral("Fout bij openen tabellen \n\r")));
    EXPECT_FALSE(window_->openingComplete());
    expectNoClientShown();

    closeBySystem();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(platform::os::isWindowVisible(CallState.HostWindow));
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 1"), std::nullopt);
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 2"), 77.0);
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM P_Totalen WHERE ID = 1"), std::nullopt);
    EXPECT_EQ(dialogs_.boxes.size(), 1u);
}

TEST_F(HoofdTest, UnknownClientShowsAndWritesNobodysRows) {
    standardClients();
    open(99);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    // The message names the client that was not found on a line of its own.
    const QStringList message = dialogs_.boxes[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(message.size(), 2);
    EXPECT_EQ(message[0], QStringLiteral("Kan record niet vinden"));
    EXPECT_TRUE(message[1].startsWith(QStringLiteral("Klant 99 staat niet in de klantentabel")))
        << message[1].toStdString();
    EXPECT_EQ(dialogs_.boxes[0].kind, QStringLiteral("error"));
    EXPECT_EQ(gridRows(), 0);
    EXPECT_FALSE(lines().active());
    expectNoClientShown();

    key(Qt::Key_Insert); // nothing to add a line to
    closeBySystem();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM B_Totalen WHERE PGA_MONUMENTEN IS NOT NULL"), 1);
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 2"), 77.0);
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 1"), std::nullopt);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Pga_Monumenten"), 4);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Tot_Pga WHERE MONUMENTEN_AANDEELPAR IS NOT NULL"), 0);
}

// A line still in the editor when the user leaves the page is part of the sums that the overview
// then shows.
TEST_F(HoofdTest, LeavingTheExpensePageCountsTheLineBeingTyped) {
    standardClients();
    open(1);
    typeLine(QStringLiteral("1"), QStringLiteral("250"));
    key(Qt::Key_PageUp); // straight to the overview
    ASSERT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 2);
    EXPECT_EQ(number("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 1"), 1750.0);
    EXPECT_EQ(part<platform::ui::DBEdit>("DBEdit1")->text().trimmed(), QStringLiteral("1.750"));
    // No lines of category 2: the overview shows 0 for the empty sum.
    EXPECT_EQ(part<platform::ui::DBEdit>("DBEdit2")->text().trimmed(), QStringLiteral("0"));
}

// Closing from code, with neither a page change nor a close command to recalculate first.
TEST_F(HoofdTest, ClosingBringsStaleSumsUpToDateFirst) {
    standardClients();
    open(1);
    typeLine(QStringLiteral("1"), QStringLiteral("250"));
    ASSERT_EQ(lines().state(), platform::db::DataSetState::Insert); // still being typed
    window_->close();
    QApplication::processEvents();
    EXPECT_FALSE(window_->isVisible());
    // 1500 + 250 of category 1 less the 200 of category 3.
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 1"), 1550.0);
    EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM P_Totalen WHERE ID = 1"), 1550.0);
}

TEST_F(HoofdTest, NieuwOnlyOnTheExpensePageAndNotWhileEditing) {
    standardClients();
    open(1);
    key(Qt::Key_Insert);
    EXPECT_EQ(lines().state(), platform::db::DataSetState::Insert);
    EXPECT_EQ(gridRows(), 3);
    key(Qt::Key_Insert); // already inserting: no second line
    EXPECT_EQ(gridRows(), 3);
    key(Qt::Key_Escape);
    lines().cancel();
    key(Qt::Key_PageDown);
    ASSERT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 1);
    key(Qt::Key_Insert);
    EXPECT_NE(lines().state(), platform::db::DataSetState::Insert);
    EXPECT_EQ(lines().recordCount(), 2);
}

TEST_F(HoofdTest, GridFiltersCharactersByColumn) {
    standardClients();
    open(1);
    struct Case {
        int column;
        QChar typed;
        bool passes;
        bool beeps;
    };
    // A decimal separator in the amount beeps: amounts are whole euros.
    const std::vector<Case> cases{
        {0, u'3', true, false},  {0, u'5', false, false}, {0, u'0', false, false},
        {0, u'-', false, false}, {1, u'7', true, false},  {1, u',', false, false},
        {1, u'e', false, false}, {3, u'-', true, false},  {3, u'.', false, true},
        {3, u',', false, true},  {3, u'+', false, false}, {2, u',', true, false},
        {2, u'e', true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.typed).toStdString() + " in column " + std::to_string(c.column));
        part<platform::ui::DBGrid>("DBGrid_Monumenten")->setSelectedIndex(c.column);
        QChar key = c.typed;
        const int beepsBefore = dialogs_.beeps;
        window_->DBGrid_MonumentenKeyPress(key);
        EXPECT_EQ(!key.isNull(), c.passes);
        EXPECT_EQ(dialogs_.beeps - beepsBefore, c.beeps ? 1 : 0);
    }
    for (const QChar typed : QStringLiteral("%E e+")) {
        QChar key = typed;
        window_->DBEdit4KeyPress(key);
        EXPECT_EQ(!key.isNull(), typed == u'%') << QString(typed).toStdString();
    }
}

// Leaving the page with the category cell emptied in its editor: the empty-line check reads the
// editor and writes nothing, so it reports no failure of its own. A new line whose only typing
// was erased is dropped; a stored line keeps the user with the refused category.
TEST_F(HoofdTest, TheEmptyLineCheckReadsTheOpenCellWithoutStoringIt) {
    standardClients();
    open(1);
    platform::ui::DBGrid* grid = part<platform::ui::DBGrid>("DBGrid_Monumenten");

    key(Qt::Key_Insert);
    type(QStringLiteral("1"));
    key(Qt::Key_Backspace);
    ASSERT_TRUE(grid->editorMode());
    key(Qt::Key_PageDown);
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
    EXPECT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), part<platform::ui::DBEdit>("DBEdit4"));
    EXPECT_EQ(lines().state(), platform::db::DataSetState::Browse);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Pga_Monumenten WHERE ID = 1"), 3);

    key(Qt::Key_PageUp);
    ASSERT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 0);
    grid->setSelectedIndex(0);
    key(Qt::Key_Backspace);
    ASSERT_EQ(lines().state(), platform::db::DataSetState::Edit);
    key(Qt::Key_PageDown);
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
    EXPECT_EQ(part<platform::ui::PageControl>("PageControl1")->activePageIndex(), 0);
    EXPECT_EQ(grid->editorColor(), QColor(Qt::red));
    EXPECT_EQ(number("SELECT COUNT(*) FROM Pga_Monumenten WHERE ID = 1 AND CAT IS NULL"), 0);
}

} // namespace

// What the window paints, at the design size and at a larger one: the menu bar and its menu in
// the menu colours, the toolbar in the banner's colour right under the menu, the overview totals
// in the panel's blue with yellow text and no frame; fonts, the grid's included, grow with the
// window.
TEST_F(HoofdTest, PaintsItsColoursAndScalesItsFontsAtEverySize) {
    standardClients();
    open(1);
    // The overview shows 0 for the empty sums of this client.
    ASSERT_TRUE(part<platform::ui::PageControl>("PageControl1")->requestPage(2));
    const QColor panelBlue(0x00, 0x6A, 0x9D);
    for (const QSize outer : {QSize(636, 443), QSize(1024, 768)}) {
        SCOPED_TRACE(outer.width());
        window_->setOuterGeometry(0, 0, outer.width(), outer.height());
        QCoreApplication::processEvents();
        const QImage shot = window_->grab().toImage();

        const QRect menu = part<QMenuBar>("MainMenu1")->geometry();
        EXPECT_EQ(shot.pixelColor(menu.right() - 4, menu.center().y()), QColor(Qt::white));
        const QRect bar = part<platform::ui::ToolBar>("ToolBar")->geometry();
        EXPECT_EQ(bar.top(), menu.bottom() + 1);
        EXPECT_EQ(bar.height(), 42);
        EXPECT_EQ(shot.pixelColor(bar.width() / 3, bar.top() + 30), QColor(0xFF, 0xFF, 0x00));

        for (platform::ui::DBEdit* total :
             {part<platform::ui::DBEdit>("DBEdit1"), part<platform::ui::DBEdit>("DBEdit2")}) {
            const QImage edit = total->grab().toImage();
            int blue = 0, yellow = 0, other = 0;
            for (int y = 0; y < edit.height(); ++y)
                for (int x = 0; x < edit.width(); ++x) {
                    const QColor c = edit.pixelColor(x, y);
                    if (c == panelBlue)
                        ++blue;
                    else if (c.red() > 0x80 && c.green() > 0x80 && c.blue() < 0x80)
                        ++yellow;
                    else
                        ++other;
                }
            // The blue fills it to the edge: no white field, no frame.
            EXPECT_EQ(edit.pixelColor(0, 0), panelBlue) << total->objectName().toStdString();
            EXPECT_EQ(edit.pixelColor(edit.width() - 1, edit.height() - 1), panelBlue);
            EXPECT_GT(yellow, 0) << total->objectName().toStdString();
            EXPECT_GT(blue, 10 * (yellow + other));
        }

        // The overview panel's sunken box in shades of its own blue, not the window's greys.
        const QImage panel = part<QFrame>("Panel_Overzicht")->grab().toImage();
        EXPECT_EQ(panel.pixelColor(0, 0).rgb(), panelBlue.darker(150).rgb());
        EXPECT_EQ(panel.pixelColor(2, 2).rgb(), panelBlue.lighter(115).rgb());
        EXPECT_EQ(panel.pixelColor(4, 4), panelBlue);

        const bool design = outer.width() == 636;
        const int label = part<platform::ui::Label>("Label4")->font().pointSize();
        const int cell = part<platform::ui::DBGrid>("DBGrid_Monumenten")->cellFont(0).pointSize();
        const int title = part<platform::ui::DBGrid>("DBGrid_Monumenten")->titleFont(0).pointSize();
        EXPECT_EQ(design, label == 8) << label;
        EXPECT_EQ(design, cell == 8) << cell;
        EXPECT_EQ(design, title == 11) << title;
    }

    // The menu: the icon strip and the background in the menu painter's colours.
    part<QMenu>("Aangifte1")->adjustSize();
    const QImage menuShot = part<QMenu>("Aangifte1")->grab().toImage();
    EXPECT_EQ(menuShot.pixelColor(5, menuShot.height() / 2), QColor(0x00, 0x80, 0xC0));
    EXPECT_EQ(menuShot.pixelColor(menuShot.width() - 5, menuShot.height() / 2), QColor(Qt::white));
}

// On a screen scaled by another factor than 1 the memo's frame line and its text area leave a
// device pixel between them: it shows the memo's own blue, as at scale 1, not the page behind.
TEST_F(HoofdTest, TheMemosFrameHoldsNoGapAtAScaledScreen) {
    standardClients();
    open(1);
    const QColor panelBlue(0x00, 0x6A, 0x9D);
    auto* memo = part<platform::ui::Memo>("MemoMonumenten");
    const QRect area(memo->mapTo(window_.get(), QPoint(0, 0)), memo->size());
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage shot(window_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(ratio);
        window_->render(&shot);
        const QRgb page =
            shot.pixel(qFloor((area.left() - 1) * ratio), qFloor(area.center().y() * ratio));
        ASSERT_NE(page, panelBlue.rgb());
        // Device pixels of the memo's edges, from the outside in: the frame's line, then blue.
        const int top = qCeil(area.top() * ratio);
        const int bottom = qFloor((area.bottom() + 1) * ratio) - 1;
        const int left = qCeil(area.left() * ratio);
        const int right = qFloor((area.right() + 1) * ratio) - 1;
        const int midX = qFloor(area.center().x() * ratio);
        const int midY = qFloor(area.center().y() * ratio);
        for (int depth = 0; depth < 3; ++depth) {
            SCOPED_TRACE(depth);
            EXPECT_NE(shot.pixel(left + depth, midY), page);
            EXPECT_NE(shot.pixel(right - depth, midY), page);
            EXPECT_NE(shot.pixel(midX, top + depth), page);
            EXPECT_NE(shot.pixel(midX, bottom - depth), page);
        }
        EXPECT_EQ(shot.pixel(left + 3, midY), panelBlue.rgb());
    }
}

namespace {

// The fault VFS before the window's fixture: every connection of the test goes through it and
// is closed before it goes.
struct FaultVfsFirst {
    faults::FaultVfs vfs;
};

class HoofdFaultTest : public FaultVfsFirst, public HoofdTest {};

} // namespace

// A line typed on a database that cannot take it: at F12 the close says why in plain words (the
// engine's Dutch reason) and offers trying again or closing without storing. Trying again meets
// the same fault; closing without storing hides the window, shows the host's again and stores
// nothing of the line.
TEST_F(HoofdFaultTest, AWriteThatFailsAtCloseSaysWhyAndTheWindowCanBeLeft) {
    standardClients();
    const struct {
        const char* what;
        std::function<void()> arm;
        const char* reason;
        std::vector<MsgButton> answers;
    } cases[] = {
        {"read-only file",
         [&] { vfs.makeFileReadOnly(folder_ + "/vesk.sqlite"); },
         "kan niet worden bijgewerkt: het bestand is alleen-lezen",
         {MsgButton::Retry, MsgButton::Abort}},
        {"full disk", [&] { vfs.failWritesAfter(0); }, "is vol", {MsgButton::Abort}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arm();
        open(1);
        typeLine(QStringLiteral("4"), QStringLiteral("321"));
        dialogs_.clear();
        for (MsgButton answer : c.answers)
            dialogs_.answerNext(answer);
        key(Qt::Key_F12);

        ASSERT_EQ(dialogs_.boxes.size(), c.answers.size());
        for (const RecordedBox& box : dialogs_.boxes) {
            EXPECT_EQ(box.kind, QStringLiteral("error"));
            EXPECT_TRUE(box.text.startsWith(
                QStringLiteral("Bij het afsluiten kon niet alles worden opgeslagen.\n")))
                << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(QString::fromUtf8(c.reason))) << box.text.toStdString();
            EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("Retry"), QStringLiteral("Abort")}));
        }
        EXPECT_FALSE(window_->isVisible());
        EXPECT_TRUE(platform::os::isWindowVisible(CallState.HostWindow));
        window_.reset();
        Frm_Hoofd = nullptr;
        platform::db::Session::defaultSession().closeDatabases();
        vfs.clear();
        EXPECT_EQ(number("SELECT COUNT(*) FROM Pga_Monumenten WHERE BEDRAG = 321"), 0);
        EXPECT_EQ(number("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 1"), std::nullopt);
    }
}
