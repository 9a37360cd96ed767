/*
 * Checks the tool bar's button layout and its painted title. The title is no child widget to look
 * up, so it is measured by counting pixels of its colour in a grabbed image, before and after
 * repaints.
 */
#include "platform/ui/ToolBar.h"

#include <QPixmap>
#include <gtest/gtest.h>

using platform::ui::ToolBar;

namespace {

// The pixmap's size is what counts here, since the icon sizes of the buttons are checked against
// it.
QIcon glyph(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::blue);
    return QIcon(pixmap);
}

// Pixels of the title's colour inside the title's box.
int titlePixels(ToolBar& bar, const QColor& color) {
    const QImage image = bar.grab().toImage();
    // From the title's position to the bar's right edge, 20 pixels high.
    const QRect box(bar.titlePosition(), QSize(bar.width() - bar.titlePosition().x(), 20));
    int count = 0;
    for (int x = box.left(); x < std::min(box.right(), image.width()); ++x) {
        for (int y = box.top(); y < std::min(box.bottom(), image.height()); ++y) {
            // An exact match, so blended pixels at the edges of letters do not count.
            count += QColor(image.pixel(x, y)) == color ? 1 : 0;
        }
    }
    return count;
}

TEST(ToolBarTest, ButtonsAreFlatAndLaidOutFromTheLeft) {
    ToolBar bar;
    bar.resize(632, 42);
    QToolButton* euro = bar.addButton("SpeedButton1", glyph({44, 32}), {40, 40});
    QToolButton* bin = bar.addButton("SpeedButton2", glyph({32, 32}), {40, 40});
    QToolButton* calc = bar.addButton("SpeedButton3", glyph({32, 32}), {40, 40});
    EXPECT_EQ(euro->x(), 0);
    EXPECT_EQ(bin->x(), 40);
    // The widths of the two buttons before it: 40 + 40.
    EXPECT_EQ(calc->x(), 80);
    EXPECT_EQ(calc->size(), QSize(40, 40));
    EXPECT_TRUE(bin->autoRaise());
    EXPECT_EQ(bin->iconSize(), QSize(32, 32));
    // The 44 pixel wide glyph is limited to the button's 40; its height of 32 fits and stays.
    EXPECT_EQ(euro->iconSize(), QSize(40, 32));
    EXPECT_EQ(bar.findChild<QToolButton*>("SpeedButton2"), bin);
    EXPECT_EQ(bar.sizeHint().height(), 42);
}

TEST(ToolBarTest, TheTitleIsPartOfTheBarsPaintingAndSurvivesRepaints) {
    ToolBar bar;
    bar.resize(632, 42);
    bar.setBarColor(QColor(255, 255, 0));
    QFont font = bar.font();
    font.setPointSize(14);
    bar.setTitle("BELASTINGPLICHTIGE & PARTNER", QPoint(300, 10), font, Qt::black);
    // The ampersand is kept as text, not taken for a shortcut mark.
    EXPECT_EQ(bar.property("titleText").toString(), "BELASTINGPLICHTIGE & PARTNER");
    const int first = titlePixels(bar, Qt::black);
    // Makes the comparison after the repaint meaningful: two blank titles would be equal too.
    EXPECT_GT(first, 50);
    bar.setBarColor(QColor(255, 0, 0));
    EXPECT_EQ(titlePixels(bar, Qt::black), first);
    // A point left of the title, which starts at x = 300, so it shows the bar's own colour.
    EXPECT_EQ(QColor(bar.grab().toImage().pixel(200, 30)), QColor(255, 0, 0));

    bar.clearTitle();
    EXPECT_EQ(bar.property("titleText").toString(), "");
    EXPECT_EQ(titlePixels(bar, Qt::black), 0);
}

} // namespace
