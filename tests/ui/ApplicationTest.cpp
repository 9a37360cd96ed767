/*
 * Runs handlers that succeed, fail and abort through the error guard and follows where each error
 * ends up: with the error hook, in an error box, or nowhere. While the recording's hook is in
 * place, errors land in recording.errors; without a hook, or with one that fails itself, they
 * become an entry in recording.boxes. The application object is shared by the whole program, so a
 * test that needs another hook sets or clears it after making its recording.
 */
#include "platform/ui/Application.h"

#include "platform/errors/Errors.h"
#include "platform/os/System.h"
#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QStyle>
#include <gtest/gtest.h>
#include <stdexcept>

using platform::ui::Application;
using platform::ui::guarded;

namespace {

struct GuardCase {
    const char* name;
    std::function<void()> handler;
    // What guarded() must return: true when the handler ran to its end or was empty, false when
    // anything was thrown, a silent abort included.
    bool returns;
    std::vector<std::string> reported;
};

TEST(ApplicationTest, GuardReportsWhatItCatchesAndNeverThrows) {
    const std::vector<GuardCase> cases = {
        {"no error", [] {}, true, {}},
        {"platform error",
         [] { throw platform::EDatabaseError("Tabel ontbreekt"); },
         false,
         {"Tabel ontbreekt"}},
        {"standard error", [] { throw std::runtime_error("kapot"); }, false, {"kapot"}},
        {"anything else", [] { throw 42; }, false, {platform::ui::UnknownErrorText}},
        {"silent abort", [] { throw platform::EAbort(); }, false, {}},
        {"empty handler", nullptr, true, {}},
    };
    for (const GuardCase& c : cases) {
        testsupport::Recording recording;
        // Starts as the opposite of what is expected, so a call that throws before assigning fails
        // the next check as well.
        bool result = !c.returns;
        EXPECT_NO_THROW(result = guarded(c.handler)) << c.name;
        EXPECT_EQ(result, c.returns) << c.name;
        EXPECT_EQ(recording.errors, c.reported) << c.name;
        EXPECT_TRUE(recording.boxes.empty()) << c.name;
    }
}

TEST(ApplicationTest, WithoutHookTheErrorBoxIsShown) {
    testsupport::Recording recording;
    // Takes away the recording's hook, which leaves the error box as the way to report.
    Application::instance().clearErrorHook();
    EXPECT_FALSE(guarded([] { throw platform::EConvertError("'x' is geen geldig getal"); }));
    ASSERT_EQ(recording.boxes.size(), 1u);
    EXPECT_EQ(recording.boxes[0].kind, "error");
    EXPECT_EQ(recording.boxes[0].text, "'x' is geen geldig getal");
    EXPECT_EQ(recording.boxes[0].buttons, QStringList{"OK"});

    recording.boxes.clear();
    // An abort stays silent on this path too: no box, just as it reaches no hook.
    guarded([] { throw platform::EAbort(); });
    EXPECT_TRUE(recording.boxes.empty());
}

TEST(ApplicationTest, FailingHookFallsBackToTheErrorBoxAndAbortInHookIsSilent) {
    testsupport::Recording recording;
    Application::instance().setErrorHook(
        [](const std::exception&) { throw std::runtime_error("hook broke"); });
    // The noexcept operator looks at the declaration and does not run the call, so this checks the
    // promise itself; the next line checks the behaviour.
    EXPECT_TRUE(noexcept(guarded({})));
    EXPECT_FALSE(guarded([] { throw platform::ERangeError("buiten bereik"); }));
    ASSERT_EQ(recording.boxes.size(), 1u);
    // The box shows the handler's error, not the "hook broke" that the hook threw while reporting
    // it.
    EXPECT_EQ(recording.boxes[0].text, "buiten bereik");

    recording.boxes.clear();
    Application::instance().setErrorHook([](const std::exception&) { throw platform::EAbort(); });
    guarded([] { throw platform::ERangeError("stil"); });
    EXPECT_TRUE(recording.boxes.empty());
}

TEST(ApplicationTest, UsesTheHostsQApplicationAndPublishesTheScrollBarWidth) {
    QCoreApplication* before = QCoreApplication::instance();
    Application::ensureQApplication();
    EXPECT_EQ(QCoreApplication::instance(), before);
    EXPECT_FALSE(Application::ownsQApplication());
    EXPECT_EQ(platform::os::verticalScrollBarWidth(),
              QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

TEST(ApplicationTest, ShutdownKeepsTheHostsApplicationAndForgetsTheHook) {
    int oldHook = 0;
    Application::instance().setErrorHook([&](const std::exception&) { ++oldHook; });

    // The recording below has to be made after this call, because a hook set earlier is forgotten
    // here.
    Application::shutdown();
    EXPECT_NE(QCoreApplication::instance(), nullptr);
    // A fresh instance afterwards, without the old hook.
    testsupport::Recording recording;
    EXPECT_FALSE(guarded([] { throw std::runtime_error("na herstart"); }));
    EXPECT_EQ(recording.errors, std::vector<std::string>{"na herstart"});
    EXPECT_EQ(oldHook, 0);
}

} // namespace
