// The main of every test program that needs Qt: one QApplication, offscreen unless the caller
// chose a platform, and the library's application object shut down while Qt is still there.

#include "platform/ui/Application.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    platform::ui::Application::shutdown();
    return result;
}
