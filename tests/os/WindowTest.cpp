/*
 * Hides and restores windows of this process through their native handles, as a caller that knows
 * only the handle would. Visibility is checked both on the QWindow and through isWindowVisible, so
 * the two views must agree.
 */
#include "platform/os/Window.h"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using platform::os::isWindowVisible;

TEST(HostWindowTest, HidesAndRestoresTheWindowWithThatHandle) {
    QWindow host;
    host.resize(300, 200);
    host.show();
    // A second window shows that the handle picks out one window and the rest stay as they are.
    QWindow other;
    other.show();
    const platform::os::NativeWindow handle = host.winId();
    ASSERT_TRUE(isWindowVisible(handle));

    platform::os::hideWindow(handle);
    EXPECT_FALSE(host.isVisible());
    EXPECT_FALSE(isWindowVisible(handle));
    EXPECT_TRUE(other.isVisible());

    platform::os::restoreWindow(handle);
    EXPECT_TRUE(host.isVisible());
    EXPECT_TRUE(isWindowVisible(handle));
}

TEST(HostWindowTest, RestoreBringsAMinimizedWindowBackToNormal) {
    QWindow host;
    host.showMinimized();
    platform::os::hideWindow(host.winId());
    platform::os::restoreWindow(host.winId());
    EXPECT_TRUE(host.isVisible());
    // Restoring also clears the minimized state the window had before it was hidden.
    EXPECT_EQ(host.windowStates(), Qt::WindowNoState);
}

TEST(HostWindowTest, UnknownHandlesAreLeftAlone) {
    QWindow host;
    host.show();
    QWindow notCreated; // has no native window, so no handle can name it
    const platform::os::NativeWindow unknown = host.winId() + 12345;
    for (platform::os::NativeWindow handle : {unknown, platform::os::NativeWindow{0}}) {
        platform::os::hideWindow(handle);
        platform::os::restoreWindow(handle);
        EXPECT_FALSE(isWindowVisible(handle));
    }
    EXPECT_TRUE(host.isVisible());
    // The search for a handle must not create native windows along the way, which calling winId on
    // each window would do.
    EXPECT_EQ(notCreated.handle(), nullptr);
}

} // namespace
