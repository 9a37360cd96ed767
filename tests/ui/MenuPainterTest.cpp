/*
 * Checks the colouring of menus through a style that the menu bar hands on to its menus. Colours
 * applied to the bar can be read back from it, and menus get the bar's style whether they were
 * added before or after. The painting itself is judged by sampling pixels from a grabbed image of
 * an open menu.
 */
#include "platform/ui/MenuPainter.h"

#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

using platform::ui::MenuColors;

namespace {

// Four different colours, so a pixel painted in the wrong role cannot match by chance.
const MenuColors colors{QColor(0x00, 0x80, 0xC0), QColor(0xAA, 0xE3, 0xFF),
                        QColor(0xFF, 0x80, 0x00), QColor(0xFF, 0xFF, 0xFF)};

TEST(MenuPainterTest, ColoursAreReadableFromTheBar) {
    QMenuBar bar;
    // An invalid colour is the answer for a bar that has no menu colours yet.
    EXPECT_FALSE(platform::ui::menuColorsOf(&bar).menu.isValid());
    platform::ui::applyMenuColors(&bar, colors);
    const MenuColors read = platform::ui::menuColorsOf(&bar);
    EXPECT_EQ(read.iconBack, colors.iconBack);
    EXPECT_EQ(read.selection, colors.selection);
    EXPECT_EQ(read.checked, colors.checked);
    EXPECT_EQ(read.menu, colors.menu);
}

TEST(MenuPainterTest, MenusAddedLaterArePaintedWithTheStripAndSelection) {
    QWidget window;
    auto* bar = new QMenuBar(&window);
    QMenu* early = bar->addMenu("Aangifte");
    platform::ui::applyMenuColors(bar, colors);
    QMenu* later = bar->addMenu("Extra");
    QMenu* sub = later->addMenu("Sub");
    EXPECT_EQ(early->style(), bar->style());
    EXPECT_EQ(later->style(), bar->style());
    EXPECT_EQ(sub->style(), bar->style());

    QAction* first = early->addAction("Nieuw");
    first->setShortcut(Qt::Key_Insert);
    QAction* ticked = early->addAction("Afsluiten");
    ticked->setCheckable(true);
    ticked->setChecked(true);
    window.show();
    early->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(early));
    // Makes the first item the selected one; the ticked item stays unselected and so shows the
    // strip, the check mark's colour and the plain background.
    early->setActiveAction(first);
    const QImage image = early->grab().toImage();
    const QRect firstRect = early->actionGeometry(first);
    const QRect tickedRect = early->actionGeometry(ticked);
    // The selection bar runs over the whole item, the strip included.
    EXPECT_EQ(QColor(image.pixel(4, firstRect.center().y())), colors.selection);
    // Samples are taken close to the item's edges, where the caption's letters do not cover the
    // background.
    EXPECT_EQ(QColor(image.pixel(firstRect.right() - 4, firstRect.top() + 2)), colors.selection);
    EXPECT_EQ(QColor(image.pixel(2, tickedRect.center().y())), colors.iconBack);
    EXPECT_EQ(QColor(image.pixel(tickedRect.right() - 4, tickedRect.top() + 2)), colors.menu);
    EXPECT_EQ(QColor(image.pixel(12, tickedRect.top() + 4)), colors.checked);
    early->hide();
}

} // namespace
