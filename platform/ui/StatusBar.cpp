/*
 * Lays panels out from left to right, paints them and remembers what owner-drawn ones showed.
 * panels_ and drawn_ run in parallel, one entry per panel, and setPanels replaces both together.
 * Painting an owner-drawn panel empties its drawn_ entry and calls onDrawPanel, whose calls to
 * textOut fill it again. What panelTexts reports for such a panel is therefore as recent as its
 * last paint.
 */
#include "platform/ui/StatusBar.h"

#include "platform/errors/Errors.h"
#include "platform/ui/Application.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

namespace platform::ui {

namespace {

constexpr int defaultHeight = 21;

} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent) {
    // Not a fixed height: the window's resizer scales the bar with the window.
    resize(width(), defaultHeight);
    // Qt does not erase the background first, so paintEvent has to fill the whole bar itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize StatusBar::sizeHint() const {
    return {200, defaultHeight};
}

int StatusBar::panelCount() const {
    return static_cast<int>(panels_.size());
}

void StatusBar::setPanels(std::vector<Panel> panels) {
    panels_ = std::move(panels);
    // Keeps the two vectors the same length; owner-drawn panels report an empty text until
    // something is drawn.
    drawn_.assign(panels_.size(), QString());
    update();
}

// Changes made through the returned reference do not repaint the bar, unlike the setters below.
// The reference ends with the next setPanels.
StatusBar::Panel& StatusBar::panel(int index) {
    if (index < 0 || index >= panelCount()) {
        throw ERangeError("Status bar panel index out of bounds (" + std::to_string(index) + ")");
    }
    return panels_[static_cast<std::size_t>(index)];
}

void StatusBar::setPanelText(int index, const QString& text) {
    Panel& target = panel(index);
    if (target.text != text) {
        target.text = text;
        // A new text leaves the layout alone, so repainting the inside of this panel is enough.
        update(panelRect(index));
    }
}

void StatusBar::setPanelWidth(int index, int width) {
    Panel& target = panel(index);
    if (target.width != width) {
        target.width = width;
        // A new width shifts the panels to the right of it, so the whole bar is repainted.
        update();
    }
}

void StatusBar::setPanelStyle(int index, PanelStyle style) {
    Panel& target = panel(index);
    if (target.style != style) {
        target.style = style;
        update();
    }
}

// Needs a valid index; panelRect checks it for outside callers. With widths 50, 80 and 30 on a bar
// 200 wide, the third panel starts at 130 and is 70 wide: the last one ignores its own width.
// Negative widths count as zero.
QRect StatusBar::frameRect(int index) const {
    int left = 0;
    for (int i = 0; i < index; ++i) {
        left += std::max(0, panels_[static_cast<std::size_t>(i)].width);
    }
    const bool last = index == panelCount() - 1;
    const int panelWidth = last ? std::max(0, width() - left)
                                : std::max(0, panels_[static_cast<std::size_t>(index)].width);
    return {left, 0, panelWidth, height()};
}

// An index out of range gives an empty rectangle instead of the exception that panel throws. A
// frame at x 50, 80 wide and 21 high, becomes x 51, y 2, 78 wide and 18 high.
QRect StatusBar::panelRect(int index) const {
    if (index < 0 || index >= panelCount()) {
        return {};
    }
    // Inside the sunken frame of the panel, as the paint handler gets it.
    return frameRect(index).adjusted(1, 2, -1, -1);
}

QStringList StatusBar::panelTexts() const {
    QStringList texts;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        texts << (panels_[i].style == PanelStyle::Text ? panels_[i].text : drawn_[i]);
    }
    return texts;
}

QVariantList StatusBar::panelWidths() const {
    QVariantList widths;
    for (int i = 0; i < panelCount(); ++i) {
        widths << (i == panelCount() - 1 ? frameRect(i).width()
                                         : panels_[static_cast<std::size_t>(i)].width);
    }
    return widths;
}

void StatusBar::textOut(Canvas& canvas, int x, int y, const QString& text, int panelIndex) {
    // Recording comes before the painter check, so the text is kept even without a painter. A
    // second call for the same panel overwrites the first; an index out of range draws without
    // recording.
    if (panelIndex >= 0 && panelIndex < panelCount()) {
        drawn_[static_cast<std::size_t>(panelIndex)] = text;
    }
    if (canvas.painter == nullptr) {
        return;
    }
    QPainter& painter = *canvas.painter;
    painter.save();
    painter.setFont(canvas.font);
    const QFontMetrics metrics(canvas.font);
    const QRect box(x, y, metrics.horizontalAdvance(text), metrics.height());
    painter.fillRect(box, canvas.brushColor);
    painter.setPen(canvas.fontColor);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

void StatusBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Button);
    painter.fillRect(rect(), face);
    for (int i = 0; i < panelCount(); ++i) {
        const QRect frame = frameRect(i);
        // Panels outside the area to repaint are skipped and keep their recorded text.
        if (!event->rect().intersects(frame)) {
            continue;
        }
        qDrawShadePanel(&painter, frame.adjusted(0, 1, 0, 0), palette(), true, 1);
        const QRect inner = panelRect(i);
        const Panel& item = panels_[static_cast<std::size_t>(i)];
        // Saved and restored around the panel, so its clip, font and pen do not carry over to the
        // next one.
        painter.save();
        painter.setClipRect(inner);
        if (item.style == PanelStyle::Text) {
            painter.setFont(font());
            painter.setPen(palette().color(QPalette::ButtonText));
            // From the top of the panel, as the paint handlers draw theirs: level with them.
            painter.drawText(inner.adjusted(1, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item.text);
        } else {
            // Emptied first, so a handler that draws no text leaves none from an earlier paint.
            drawn_[static_cast<std::size_t>(i)].clear();
            if (onDrawPanel) {
                // Fresh for this panel, so colours a handler changes do not reach the next. It
                // points at the local painter and must not be kept after the call.
                Canvas canvas;
                canvas.painter = &painter;
                canvas.fontColor = palette().color(QPalette::ButtonText);
                canvas.brushColor = face;
                canvas.font = font();
                guarded([&] { onDrawPanel(*this, i, inner, canvas); });
            }
        }
        painter.restore();
    }
}

} // namespace platform::ui
