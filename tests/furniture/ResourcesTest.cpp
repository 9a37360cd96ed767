/*
 * Checks that the images built into the program can be loaded with the expected size and
 * transparency, and that ResourceIcon hands them out unchanged. Both tests go by the path
 * constants, so an image dropped from the build shows up as a null image.
 */
#include "resources/Resources.h"

#include "furniture/Glyphs.h"

#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

TEST(ResourcesTest, ImagesAreCompiledInWithTheirSizes) {
    const struct {
        const char* path;
        QSize size;
    } cases[] = {
        {resources::IconPijl, {16, 16}},
        {resources::GlyphEuro, {44, 32}},
        {resources::GlyphWasteBin, {32, 32}},
        {resources::GlyphCalculator, {32, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QImage image(QString::fromLatin1(c.path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        // Transparent background, as the glyphs' corner colour once was.
        EXPECT_TRUE(image.hasAlphaChannel());
        // Two opposite corners are sampled, bottom left and top right; an alpha channel alone
        // could still be fully opaque.
        EXPECT_EQ(image.pixelColor(0, image.height() - 1).alpha(), 0);
        EXPECT_EQ(image.pixelColor(image.width() - 1, 0).alpha(), 0);
    }
    EXPECT_EQ(QIcon(QString::fromLatin1(resources::IconPijl)).availableSizes(),
              QList<QSize>{QSize(16, 16)});
}

TEST(ResourcesTest, ResourceIconsShowTheImagesAsTheyAreStored) {
    for (const char* path : {resources::IconPijl, resources::GlyphEuro, resources::GlyphWasteBin,
                             resources::GlyphCalculator}) {
        SCOPED_TRACE(path);
        const QImage stored(QString::fromLatin1(path));
        ASSERT_FALSE(stored.isNull());
        // Asked twice: the second icon comes from what the first one decoded.
        for (int round = 0; round < 2; ++round) {
            const QIcon icon = ResourceIcon(path);
            ASSERT_FALSE(icon.isNull());
            EXPECT_EQ(icon.availableSizes(), QList<QSize>{stored.size()});
            // Images of different formats never compare equal, and a trip through a pixmap may
            // change the format, so both sides are converted first.
            EXPECT_EQ(icon.pixmap(stored.size())
                          .toImage()
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                      stored.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }
    // An unknown path gives a null icon, not an exception.
    EXPECT_TRUE(ResourceIcon(":/dadudazeru/glyphs/Geen").isNull());
}
