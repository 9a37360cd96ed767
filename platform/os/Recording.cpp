#include "platform/os/HostRecorder.h"
#include "platform/os/Launch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

namespace platform::os {

QObject* hostRecorder() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return nullptr;
    return app->findChild<QObject*>(QStringLiteral("vesk_host_recorder"),
                                    Qt::FindDirectChildrenOnly);
}

namespace {

LaunchHook& hook() {
    static LaunchHook h;
    return h;
}

// The host's recorder, when it asks for launches to be recorded.
QObject* recordingRecorder() {
    QObject* recorder = hostRecorder();
    if (recorder == nullptr || !recorder->property("recordLaunches").toBool())
        return nullptr;
    return recorder;
}

} // namespace

void setLaunchHook(LaunchHook h) {
    hook() = std::move(h);
}

bool launchesRecorded() {
    return hook() || recordingRecorder() != nullptr;
}

namespace detail {

bool recordLaunch(const QVariantMap& event) {
    if (hook()) {
        hook()(event);
        return true;
    }
    QObject* recorder = recordingRecorder();
    if (recorder == nullptr)
        return false;
    // A recorder that asked for recording but cannot take the event still must not see the
    // launch carried out: a scripted run never starts programs behind its back.
    if (!QMetaObject::invokeMethod(recorder, "recordLaunch", Qt::DirectConnection,
                                   Q_ARG(QVariantMap, event)))
        qWarning("vesk_host_recorder has no recordLaunch(QVariantMap); launch dropped");
    return true;
}

} // namespace detail

} // namespace platform::os
