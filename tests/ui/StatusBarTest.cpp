/*
 * Checks how the status bar divides its width, paints its panels and reports errors. Most tests
 * fill a bar from the same four panels and give it a paint handler, then call grab(), which paints
 * at once and runs that handler. The text of an owner-drawn panel exists only after such a paint,
 * so panelTexts() is read both before and after it. Positions and colours are checked on the
 * grabbed image.
 */
#include "platform/ui/StatusBar.h"

#include "platform/errors/Errors.h"
#include "platform/ui/Controls.h"
#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <stdexcept>

using platform::ui::ProgressBar;
using platform::ui::StatusBar;
using Style = StatusBar::PanelStyle;

namespace {

// One panel that the bar draws itself and three for the handler. The last width, 50, does not show
// in the layout, since that panel takes whatever is left.
std::vector<StatusBar::Panel> fourPanels() {
    return {{"", 100, Style::Text},
            {"", 200, Style::OwnerDraw},
            {"", 100, Style::OwnerDraw},
            {"", 50, Style::OwnerDraw}};
}

TEST(StatusBarTest, TheLastPanelRunsToTheRightEdge) {
    StatusBar bar;
    EXPECT_EQ(bar.height(), 21);
    bar.resize(632, 21);
    bar.setPanels(fourPanels());
    // 632 - (100 + 200 + 100) = 232 for the last panel.
    EXPECT_EQ(bar.panelWidths(), (QVariantList{100, 200, 100, 232}));
    bar.setPanelWidth(0, 79);
    bar.setPanelWidth(1, 210);
    bar.setPanelWidth(2, 90);
    // 632 - (79 + 210 + 90) = 253.
    EXPECT_EQ(bar.panelWidths(), (QVariantList{79, 210, 90, 253}));
    // The panel starts at 379, the sum of the first three widths, and its rectangle begins one
    // pixel further in.
    EXPECT_EQ(bar.panelRect(3).left() - 1, 379);
    // QRect::right() is the last pixel inside, so +1 gives the rectangle's outer edge and the
    // second +1 is the pixel kept free beside it.
    EXPECT_EQ(bar.panelRect(3).right() + 2, 632);
    bar.resize(1000, 21);
    // The widths that were set survive the resize, and the last panel absorbs the change: 1000 -
    // 379 = 621.
    EXPECT_EQ(bar.panelWidths().back().toInt(), 621);
    EXPECT_EQ(bar.panelRect(3).right() + 2, 1000);
}

TEST(StatusBarTest, OwnerDrawnPanelsShowOnlyWhatTheHandlerDrew) {
    StatusBar bar;
    bar.resize(632, 21);
    bar.setPanels(fourPanels());
    QFont font = bar.font();
    font.setBold(true);
    bar.setFont(font);
    // The bar is the parent and deletes it. The geometry set next is replaced by the handler when
    // panel 3 is painted.
    auto* progress = new ProgressBar(&bar);
    progress->setGeometry(408, 7, 150, 8);
    std::vector<StatusBar::Canvas> canvases;
    bar.onDrawPanel = [&](StatusBar& self, int index, const QRect& rect,
                          StatusBar::Canvas& canvas) {
        // Copied before the handler changes the colour, so the list holds the canvas as the bar
        // handed it over.
        canvases.push_back(canvas);
        canvas.fontColor = Qt::black;
        if (index == 1) {
            self.textOut(canvas, rect.left(), rect.top(), " Jansen", index);
        } else if (index == 2) {
            self.textOut(canvas, rect.left(), rect.top(), " Bel.plichtige", index);
        } else if (index == 3) {
            progress->setGeometry(rect.left(), rect.top(), rect.width(), self.height() - 5);
        }
    };
    bar.setPanelText(0, "Bladeren");
    // Panel 1 is owner-drawn, so this text must not turn up in panelTexts(), before or after
    // painting.
    bar.setPanelText(1, "nooit te zien");
    EXPECT_EQ(bar.panelTexts(), (QStringList{"Bladeren", "", "", ""})) << "nothing painted yet";

    const QImage image = bar.grab().toImage();
    EXPECT_EQ(bar.panelTexts(), (QStringList{"Bladeren", " Jansen", " Bel.plichtige", ""}));
    // One call for each of panels 1 to 3; panel 0 does not go through the handler.
    ASSERT_EQ(canvases.size(), 3u);
    EXPECT_EQ(canvases[0].brushColor, bar.palette().color(QPalette::Button));
    EXPECT_TRUE(canvases[0].font.bold());
    // The height is the bar's 21 less 5, so 16.
    EXPECT_EQ(progress->geometry(),
              QRect(bar.panelRect(3).topLeft(), QSize(bar.panelRect(3).width(), 16)));
    // The drawn text is on screen: some pixel of panel 1 is darker than the face.
    const QRect panel1 = bar.panelRect(1);
    bool dark = false;
    for (int x = panel1.left(); x < panel1.left() + 60 && !dark; ++x) {
        for (int y = panel1.top(); y < panel1.bottom(); ++y) {
            dark = dark || qGray(image.pixel(x, y)) < 100;
        }
    }
    EXPECT_TRUE(dark);
}

// The rows of a panel that hold text darker than the face, top and bottom.
std::pair<int, int> inkRows(const QImage& image, const QRect& panel) {
    // Both stay -1 when the panel holds no dark pixel.
    int top = -1;
    int bottom = -1;
    for (int y = panel.top(); y <= panel.bottom(); ++y)
        for (int x = panel.left() + 2; x < panel.right() - 2; ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                // Rows are visited downwards: the first one with ink fixes the top, later ones
                // keep moving the bottom.
                top = top < 0 ? y : top;
                bottom = y;
            }
    return {top, bottom};
}

// The state word that the bar draws itself stands level with the texts that the paint handler
// draws at the top of their panels, at the design height and in a taller bar.
TEST(StatusBarTest, TheTextPanelIsLevelWithTheOwnerDrawnOnes) {
    for (const int height : {21, 35}) {
        SCOPED_TRACE(height);
        StatusBar bar;
        bar.resize(632, height);
        bar.setPanels(fourPanels());
        bar.onDrawPanel = [](StatusBar& self, int index, const QRect& rect,
                             StatusBar::Canvas& canvas) {
            canvas.fontColor = Qt::black;
            // The leading space moves the word sideways only, so its rows can be compared with
            // those of panel 0.
            if (index == 1)
                self.textOut(canvas, rect.left(), rect.top(), " Bladeren", index);
        };
        bar.setPanelText(0, "Bladeren");
        const QImage image = bar.grab().toImage();
        const auto word = inkRows(image, bar.panelRect(0));
        // Without this, two empty panels would both give {-1, -1} and pass as level.
        ASSERT_GE(word.first, 0);
        EXPECT_EQ(word, inkRows(image, bar.panelRect(1)));
    }
}

TEST(StatusBarTest, AMissingPanelIsARangeError) {
    StatusBar bar;
    bar.setPanels(fourPanels());
    // Four panels have indexes 0 to 3, so 4 is the first one outside.
    EXPECT_THROW(bar.setPanelWidth(4, 10), platform::ERangeError);
    EXPECT_THROW(bar.setPanelText(-1, "x"), platform::ERangeError);
    EXPECT_THROW(bar.panel(7), platform::ERangeError);
    bar.setPanels({});
    EXPECT_THROW(bar.setPanelWidth(0, 10), platform::ERangeError);
    // Asking for the rectangle of a missing panel gives a null one instead of throwing.
    EXPECT_TRUE(bar.panelRect(0).isNull());
}

TEST(StatusBarTest, AnErrorInThePaintHandlerGoesToTheHook) {
    testsupport::Recording recording;
    StatusBar bar;
    bar.resize(300, 21);
    bar.setPanels(fourPanels());
    bar.onDrawPanel = [](StatusBar&, int index, const QRect&, StatusBar::Canvas&) {
        if (index == 1) {
            throw std::runtime_error("tekenfout");
        }
    };
    // Qt does not support exceptions passing through its event handling, so the bar has to catch
    // this one while painting.
    EXPECT_NO_THROW(bar.grab());
    EXPECT_EQ(recording.errors, std::vector<std::string>{"tekenfout"});
}

} // namespace
