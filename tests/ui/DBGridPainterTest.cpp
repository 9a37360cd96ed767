// Painting: the cell handler's colours are what the model reports and what is on screen.

#include "platform/ui/DBGridPainter.h"

#include "DBGridFixture.h"
#include "platform/ui/DBGrid.h"
#include "tests/support/QtPrinters.h"

#include <QBrush>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

using platform::db::DataSetState;
using platform::ui::DBGrid;
using uitest::EmptyGridTest;
using uitest::GridTest;

namespace {

TEST_F(GridTest, ColoursThroughTheModelAreWhatTheHandlerPaints) {
    const QColor line(0x00, 0x72, 0xA8);
    const QColor current(0x00, 0x51, 0x77);
    // The checks run from general to particular, and a later one overwrites what an earlier one
    // set: the current row gets a white font, but a negative amount in it ends up red. The default
    // drawing comes last because it paints with what the canvas then holds.
    grid().onDrawColumnCell = [&](const QRect& rect, int column, DBGrid::Column& col,
                                  const DBGrid::DrawState& s, DBGrid::CellCanvas& canvas) {
        if (s.currentRow) {
            canvas.brush = line;
            canvas.font = Qt::white;
        }
        if (s.currentCell && s.focused)
            canvas.brush = current;
        if (col.fieldName == "BEDRAG" && s.row >= 0) {
            const platform::db::Value v = data.table->valueAt(s.row, data.field("BEDRAG"));
            const auto* amount = std::get_if<platform::db::Currency>(&v);
            if (amount != nullptr && *amount < platform::db::Currency())
                canvas.font = Qt::red;
        }
        grid().defaultDrawColumnCell(rect, column, col, s, canvas);
    };
    select(1, 0);
    auto colour = [&](int row, int column, int role) {
        return model().data(model().index(row, column), role).value<QBrush>().color();
    };
    EXPECT_EQ(colour(0, 0, Qt::BackgroundRole), QColor(Qt::white));
    EXPECT_EQ(colour(1, 1, Qt::BackgroundRole), line);
    EXPECT_EQ(colour(1, 1, Qt::ForegroundRole), QColor(Qt::white));
    EXPECT_EQ(colour(1, 0, Qt::BackgroundRole), current);
    EXPECT_EQ(colour(1, 3, Qt::ForegroundRole), QColor(Qt::red));
    EXPECT_EQ(colour(2, 3, Qt::ForegroundRole), QColor(Qt::black));

    // The painted pixels carry the same colours.
    const QImage image = grid().viewport()->grab().toImage();
    // One pixel inside the cell's corner lies on the background, clear of the text. The grabbed
    // image counts in device pixels, so the point is scaled: at a ratio of 2, (11, 21) is read at
    // (22, 42).
    const QPoint corner = grid().visualRect(model().index(1, 1)).topLeft() + QPoint(1, 1);
    EXPECT_EQ(image.pixelColor(corner * image.devicePixelRatio()), line);
    const QPoint other = grid().visualRect(model().index(2, 1)).topLeft() + QPoint(1, 1);
    EXPECT_EQ(image.pixelColor(other * image.devicePixelRatio()), QColor(Qt::white));
}

TEST_F(GridTest, TitlesArePaintedInTheirColumnsColours) {
    grid().column(2).titleColor = QColor(0x00, 0x80, 0xC0);
    grid().column(2).titleFontColor = Qt::white;
    grid().refreshLayout();
    QHeaderView* header = grid().horizontalHeader();
    const QImage image = header->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const int middle = header->height() / 2;
    // Near the left edge of each section, left of the title text.
    const QPoint third(header->sectionViewportPosition(2) + 1, middle);
    const QPoint first(header->sectionViewportPosition(0) + 1, middle);
    EXPECT_EQ(image.pixelColor(third * ratio), QColor(0x00, 0x80, 0xC0));
    // Column 0 was left alone, so the colours of column 2 must not spread to it.
    EXPECT_EQ(image.pixelColor(first * ratio), grid().column(0).titleColor);
    EXPECT_EQ(header->height(), QFontMetrics(grid().titleFont(2)).height() + 4);
}

// A title wider than its section is drawn narrower at the same height until it fits, down to
// three fifths of its width; one that fits keeps its font.
TEST(TitleFontTest, ATitleTooWideForItsSectionIsNarrowedToFit) {
    QFont bold(QStringLiteral("DejaVu Sans Condensed"), 11);
    bold.setBold(true);
    const QString title = QStringLiteral("WONING");
    // Rounded up, so that a whole number of pixels really holds the text: an advance of 61.2 needs
    // 62, and with 61 the case of exactly its width would not fit.
    const int natural = static_cast<int>(std::ceil(QFontMetricsF(bold).horizontalAdvance(title)));
    struct Case {
        const char* name;
        int room; // what the section leaves for the text
        bool narrowed;
        bool fits;
    };
    // With a natural width of 60 the rooms are 70, 60, 48 and 20. For 48 a stretch near 80 is
    // enough; 20 would need about 33, below the floor of 60, so that title is narrowed and still
    // too wide.
    const Case cases[] = {
        {"room to spare", natural + 10, false, true},
        {"exactly its width", natural, false, true},
        {"a fifth too narrow", natural * 4 / 5, true, true},
        {"a third of its width", natural / 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // titleTextRoom takes a margin off the section, and 200 less its room is that margin. If
        // it gave 192 for 200, a room of 60 would need a section of 68. The next check confirms
        // that the margin is the same at this width.
        const int section = c.room + (200 - platform::ui::grid::titleTextRoom(200));
        ASSERT_EQ(platform::ui::grid::titleTextRoom(section), c.room);
        const QFont font = platform::ui::grid::fittedTitleFont(bold, title, section);
        EXPECT_EQ(font.pointSize(), 11);
        EXPECT_TRUE(font.bold());
        EXPECT_EQ(font.stretch() != bold.stretch(), c.narrowed) << font.stretch();
        // A stretch of 0 means that the QFont has none set, which counts here as the full 100.
        EXPECT_GE(font.stretch() > 0 ? font.stretch() : 100, 60);
        if (c.fits && c.narrowed) {
            // Narrowed no further than needed: in a room of 48 the text must be wider than 43.
            EXPECT_GT(QFontMetricsF(font).horizontalAdvance(title), c.room * 9 / 10);
        }
        EXPECT_EQ(QFontMetricsF(font).horizontalAdvance(title) <= c.room, c.fits);
    }
}

} // namespace
