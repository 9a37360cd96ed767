/*
 * Checks the height rule for labels twice: as a bare function from height to height, and applied
 * to a window with nested children. The second test mixes labels that must change with ones that
 * must not.
 */
#include "furniture/LabelHeights.h"

#include "platform/ui/Controls.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

// Both sides of each limit are tried: 20 gives 18 and 21 gives 35, 35 stays and 36 gives 40, while
// 41 and up are kept. Zero and negative heights land in the lowest band.
TEST(LabelHeightsTest, HeightsSnapToTheirBand) {
    const struct {
        int height, snapped;
    } cases[] = {{0, 18},  {13, 18}, {20, 18}, {21, 35}, {30, 35}, {35, 35},
                 {36, 40}, {40, 40}, {41, 41}, {90, 90}, {-3, 18}};
    for (const auto& c : cases)
        EXPECT_EQ(SnappedLabelHeight(c.height), c.snapped) << c.height;
}

TEST(LabelHeightsTest, OnlyTheWindowsUntaggedLabelsSnap) {
    QWidget window;
    auto* page = new QWidget(&window);
    auto label = [](QWidget* parent, int height, int tag) {
        auto* l = new platform::ui::Label(parent);
        l->setGeometry(10, 10, 120, height);
        platform::ui::setTagOf(l, tag);
        return l;
    };
    platform::ui::Label* label3 = label(&window, 13, 0);
    platform::ui::Label* label4 = label(page, 21, 0);
    platform::ui::Label* label5 = label(page, 36, 0);
    platform::ui::Label* label10 = label(page, 41, 0);
    platform::ui::Label* tagged = label(page, 13, 1);
    // A panel built on QLabel is no label of the layout rules.
    auto* panelInfo = new QLabel(page);
    panelInfo->setGeometry(0, 0, 600, 13);

    SnapLabelHeights(&window);

    EXPECT_EQ(label3->height(), 18);
    EXPECT_EQ(label4->height(), 35);
    EXPECT_EQ(label5->height(), 40);
    EXPECT_EQ(label10->height(), 41);
    EXPECT_EQ(tagged->height(), 13);
    EXPECT_EQ(panelInfo->height(), 13);
    // Only the height may change.
    EXPECT_EQ(label4->width(), 120);
    EXPECT_EQ(label4->pos(), QPoint(10, 10));
}
