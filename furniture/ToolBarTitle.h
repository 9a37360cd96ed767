#pragma once

#include "host/HostSettings.h"
#include "platform/ui/ToolBar.h"

#include <QColor>
#include <QPoint>
#include <QString>

// The title banner at the right end of the window's toolbar: its colour and text tell whether the
// client files alone or with a fiscal partner.

inline const QColor BannerPartnerColor{0xFF, 0xFF, 0x00}; // yellow: with a fiscal partner
inline const QColor BannerSingleColor{NoPartnerColor};    // red: alone
inline constexpr const char* TitlePartner = "BELASTINGPLICHTIGE & PARTNER";
inline constexpr const char* TitleSingle = "BELASTINGPLICHTIGE";

// Where the title goes on a bar: it ends one width of its first character before the bar's right
// edge, a quarter of the bar's height down, in the canvas's default face at 14 points, regular.
QFont ToolBarTitleFont();
QPoint ToolBarTitlePosition(const platform::ui::ToolBar* toolBar, const QString& text);

// Repaints the bar in its current colour and puts the title on it in the given text colour.
void DrawToolBarTitle(platform::ui::ToolBar* toolBar, const QString& text, const QColor& color);

// Keeps a title that is on the bar at its place after the bar changed size; nothing without one.
void PlaceToolBarTitle(platform::ui::ToolBar* toolBar);

// The whole banner for the client's FISCAAL_PARTNER text: exactly "J" gives a yellow bar titled
// "BELASTINGPLICHTIGE & PARTNER", anything else a red one titled "BELASTINGPLICHTIGE"; the text is
// black.
void ShowTitleBanner(platform::ui::ToolBar* toolBar, const QString& fiscaalPartner);

// The bar as the window is created, grey and without a title: no client is open, so neither
// banner applies.
void ShowNoClientBanner(platform::ui::ToolBar* toolBar);
