/*
 * Checks the window behaviour the application's forms build on: the order of life-cycle events,
 * the key preview, closing, focus, placement and scaling. The tests hang lambdas on the form's
 * hooks, let these write to a log, and compare the whole log, so a missing, extra or misplaced
 * call shows up. Two fixtures carry most of the work, one with two edits for keys and focus and
 * one whose close hooks can be made to throw. Exceptions from hooks are expected in a Recording
 * and not at the caller, so tests that provoke them create it first. Modal tests queue their steps
 * with a zero timer, because showModal() returns only after the window has closed.
 */
#include "platform/ui/Form.h"

#include "platform/errors/Errors.h"
#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>
#include <stdexcept>

using platform::ui::Form;

namespace {

// A control that records the keys it is given.
class KeyLog : public QLineEdit {
public:
    // The log is held by reference and shared with the form's preview, so that one list shows the
    // order between form and control.
    KeyLog(QWidget* parent, QStringList& log)
        : QLineEdit(parent)
        , log_(log) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Function keys carry no text, so they are logged as a bare "control:". Logging comes
        // before the base class handles the key, which keeps the entry even when the edit ignores
        // it.
        log_ << QStringLiteral("control:%1").arg(event->text());
        QLineEdit::keyPressEvent(event);
    }

private:
    QStringList& log_;
};

// A shown, active form with the focus in a logging edit. Form and log are declared before the edit
// because the member initialisers pass both to it.
struct KeyForm {
    KeyForm()
        : edit(new KeyLog(&form, log))
        , other(new QLineEdit(&form)) {
        form.resize(300, 200);
        edit->setGeometry(10, 10, 100, 20);
        other->setGeometry(10, 40, 100, 20);
        // The preview logs the key's name and the control logs its text, so a press of A gives
        // "down:A" followed by "control:a".
        form.onKeyDown = [this](int key, Qt::KeyboardModifiers) {
            log << QStringLiteral("down:%1").arg(QKeySequence(key).toString());
        };
        form.show();
        // Keyboard focus is only given within the active window, so setFocus() has to wait for the
        // activation.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        edit->setFocus();
    }
    Form form;
    QStringList log;
    KeyLog* edit;
    QLineEdit* other;
};

TEST(FormTest, EventsArriveInOrderAndShowOnlyOnce) {
    testsupport::Recording recording;
    Form form;
    QStringList events;
    form.onCreate = [&] {
        events << "create";
    };
    form.onShow = [&] {
        events << "show";
    };
    form.onActivate = [&] {
        events << "activate";
    };
    form.onResize = [&] {
        events << QStringLiteral("resize %1").arg(form.width());
    };
    form.onClose = [&] {
        events << "close";
    };
    form.create();
    form.resize(400, 300);
    EXPECT_EQ(events, QStringList{"create"}) << "nothing but creation before the show";

    // The timer fires inside the event loop of showModal(). Its steps run with the window on
    // screen, and the close() at the end is what lets showModal() return.
    QTimer::singleShot(0, &form, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        form.resize(500, 300);
        // Hiding and showing again must add nothing to the log: the show event belongs to the
        // first showing only.
        form.hide();
        form.show();
        form.close();
    });
    form.showModal();
    EXPECT_FALSE(form.isVisible());
    // The resize to 400 was made before the show and is reported once the window appears, after
    // "show" and before "activate"; the resize to 500 is reported at once.
    EXPECT_EQ(events,
              (QStringList{"create", "show", "resize 400", "activate", "resize 500", "close"}));
    EXPECT_TRUE(recording.errors.empty());
}

TEST(FormTest, AnErrorInCreationGoesToTheHook) {
    testsupport::Recording recording;
    Form form;
    form.onCreate = [] {
        throw platform::EDatabaseError("geen alias");
    };
    // create() swallows the exception after passing its message on, so a caller cannot tell from a
    // throw that onCreate failed.
    EXPECT_NO_THROW(form.create());
    EXPECT_EQ(recording.errors, std::vector<std::string>{"geen alias"});
}

TEST(FormTest, KeyPreviewRunsBeforeTheFocusedControl) {
    KeyForm f;
    QTest::keyClick(f.edit, Qt::Key_A);
    QTest::keyClick(f.edit, Qt::Key_F5); // ignored by the edit, propagates to the form
    // F5 reaches the form twice, once as preview and once when the edit ignores it and it
    // propagates; only the first may log "down:F5".
    EXPECT_EQ(f.log, (QStringList{"down:A", "control:a", "down:F5", "control:"}));
    EXPECT_EQ(f.edit->text(), "a");
}

// QTest's presses carry no time stamp, and from one call site they are built at one address: a
// repeated press is still a press of its own, while the propagation of one press is previewed
// once. Each case presses in a loop so that its presses share that address.
TEST(FormTest, EveryRepeatedPressIsPreviewedOnce) {
    // The release flag chooses between a click and a bare press; secondOnWindow sends the second
    // press to the form itself.
    struct Case {
        const char* name;
        Qt::Key key;
        bool release;
        bool secondOnWindow;
        QStringList log;
    };
    const std::vector<Case> cases = {
        {"two clicks on the control",
         Qt::Key_Down,
         true,
         false,
         {"down:Down", "control:", "down:Down", "control:"}},
        {"two presses without a release",
         Qt::Key_B,
         false,
         false,
         {"down:B", "control:b", "down:B", "control:b"}},
        {"a key the control leaves to the window, twice",
         Qt::Key_F5,
         true,
         false,
         {"down:F5", "control:", "down:F5", "control:"}},
        {"the same key on the control, then on the window",
         Qt::Key_PageDown,
         true,
         true,
         {"down:PgDown", "control:", "down:PgDown"}},
    };
    for (const Case& c : cases) {
        KeyForm f;
        for (int i = 0; i < 2; ++i) {
            // A press sent straight to the form does not pass the edit, so the last case has a
            // preview line for it but no "control:" line.
            QWidget* target = i == 1 && c.secondOnWindow ? static_cast<QWidget*>(&f.form) : f.edit;
            // Unlike keyClick(), this call takes the action as an argument, so presses with and
            // without a release share one call site.
            QTest::sendKeyEvent(c.release ? QTest::Click : QTest::Press, target, c.key,
                                QTest::keyToAscii(c.key), Qt::NoModifier);
        }
        EXPECT_EQ(f.log, c.log) << c.name;
    }
}

// A handler that asks the user (a message box answered with the keyboard) while the press is
// being delivered: the press goes on to the parents without a second preview.
TEST(FormTest, KeysOfAnotherWindowLeaveThePressBeingDelivered) {
    KeyForm f;
    QLineEdit box;
    box.show();
    // Limits the nested key to the first preview. Without it, a faulty second preview would press
    // Return again and blur the result; the log alone has to show it.
    int asked = 0;
    f.form.onKeyDown = [&](int key, Qt::KeyboardModifiers) {
        f.log << QStringLiteral("down:%1").arg(QKeySequence(key).toString());
        if (key == Qt::Key_F5 && asked++ == 0) {
            // The press goes to another top-level window while F5 is still under way. If the form
            // then forgot which press it had previewed, the propagation from the edit would add a
            // second "down:F5".
            QTest::keyClick(&box, Qt::Key_Return);
        }
    };
    QTest::keyClick(f.edit, Qt::Key_F5); // ignored by the edit, propagates to the form
    EXPECT_EQ(f.log, (QStringList{"down:F5", "control:"}));
}

TEST(FormTest, KeyPressCanDropOrReplaceTheCharacter) {
    KeyForm f;
    QStringList seen;
    // The character comes by reference: a null QChar drops the press before the control sees it,
    // another character takes its place. Typing "xay" thus leaves "by": x is dropped, a becomes b
    // and y passes.
    f.form.onKeyPress = [&](QChar& c) {
        seen << QString(c);
        if (c == 'x' || c == '\r') {
            c = QChar();
        } else if (c == 'a') {
            c = 'b';
        }
    };
    QTest::keyClicks(f.edit, "xay");
    QTest::keyClick(f.edit, Qt::Key_Return);
    QTest::keyClick(f.edit, Qt::Key_Delete); // no character on the classic desktop
    QKeyEvent bareEnter(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier); // no text given
    QCoreApplication::sendEvent(f.edit, &bareEnter);
    // The second "\r" comes from the Enter event without text, so the handler gets a carriage
    // return for that key even when the event brings none. Delete adds no entry, yet it is
    // previewed by onKeyDown.
    EXPECT_EQ(seen, (QStringList{"x", "a", "y", "\r", "\r"}));
    EXPECT_EQ(f.edit->text(), "by");
    EXPECT_FALSE(f.log.contains("control:x"));
    EXPECT_FALSE(f.log.contains("control:\r"));
    EXPECT_TRUE(f.log.contains("down:Del"));
}

TEST(FormTest, MenuShortcutsAreServedBeforeThePreview) {
    KeyForm f;
    auto* bar = new QMenuBar(&f.form);
    QMenu* menu = bar->addMenu("Aangifte");
    int closes = 0;
    QAction* action = menu->addAction("Afsluiten");
    action->setShortcut(Qt::Key_F12);
    QObject::connect(action, &QAction::triggered, [&] { ++closes; });
    // Child widgets added to a window that is already visible stay hidden until they are shown.
    bar->show();
    f.edit->setFocus();
    // The shortcut takes F12 before it is delivered as a key press, so the preview has nothing to
    // log; F1 belongs to no action and goes the normal way.
    QTest::keyClick(f.edit, Qt::Key_F12);
    QTest::keyClick(f.edit, Qt::Key_F1);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(f.log.contains("down:F12"));
    EXPECT_TRUE(f.log.contains("down:F1"));
}

// Escape rejects an ordinary QDialog and Return can press its default button. Here neither may
// close the window, whether the key starts at the edit or at the form itself.
TEST(FormTest, EscapeAndEnterDoNotCloseTheWindow) {
    KeyForm f;
    QTest::keyClick(f.edit, Qt::Key_Escape);
    QTest::keyClick(f.edit, Qt::Key_Return);
    QTest::keyClick(&f.form, Qt::Key_Escape);
    EXPECT_TRUE(f.form.isVisible());
}

TEST(FormTest, FocusMovesAndThePostedMoveWaitsForTheEvent) {
    KeyForm f;
    f.form.focusNextControl();
    EXPECT_EQ(QApplication::focusWidget(), f.other);
    f.form.postFocusPrevious();
    // The posted move must not have happened yet: a caller inside a key handler can finish its
    // event before the focus leaves the control.
    EXPECT_EQ(QApplication::focusWidget(), f.other);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), f.edit);
}

// Each hook logs first and throws afterwards, so the log shows that it was reached even when it
// fails. The error functions are looked up at each call, which lets a test set or clear them after
// construction.
struct CloseForm {
    CloseForm() {
        form.resize(200, 100);
        form.onSystemCommand = [this](Form::SystemCommand command) {
            log << (command == Form::SystemCommand::Close ? "system close" : "system other");
            if (systemError) {
                systemError();
            }
        };
        form.onClose = [this] {
            log << "close";
            if (closeError) {
                closeError();
            }
        };
        form.show();
    }
    Form form;
    QStringList log;
    std::function<void()> systemError, closeError;
};

// close() from code runs onClose only; the system command is reserved for closes that the user
// starts from the window frame.
TEST(FormTest, CloseFromCodeSkipsTheSystemCommand) {
    testsupport::Recording recording;
    CloseForm f;
    f.form.close();
    EXPECT_EQ(f.log, QStringList{"close"});
    EXPECT_FALSE(f.form.isVisible());
}

TEST(FormTest, SystemCloseAndTheWindowSystemRunTheSystemCommandFirst) {
    testsupport::Recording recording;
    {
        CloseForm f;
        f.form.systemClose();
        EXPECT_EQ(f.log, (QStringList{"system close", "close"}));
        EXPECT_FALSE(f.form.isVisible());
    }
    {
        // What the window system delivers for its close button: a spontaneous close event.
        CloseForm f;
        QCloseEvent event;
        // Qt keeps this setter protected; the QtTest helper class exposes it for events of other
        // types too.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(&f.form, &event); // sendEvent clears the flag
        EXPECT_EQ(f.log, (QStringList{"system close", "close"}));
        // An accepted close event is how the form tells the window system that the window may go.
        EXPECT_TRUE(event.isAccepted());
    }
    {
        // Qt 6.4 closes a widget through its QWindow, and QWindow::close() from code arrives
        // as a close from code: a host that wants the title-bar behaviour calls systemClose.
        CloseForm f;
        // A widget has no QWindow until its native window is created, which the fixture's show()
        // has done.
        ASSERT_NE(f.form.windowHandle(), nullptr);
        f.form.windowHandle()->close();
        EXPECT_EQ(f.log, QStringList{"close"});
        EXPECT_FALSE(f.form.isVisible());
    }
    {
        CloseForm f;
        // Calling by name works only while systemClose is known to the meta-object system, as a
        // slot or invokable method. The direct connection runs it before the call returns, so the
        // log can be read at once.
        EXPECT_TRUE(QMetaObject::invokeMethod(&f.form, "systemClose", Qt::DirectConnection));
        EXPECT_EQ(f.log, (QStringList{"system close", "close"}));
    }
    EXPECT_TRUE(recording.errors.empty());
}

TEST(FormTest, TheFrameHasAHelpButtonWhoseClickIsASystemCommand) {
    testsupport::Recording recording;
    CloseForm f;
    const Qt::WindowFlags flags = f.form.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);

    // Qt sends this event when the help button in the title bar is clicked. The form reports it as
    // a system command other than Close, and the window stays open.
    QEvent help(QEvent::EnterWhatsThisMode);
    QCoreApplication::sendEvent(&f.form, &help);
    EXPECT_EQ(f.log, QStringList{"system other"});
    EXPECT_TRUE(f.form.isVisible());
    EXPECT_TRUE(recording.errors.empty());
}

// An exception in either hook cancels the close. One from the system command also prevents onClose
// from running, and EAbort cancels silently, with nothing reported.
TEST(FormTest, FailuresKeepTheWindowOpen) {
    struct Case {
        const char* name;
        bool system;
        std::function<void()> systemError, closeError;
        QStringList log;
        std::vector<std::string> reported;
    };
    const std::vector<Case> cases = {
        {"abort in system command",
         true,
         [] { throw platform::EAbort(); },
         nullptr,
         {"system close"},
         {}},
        {"error in system command",
         true,
         [] { throw std::runtime_error("NoEmptyRecord"); },
         nullptr,
         {"system close"},
         {"NoEmptyRecord"}},
        {"error in close",
         false,
         nullptr,
         [] { throw platform::EDatabaseError("post mislukt"); },
         {"close"},
         {"post mislukt"}},
        {"error in close after system command",
         true,
         nullptr,
         [] { throw platform::EDatabaseError("post mislukt"); },
         {"system close", "close"},
         {"post mislukt"}},
    };
    for (const Case& c : cases) {
        // A new recording for each case, so the errors of one case cannot appear in the next.
        testsupport::Recording recording;
        CloseForm f;
        f.systemError = c.systemError;
        f.closeError = c.closeError;
        if (c.system) {
            f.form.systemClose();
        } else {
            f.form.close();
        }
        EXPECT_TRUE(f.form.isVisible()) << c.name;
        EXPECT_EQ(f.log, c.log) << c.name;
        EXPECT_EQ(recording.errors, c.reported) << c.name;
        // Once the trouble is gone the window closes.
        f.systemError = nullptr;
        // An empty std::function tests as false, so both hooks now only log and the same form can
        // close normally.
        f.closeError = nullptr;
        f.form.close();
        EXPECT_FALSE(f.form.isVisible()) << c.name;
    }
}

// The first attempt throws in onClose, so the window and its modal loop stay alive. The second,
// through systemClose(), is accepted, and only then does showModal() return with two attempts
// counted.
TEST(FormTest, ModalLoopEndsOnlyWhenTheCloseIsAccepted) {
    testsupport::Recording recording;
    Form form;
    int attempts = 0;
    form.onClose = [&] {
        if (++attempts == 1) {
            throw platform::EDatabaseError("nog niet");
        }
    };
    QTimer::singleShot(0, &form, [&] {
        form.close();
        EXPECT_TRUE(form.isVisible());
        form.systemClose();
    });
    form.showModal();
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(form.isVisible());
}

// While a position is held, a move is undone before move() returns, as no events are processed in
// between. Passing nullopt releases the window again.
TEST(FormTest, HeldPositionPutsTheWindowBack) {
    Form form;
    form.resize(200, 100);
    form.setHeldPosition(QPoint(50, 60));
    form.show();
    form.move(300, 200);
    EXPECT_EQ(form.pos(), QPoint(50, 60));
    form.setHeldPosition(std::nullopt);
    form.move(300, 200);
    EXPECT_EQ(form.pos(), QPoint(300, 200));
}

TEST(FormTest, OuterGeometryIncludesTheFrame) {
    Form form;
    form.setOuterGeometry(10, 20, 632, 418);
    form.show();
    // The frame's size is known only once the window is shown, so the client size expected below
    // is the outer size less the measured frame, whatever the platform draws.
    const QSize frame = form.frameGeometry().size() - form.size();
    EXPECT_EQ(form.outerWidth(), 632);
    EXPECT_EQ(form.outerHeight(), 418);
    EXPECT_EQ(form.size(), QSize(632, 418) - frame);
    EXPECT_EQ(form.pos(), QPoint(10, 20));
    // A visible window must take a new outer size as well, with its frame already in place.
    form.setOuterGeometry(0, 0, 1000, 700);
    EXPECT_EQ(form.outerWidth(), 1000);
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(0, 0));
}

// A placement on an available area of 800 x 560 at (0, 40) (a task bar above), with a smallest
// usable size of 400 x 300.
TEST(FormTest, APlacementIsFittedOnTheAvailableArea) {
    // The limits of a 32-bit integer kept in 64 bits, so that adding a position and a size at
    // these values does not overflow.
    constexpr std::int64_t Max = 0x7fffffff;
    constexpr std::int64_t Min = -Max - 1;
    const QRect area(0, 40, 800, 560);
    // Without keepPosition the window shifts: left 5000 becomes 800 - 632 = 168 and top becomes
    // 600 - 439 = 161. With it the size shrinks: from (100, 80) there is room for 700 x 520. Held
    // at 790, it moves left only until the smallest width fits, 800 - 400 = 400.
    const struct {
        const char* name;
        std::int64_t left, top, width, height;
        bool keepPosition;
        QRect fitted;
    } cases[] = {
        {"fits as it is", 10, 50, 632, 439, false, {10, 50, 632, 439}},
        {"as large as the screen", 0, 0, 800, 600, false, {0, 40, 800, 560}},
        {"no size", 10, 50, 0, -1, false, {10, 50, 400, 300}},
        {"off to the right and below", 5000, 5000, 632, 439, false, {168, 161, 632, 439}},
        {"the largest values", Max, Max, Max, Max, false, {0, 40, 800, 560}},
        {"the smallest values", Min, Min, Min, Min, false, {0, 40, 400, 300}},
        {"held: the size gives way", 100, 80, 800, 600, true, {100, 80, 700, 520}},
        {"held off the area: as near as the smallest size allows",
         790,
         0,
         632,
         439,
         true,
         {400, 40, 400, 439}},
        {"held at the largest values", Max, Max, Max, Max, true, {400, 300, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::ui::fitOnScreen(c.left, c.top, c.width, c.height, area, QSize(400, 300),
                                            c.keepPosition),
                  c.fitted);
    }
    // A screen smaller than the smallest size: the whole screen.
    EXPECT_EQ(
        platform::ui::fitOnScreen(50, 50, 100, 100, QRect(0, 0, 320, 240), QSize(400, 300), true),
        QRect(0, 0, 320, 240));
}

TEST(FormTest, DesignSizeCapturesTheControlsAndResizeScalesThem) {
    Form form;
    auto* edit = new QLineEdit(&form);
    edit->setGeometry(16, 26, 100, 20);
    form.resize(632, 418);
    // Called after the edit is placed and the form has its design size, because this call captures
    // the controls; one added later would not be scaled.
    form.setDesignClientSize(QSize(632, 418));
    ASSERT_NE(form.resizer(), nullptr);
    int resizes = 0;
    // The edit must already be scaled when the hook runs, so a handler can rely on final
    // positions. Both factors are 2, which turns (16, 26) into (32, 52).
    form.onResize = [&] {
        ++resizes;
        EXPECT_EQ(edit->geometry(), QRect(QPoint(32, 52), QSize(200, 40)));
    };
    form.resize(1264, 836);
    form.show();
    // The resize before the show and the show itself together give one call.
    EXPECT_EQ(resizes, 1);
}

// Counts the events of one type that reach the object it watches.
class EventCounter : public QObject {
public:
    EventCounter(QEvent::Type type, int& count)
        : type_(type)
        , count_(count) {}
    // Returning false lets the event go on to the watched control, so counting does not change
    // what is tested.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == type_) {
            ++count_;
        }
        return false;
    }

private:
    QEvent::Type type_;
    int& count_;
};

// Held font changes: a control hears of its font once, when the window is first laid out at its
// size (at design size too, where the resizer sets no font), and then in the font it is shown in.
TEST(FormTest, HeldFontChangesArriveOnceWithTheFontTheWindowShows) {
    struct Case {
        const char* name;
        QSize size; // the window's client size when shown; the design is 200 x 100
        int pointSize;
    };
    for (const Case& c : {Case{"at design size", QSize(200, 100), 20},
                          Case{"scaled to half", QSize(100, 50), 10}}) {
        SCOPED_TRACE(c.name);
        Form form;
        auto* text = new QPlainTextEdit(&form);
        text->setGeometry(0, 0, 200, 100);
        int changes = 0;
        EventCounter counter(QEvent::FontChange, changes);
        text->installEventFilter(&counter);
        // Must come before the fonts are set. From here text->font() changes at once, but the
        // FontChange event is kept back, and with it the document's default font, which the edit
        // updates on that event.
        form.holdFontChanges();
        QFont design = text->font();
        design.setPointSize(20);
        text->setFont(design);
        form.resize(200, 100);
        form.setDesignClientSize(QSize(200, 100));
        EXPECT_EQ(changes, 0);
        EXPECT_NE(text->document()->defaultFont().pointSize(), 20);
        form.resize(c.size);
        form.show();
        // At half size the font is set to 20 and then scaled to 20 x 0.5 = 10, yet the control
        // hears of one change, with the final font.
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(text->font().pointSize(), c.pointSize);
        EXPECT_EQ(text->document()->defaultFont(), text->font());
        // Held no longer.
        design.setPointSize(30);
        text->setFont(design);
        // The first showing ended the hold, so a later setFont() sends its event immediately.
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(text->document()->defaultFont().pointSize(), 30);
    }
}

} // namespace
