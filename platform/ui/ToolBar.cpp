/*
 * Places buttons side by side, paints the bar with its lowered edges and draws an optional title
 * on top. Button positions are not stored separately: sizeHint and addButton both read them from
 * the geometry of the direct child buttons. The title and colour setters store their values and
 * request a repaint, and paintEvent draws everything anew from those fields.
 */
#include "platform/ui/ToolBar.h"

#include <QPaintEvent>
#include <QPainter>

namespace platform::ui {

namespace {

constexpr int edge = 2; // the lowered edge along the left, top and right

} // namespace

ToolBar::ToolBar(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // No buttons exist yet, so this gives the minimum height of 40 plus the edge, 42.
    resize(width(), sizeHint().height());
}

QSize ToolBar::sizeHint() const {
    int buttonsWidth = 0;
    int buttonsHeight = 40;
    for (const QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        // QRect::right() is the last pixel inside, hence the + 1: a 24 pixel button at x 24 has
        // right 47 and ends at 48.
        buttonsWidth = std::max(buttonsWidth, button->geometry().right() + 1);
        buttonsHeight = std::max(buttonsHeight, button->height());
    }
    return {buttonsWidth, buttonsHeight + edge};
}

void ToolBar::setBarColor(const QColor& color) {
    if (color_ != color) {
        color_ = color;
        update();
    }
}

QToolButton* ToolBar::addButton(const QString& objectName, const QIcon& glyph, QSize size) {
    // The new button starts where the rightmost existing one ends, or at 0 on an empty bar.
    int left = 0;
    for (const QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        left = std::max(left, button->geometry().right() + 1);
    }
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(glyph);
    // The glyph at its own size, as far as the button holds it.
    const QList<QSize> sizes = glyph.availableSizes();
    // An icon that lists no sizes gets the button size less 8 pixels both ways. Otherwise its
    // first listed size is cut to the button: 32 by 16 in a 24 by 24 button becomes 24 by 16.
    QSize iconSize = sizes.isEmpty() ? size - QSize(8, 8) : sizes.front();
    iconSize = iconSize.boundedTo(size);
    button->setIconSize(iconSize);
    button->setGeometry(left, edge, size.width(), size.height());
    // A child added to a bar that is already visible stays hidden until shown.
    button->show();
    // The bar grows for a taller button but does not shrink for a lower one: a 48 pixel button
    // needs 50.
    if (height() < size.height() + edge) {
        resize(width(), size.height() + edge);
    }
    updateGeometry();
    return button;
}

void ToolBar::setTitle(const QString& text, const QPoint& topLeft, const QFont& font,
                       const QColor& color) {
    title_ = text;
    titlePos_ = topLeft;
    titleFont_ = font;
    titleColor_ = color;
    update();
}

void ToolBar::moveTitle(const QPoint& topLeft) {
    if (titlePos_ != topLeft) {
        titlePos_ = topLeft;
        update();
    }
}

void ToolBar::clearTitle() {
    title_.clear();
    update();
}

void ToolBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
    // Left, top and right edges, lowered.
    painter.setPen(color_.darker(150));
    // Dark and light lines side by side make the edge look sunken. On a bar 100 wide the right
    // edge is dark at x 98 and light at 99, and the light top line stops at 97 to leave the dark
    // one whole.
    painter.drawLine(0, 0, width() - 1, 0);
    painter.drawLine(0, 0, 0, height() - 1);
    painter.drawLine(width() - edge, 0, width() - edge, height() - 1);
    painter.setPen(color_.lighter(150));
    painter.drawLine(1, 1, width() - edge - 1, 1);
    painter.drawLine(1, 1, 1, height() - 1);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    if (title_.isEmpty()) {
        return;
    }
    painter.setFont(titleFont_);
    const QFontMetrics metrics(titleFont_);
    // The box fits the text exactly. It is filled after the edges, so a title placed over an edge
    // covers it.
    const QRect box(titlePos_, QSize(metrics.horizontalAdvance(title_), metrics.height()));
    painter.fillRect(box, color_);
    painter.setPen(titleColor_);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title_);
}

} // namespace platform::ui
