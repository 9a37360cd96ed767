/*
 * Checks that page changes made by the user or requested by code pass through onChanging, which
 * can refuse, and then onChange. The fixture logs both hooks with the page active at that moment,
 * so the log gives the order and also when the switch takes place. setActivePage() is the
 * exception and switches without the hooks. Tab sizes are checked on the tab bar itself.
 */
#include "platform/ui/PageControl.h"

#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"

#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using platform::ui::PageControl;

namespace {

struct Pages {
    Pages() {
        control.resize(640, 400);
        for (const char* caption : {"Onderhoudskosten e.d.", "Aandeel in %", "Overzicht"}) {
            // addTab() takes ownership of the label. The hooks are set after this loop, so the
            // page that becomes active with the first tab leaves no trace in the log.
            control.addTab(new QLabel(caption), caption);
        }
        control.setTabPosition(QTabWidget::South);
        control.onChanging = [this](bool& allow) {
            // During onChanging the old page is still active, and during onChange the new one:
            // going from 0 to 2 logs "changing from 0" and "change to 2".
            log << QStringLiteral("changing from %1").arg(control.activePageIndex());
            allow = !veto;
        };
        control.onChange = [this] {
            log << QStringLiteral("change to %1").arg(control.activePageIndex());
        };
    }
    PageControl control;
    QStringList log;
    bool veto = false;
};

TEST(PageControlTest, RequestPageRunsChangingThenChangeAndCanBeVetoed) {
    Pages p;
    EXPECT_TRUE(p.control.requestPage(2));
    EXPECT_EQ(p.log, (QStringList{"changing from 0", "change to 2"}));
    p.log.clear();
    p.veto = true;
    EXPECT_FALSE(p.control.requestPage(1));
    EXPECT_EQ(p.control.activePageIndex(), 2);
    EXPECT_EQ(p.log, QStringList{"changing from 2"});
    p.log.clear();
    EXPECT_FALSE(p.control.requestPage(2)) << "the active page is no change";
    // With three tabs the last index is 2, so 3 is refused before onChanging is asked.
    EXPECT_FALSE(p.control.requestPage(3));
    EXPECT_TRUE(p.log.isEmpty());
}

TEST(PageControlTest, AnErrorWhileChangingKeepsThePageAndReachesTheHook) {
    testsupport::Recording recording;
    Pages p;
    p.control.onChanging = [](bool&) {
        throw std::runtime_error("Fout in NoEmptyRecord");
    };
    // An exception in onChanging counts as a refusal: the message is reported, the caller gets
    // false and page 0 stays.
    EXPECT_FALSE(p.control.requestPage(1));
    EXPECT_EQ(p.control.activePageIndex(), 0);
    EXPECT_EQ(recording.errors, std::vector<std::string>{"Fout in NoEmptyRecord"});
}

// Stepping forward from 2 gives 0 and backward from 0 gives 2. Those steps run the hooks, unlike
// the direct setActivePage().
TEST(PageControlTest, SetActivePageIsSilentAndSelectNextPageWraps) {
    Pages p;
    p.control.setActivePage(2);
    EXPECT_EQ(p.control.activePageIndex(), 2);
    EXPECT_TRUE(p.log.isEmpty());
    p.control.selectNextPage(true);
    EXPECT_EQ(p.control.activePageIndex(), 0);
    p.control.selectNextPage(false);
    EXPECT_EQ(p.control.activePageIndex(), 2);
    p.control.selectNextPage(false);
    EXPECT_EQ(p.control.activePageIndex(), 1);
    EXPECT_EQ(p.log, (QStringList{"changing from 2", "change to 0", "changing from 0",
                                  "change to 2", "changing from 2", "change to 1"}));
}

TEST(PageControlTest, UserMouseAndArrowKeysGoThroughTheEvents) {
    Pages p;
    p.control.show();
    QTabBar* bar = p.control.tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(p.control.activePageIndex(), 1);
    EXPECT_EQ(p.log, (QStringList{"changing from 0", "change to 1"}));

    p.log.clear();
    p.veto = true;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(p.control.activePageIndex(), 1);
    // One entry comes from the click and one from the arrow key; both were vetoed, so both started
    // from page 1.
    EXPECT_EQ(p.log, (QStringList{"changing from 1", "changing from 1"}));

    p.log.clear();
    p.veto = false;
    QTest::keyClick(bar, Qt::Key_Left);
    // The second press finds the first tab active and asks nothing, whereas selectNextPage() would
    // wrap to the last page.
    QTest::keyClick(bar, Qt::Key_Left); // no wrap on the tabs
    EXPECT_EQ(p.control.activePageIndex(), 0);
    EXPECT_EQ(p.log, (QStringList{"changing from 1", "change to 0"}));
}

TEST(PageControlTest, TabsTakeTheSetHeightAndWidth) {
    Pages p;
    p.control.show();
    p.control.setTabHeight(40);
    p.control.setTabFixedWidth(206);
    EXPECT_EQ(p.control.tabBar()->tabRect(1).size(), QSize(206, 40));
    p.control.setTabHeight(30);
    EXPECT_EQ(p.control.tabBar()->tabRect(0).height(), 30);
    // The third tab starts after two tabs of 206, at 412, so changing the height has kept the
    // fixed width.
    EXPECT_EQ(p.control.tabBar()->tabRect(2).left(), 412);
}

} // namespace
