#include "platform/ui/Application.h"

#include "platform/errors/Errors.h"
#include "platform/os/System.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Translation.h"

#include <QApplication>
#include <QStyle>
#include <cstdio>
#include <memory>

namespace platform::ui {

namespace {

using Holder = std::unique_ptr<Application, void (*)(Application*)>;

Holder& holder() {
    static Holder instance{nullptr, [](Application*) {
                           }};
    return instance;
}

// The QApplication that this library made for a host without one; null when the host has its own.
std::unique_ptr<QApplication>& ownQApplication() {
    static std::unique_ptr<QApplication> app;
    return app;
}

// QApplication keeps references to argc and argv for its whole life.
int& staticArgc() {
    static int argc = 1;
    return argc;
}

char** staticArgv() {
    static char name[] = "Dadudazeru";
    static char* argv[] = {name, nullptr};
    return argv;
}

// The layout rules ask the operating-system layer for the width of a vertical scroll bar; on
// this toolkit the style knows it, so hand it over once a style exists.
void publishScrollBarWidth() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
#ifndef Q_OS_WIN
    // Windows reports its own system metric; elsewhere the widget style is what is drawn.
    os::setVerticalScrollBarWidth(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
#endif
}

void reportToStderr(const char* text) noexcept {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
}

} // namespace

Application::Application() {
    setObjectName(QStringLiteral("dz_application"));
}

Application::~Application() = default;

Application& Application::instance() {
    auto& held = holder();
    if (!held) {
        // The deleter is made here so that it may reach the private destructor.
        held = Holder{new Application, [](Application* app) {
                          delete app;
                      }};
        publishScrollBarWidth();
    }
    return *held;
}

void Application::shutdown() {
    holder().reset();
    removeQtTranslation();
    ownQApplication().reset();
}

void Application::ensureQApplication() {
    if (QCoreApplication::instance() == nullptr) {
        ownQApplication() = std::make_unique<QApplication>(staticArgc(), staticArgv());
        QCoreApplication::setApplicationName(QStringLiteral("Dadudazeru"));
    }
    // Qt's own texts (the standard buttons above all) in the language of the rest of the window.
    installQtTranslation();
    publishScrollBarWidth();
}

void Application::abandon() {
    static_cast<void>(holder().release());
    static_cast<void>(ownQApplication().release());
}

bool Application::ownsQApplication() {
    return ownQApplication() != nullptr;
}

void Application::setErrorHook(ErrorHook hook) {
    hook_ = std::move(hook);
}

void Application::clearErrorHook() {
    hook_ = nullptr;
}

void Application::handleException(const std::exception& error) {
    if (dynamic_cast<const EAbort*>(&error) != nullptr) {
        return;
    }
    if (!hook_) {
        showException(error);
        return;
    }
    // The hook runs the window's own recovery; when that fails in turn, the user still has to
    // see the original error.
    try {
        // A copy, because the hook may replace itself while it runs.
        const ErrorHook hook = hook_;
        hook(error);
    } catch (const EAbort&) {
    } catch (...) {
        showException(error);
    }
}

void Application::showException(const std::exception& error) {
    try {
        messageDlg(QString::fromUtf8(error.what()), MsgType::Error, {MsgButton::OK});
    } catch (...) {
        reportToStderr(error.what());
    }
}

void Application::setIcon(const QIcon& icon) {
    // Only the library's own windows take it (Form does); the host's icon stays the host's.
    icon_ = icon;
}

bool guarded(const std::function<void()>& handler) noexcept {
    if (!handler) {
        return true;
    }
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        try {
            Application::instance().handleException(error);
        } catch (...) {
            reportToStderr(error.what());
        }
    } catch (...) {
        try {
            Application::instance().handleException(Exception(UnknownErrorText));
        } catch (...) {
            reportToStderr("Unknown error");
        }
    }
    return false;
}

} // namespace platform::ui
