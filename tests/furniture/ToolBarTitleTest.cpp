#include "furniture/ToolBarTitle.h"

#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>

using platform::ui::ToolBar;

namespace {

// Black pixels inside the box and none outside it: the title is painted in black there.
void expectBlackTextOnlyIn(const QImage& image, const QRect& box) {
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::black))
                ++(box.contains(x, y) ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

} // namespace

TEST(ToolBarTitleTest, BannerByFiscalPartnerMark) {
    const struct {
        const char* partner;
        QColor color;
        const char* title;
    } cases[] = {
        {"J", QColor(0xFF, 0xFF, 0x00), "BELASTINGPLICHTIGE & PARTNER"},
        {"N", QColor(0xFF, 0x00, 0x00), "BELASTINGPLICHTIGE"},
        {"", QColor(0xFF, 0x00, 0x00), "BELASTINGPLICHTIGE"},
        {"j", QColor(0xFF, 0x00, 0x00), "BELASTINGPLICHTIGE"},
        {"JA", QColor(0xFF, 0x00, 0x00), "BELASTINGPLICHTIGE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.partner);
        ToolBar bar;
        bar.resize(800, 42);
        ShowTitleBanner(&bar, QString::fromLatin1(c.partner));

        EXPECT_EQ(bar.barColor(), c.color);
        EXPECT_EQ(bar.titleText(), QString::fromLatin1(c.title));

        const QFont font = bar.titleFont();
        EXPECT_EQ(font.pointSize(), 14);
        EXPECT_FALSE(font.bold());
        EXPECT_FALSE(font.italic());
        const QFontMetrics metrics(font, &bar);
        const int textWidth = metrics.horizontalAdvance(bar.titleText());
        const int firstWidth = metrics.horizontalAdvance(QStringLiteral("B"));
        ASSERT_GT(firstWidth, 0);
        EXPECT_EQ(bar.titlePosition(), QPoint(800 - textWidth - firstWidth, 42 / 4));

        // Painted with the bar: the text sits in its box in black, and stays after a repaint.
        const QRect box(bar.titlePosition(), QSize(textWidth, metrics.height()));
        expectBlackTextOnlyIn(bar.grab().toImage(), box);
        expectBlackTextOnlyIn(bar.grab().toImage(), box);
    }
}

TEST(ToolBarTitleTest, TitlePlacementFollowsTheBarSize) {
    ToolBar bar;
    const QString text = QStringLiteral("BELASTINGPLICHTIGE");
    const QFontMetrics metrics(ToolBarTitleFont(), &bar);
    for (const QSize size : {QSize(632, 42), QSize(1024, 57), QSize(100, 21)}) {
        SCOPED_TRACE(size.width());
        bar.resize(size);
        DrawToolBarTitle(&bar, text, Qt::blue);
        EXPECT_EQ(bar.titlePosition().x(), size.width() - metrics.horizontalAdvance(text) -
                                               metrics.horizontalAdvance(QStringLiteral("B")));
        EXPECT_EQ(bar.titlePosition().y(), size.height() / 4);
    }
    // An empty title is drawn as nothing rather than failing on its first character.
    EXPECT_NO_THROW(DrawToolBarTitle(&bar, QString(), Qt::black));
    EXPECT_EQ(bar.titleText(), QString());
}

// The title is part of the bar's painting, so it outlives a change of size: placed again, it
// keeps to the rule for the new width; a bar without a title stays without one.
TEST(ToolBarTitleTest, PlacedAgainAfterTheBarChangedSize) {
    ToolBar bar;
    bar.resize(800, 42);
    ShowTitleBanner(&bar, QStringLiteral("J"));
    const QFontMetrics metrics(bar.titleFont(), &bar);
    const int textWidth = metrics.horizontalAdvance(bar.titleText());
    const int firstWidth = metrics.horizontalAdvance(QStringLiteral("B"));
    for (const int width : {632, 1020, 800}) {
        SCOPED_TRACE(width);
        bar.resize(width, 42);
        PlaceToolBarTitle(&bar);
        EXPECT_EQ(bar.titlePosition(), QPoint(width - textWidth - firstWidth, 42 / 4));
        EXPECT_EQ(bar.titleText(), QStringLiteral("BELASTINGPLICHTIGE & PARTNER"));
        EXPECT_EQ(bar.barColor(), QColor(0xFF, 0xFF, 0x00));
        expectBlackTextOnlyIn(bar.grab().toImage(),
                              QRect(bar.titlePosition(), QSize(textWidth, metrics.height())));
    }

    ToolBar plain;
    plain.resize(632, 42);
    PlaceToolBarTitle(&plain);
    EXPECT_EQ(plain.titleText(), QString());
    EXPECT_NO_THROW(PlaceToolBarTitle(nullptr));
}
