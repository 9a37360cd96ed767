#include "furniture/ToolBarTitle.h"

#include <QFontMetrics>

using platform::ui::ToolBar;

QFont ToolBarTitleFont() {
    // Every attribute is set, so that painting on the bar does not fill one in from the bar's
    // own font and the measured width is the painted width.
    QFont font(QFont().family(), 14);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

QPoint ToolBarTitlePosition(const ToolBar* toolBar, const QString& text) {
    if (toolBar == nullptr)
        return {};
    // Measured for the bar's own paint device, so that the text painted there has this width.
    const QFontMetrics metrics(ToolBarTitleFont(), toolBar);
    const int textWidth = metrics.horizontalAdvance(text);
    const int firstWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text.left(1));
    return {toolBar->width() - textWidth - firstWidth, toolBar->height() / 4};
}

void DrawToolBarTitle(ToolBar* toolBar, const QString& text, const QColor& color) {
    if (toolBar == nullptr)
        return;
    // The new bar colour is on screen before the title appears on it.
    toolBar->repaint();
    toolBar->setTitle(text, ToolBarTitlePosition(toolBar, text), ToolBarTitleFont(), color);
}

void PlaceToolBarTitle(ToolBar* toolBar) {
    if (toolBar == nullptr || toolBar->titleText().isEmpty())
        return;
    toolBar->moveTitle(ToolBarTitlePosition(toolBar, toolBar->titleText()));
}

void ShowTitleBanner(ToolBar* toolBar, const QString& fiscaalPartner) {
    if (toolBar == nullptr)
        return;
    const bool withPartner = fiscaalPartner == QLatin1String("J");
    toolBar->setBarColor(withPartner ? BannerPartnerColor : BannerSingleColor);
    DrawToolBarTitle(toolBar, QString::fromLatin1(withPartner ? TitlePartner : TitleSingle),
                     Qt::black);
}

void ShowNoClientBanner(ToolBar* toolBar) {
    if (toolBar == nullptr)
        return;
    toolBar->clearTitle();
    toolBar->setBarColor(QColor(ToolbarColor));
}
