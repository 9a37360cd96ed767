/*
 * Checks the small controls one by one: the tag on a label, the line list of a memo, the focus
 * handlers of memo and rich edit, and the stepping and painting of a progress bar. Most checks
 * need no window on screen; the focus and paint tests show one and wait for it first, since those
 * events depend on it.
 */
#include "platform/ui/Controls.h"

#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform::ui;

namespace {

TEST(ControlsTest, TagIsAFreeIntegerDefaultingToZero) {
    QWidget widget;
    Label label(&widget);
    EXPECT_EQ(tagOf(&label), 0);
    // A null widget is allowed and reads as tag 0.
    EXPECT_EQ(tagOf(nullptr), 0);
    setTagOf(&label, 7);
    EXPECT_EQ(tagOf(&label), 7);
    EXPECT_FALSE(label.wordWrap());
}

TEST(ControlsTest, MemoKeepsItsLinesAndIsReadOnlyOutsideTheTabOrder) {
    Memo memo;
    EXPECT_TRUE(memo.lines().isEmpty());
    memo.addLine("");
    memo.addLine("Drempel box I: 500");
    EXPECT_EQ(memo.lines(), (QStringList{"", "Drempel box I: 500"}));
    memo.clearLines();
    EXPECT_TRUE(memo.lines().isEmpty());
    memo.addLine("Categorie");
    EXPECT_EQ(memo.lines(), QStringList{"Categorie"});
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_FALSE(memo.focusPolicy() & Qt::TabFocus);

    // Replacing every line at once reads back the same as clearing and adding them.
    const QStringList cases[] = {{"> Cat 1: 500", "> Cat 2: 0", "Bedrag"}, {}, {""}, {"", "x"}};
    // One memo serves all cases, so each setLines also has to remove what the previous case left.
    // An empty list and a list with one empty line must stay apart, although both have no text to
    // show.
    for (const QStringList& lines : cases) {
        memo.setLines(lines);
        EXPECT_EQ(memo.lines(), lines);
        memo.addLine("erbij");
        EXPECT_EQ(memo.lines(), lines + QStringList{"erbij"});
    }
}

TEST(ControlsTest, EnterHandlersRunOnFocusAndAreGuarded) {
    testsupport::Recording recording;
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* memo = new Memo(&window);
    auto* note = new RichEdit(&window);
    int memoEntered = 0;
    memo->onEnter = [&] {
        ++memoEntered;
    };
    note->onEnter = [&] {
        // The focus moves on from inside the handler, which then throws: the error is reported and
        // the move still holds.
        edit->setFocus();
        throw std::runtime_error("notitie");
    };
    window.show();
    // Without an active window setFocus would not deliver the focus events that the handlers wait
    // for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    memo->setFocus();
    EXPECT_EQ(memoEntered, 1);
    note->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(recording.errors, std::vector<std::string>{"notitie"});
    EXPECT_EQ(note->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(note->isReadOnly());
}

TEST(ControlsTest, ProgressBarStepsAndStartsOverPastTheMaximum) {
    ProgressBar bar;
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.step(), 10);
    bar.setRange(0, 4);
    bar.setStep(1);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        bar.stepIt();
        seen.push_back(bar.value());
    }
    // Past the maximum the bar goes on with the excess: after 4 the next step would be 5, and 5 -
    // 4 = 1.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 1, 2}));
    bar.setRange(0, 100);
    bar.setValue(95);
    bar.setStep(10);
    bar.stepIt();
    // The same rule with a larger step: 95 + 10 = 105, which is 5 past 100.
    EXPECT_EQ(bar.value(), 5);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // False passes the event on, so the bar still paints itself while being counted.
        return false;
    }
};

TEST(ControlsTest, AProgressBarOnScreenIsPaintedWhenTheEventLoopComesBackNotAtEachStep) {
    ProgressBar bar;
    bar.resize(150, 16);
    bar.setRange(0, 4);
    bar.setStep(1);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Handles the paints that showing the bar caused before counting starts.
    QApplication::processEvents();
    PaintCounter counter;
    bar.installEventFilter(&counter);
    for (int i = 0; i < 4; ++i)
        bar.stepIt();
    bar.setPosition(2);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(bar.value(), 2);
    // Retries while running the event loop, which is what lets the postponed paint arrive.
    QTRY_VERIFY(counter.paints > 0);
    EXPECT_TRUE(bar.updatesEnabled());
}

} // namespace
