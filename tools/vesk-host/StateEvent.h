#pragma once

#include "hostdb/Json.h"

#include <QWidget>

namespace veskhost {

// The state event of docs/harness.md, read from the window's widgets by objectName through Qt's
// public API only (properties, model roles): the library's classes are not linked here. A
// widget that is missing gives null.
hostdb::json::Value stateEvent(QWidget* window, QWidget* hostWindow);

// Whether the host's window is on screen. The library hides and restores it by its native handle,
// behind Qt's back where the window system has real windows (an HWND on Windows).
bool hostWindowVisible(const QWidget* hostWindow);

// Geometry of a widget as [left, top, width, height] in the window's client coordinates.
hostdb::json::Value geometryOf(const QWidget* widget, const QWidget* window);

// The widget's own name, or that of its nearest named ancestor (Qt's internal "qt_" names do
// not count); empty when there is none.
QString namedAncestor(const QWidget* widget);

} // namespace veskhost
