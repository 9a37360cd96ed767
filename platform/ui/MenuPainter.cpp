/*
 * Gives a menu bar and the menus reachable from it one flat look in four colours. applyMenuColors
 * stores the colours on the bar as properties, for menuColorsOf to read back, and hangs a painter
 * object under the bar. That object owns a proxy style, sets it with a matching palette on the
 * bar, walks the actions down into their submenus and filters events to catch menus added later.
 * Qt then calls the style to measure and draw; both sides use the same spacing constants, so they
 * must change together.
 */
#include "platform/ui/MenuPainter.h"

#include <QAction>
#include <QActionEvent>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace platform::ui {

namespace {

constexpr int stripWidth = 24; // the icon strip at the left of every menu
constexpr int textGap = 8;     // between the strip and an item's text
constexpr int arrowSpace = 20; // at the right, for a submenu arrow
constexpr int itemHeight = 22;
constexpr int separatorHeight = 7;

// These names tie the writer, applyMenuColors, to the reader, menuColorsOf. Drawing uses the
// style's own copy of the colours, so setting one of these properties alone does not recolour the
// menus.
const char* const iconBackProperty = "dzMenuIconBack";
const char* const selectionProperty = "dzMenuSelection";
const char* const checkedProperty = "dzMenuChecked";
const char* const menuProperty = "dzMenuColor";

// Flat menus: a coloured strip behind the icons, a framed selection bar, ticked items marked by
// a coloured square in the strip.
class FlatMenuStyle : public QProxyStyle {
public:
    explicit FlatMenuStyle(const MenuColors& colors)
        : colors_(colors) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        switch (element) {
        case PE_PanelMenu: {
            // The whole panel is filled first and the strip over its left edge, so the strip also
            // shows where no item is drawn.
            painter->fillRect(option->rect, colors_.menu);
            QRect strip = option->rect;
            strip.setWidth(stripWidth);
            painter->fillRect(strip, colors_.iconBack);
            return;
        }
        case PE_FrameMenu:
            painter->save();
            painter->setPen(QColor(0x80, 0x80, 0x80));
            // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
            // height; for a panel 100 wide, the 99-wide rectangle ends on its last pixel.
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        case PE_PanelMenuBar:
            painter->fillRect(option->rect, colors_.menu);
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // Null when the option is not a menu item's; the item cases then break out to the base
        // style below.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        switch (element) {
        case CE_MenuItem:
            if (item != nullptr) {
                drawMenuItem(*item, painter, widget);
                return;
            }
            break;
        case CE_MenuBarItem:
            if (item != nullptr) {
                drawMenuBarItem(*item, painter);
                return;
            }
            break;
        case CE_MenuBarEmptyArea:
        case CE_MenuEmptyArea:
            painter->fillRect(option->rect, colors_.menu);
            return;
        default:
            break;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type == CT_MenuItem && item != nullptr) {
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                return {contents.width(), separatorHeight};
            }
            const QFontMetrics metrics(item->font);
            const auto [label, shortcut] = splitText(item->text);
            // Matches the text area in drawMenuItem: a 60-pixel label needs 24 + 8 + 60 + 20 =
            // 112, and a 40-pixel shortcut adds a 24-pixel gap and itself, giving 176. Without the
            // gap the two texts would touch.
            int width = stripWidth + textGap + metrics.horizontalAdvance(label) + arrowSpace;
            if (!shortcut.isEmpty()) {
                width += 3 * textGap + metrics.horizontalAdvance(shortcut);
            }
            // The item height is a minimum: a font 14 high gives 22, one 18 high gives 24.
            return {std::max(width, contents.width()), std::max(itemHeight, metrics.height() + 6)};
        }
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
        // One pixel leaves room for the frame line; the zero margins below let items fill the
        // rest, so their pieces of the strip join up.
        case PM_MenuPanelWidth:
            return 1;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

private:
    // Splits at the first tab, where Qt puts the shortcut: "Open", tab, "Ctrl+O" gives those two
    // texts. Without a tab the second is empty, which the callers test for.
    static std::pair<QString, QString> splitText(const QString& text) {
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            return {text, QString()};
        }
        return {text.left(tab), text.mid(tab + 1)};
    }

    void drawMenuItem(const QStyleOptionMenuItem& item, QPainter* painter,
                      const QWidget* widget) const {
        const QRect& area = item.rect;
        // Later steps paint over earlier ones: backgrounds, selection bar, tick square, icon,
        // text. Both ways out, the separator's early return included, must restore the painter, or
        // pen and font carry over to the next item.
        painter->save();
        QRect strip = area;
        strip.setWidth(stripWidth);
        painter->fillRect(strip, colors_.iconBack);
        painter->fillRect(area.adjusted(stripWidth, 0, 0, 0), colors_.menu);
        if (item.menuItemType == QStyleOptionMenuItem::Separator) {
            const int y = area.center().y();
            painter->setPen(QColor(0xA0, 0xA0, 0xA0));
            painter->drawLine(area.left() + stripWidth + textGap, y, area.right(), y);
            painter->restore();
            return;
        }
        const bool enabled = (item.state & State_Enabled) != 0;
        // A disabled item gets no bar, even when Qt reports it as selected.
        const bool selected = enabled && (item.state & State_Selected) != 0;
        if (selected) {
            const QRect bar = area.adjusted(1, 0, -1, -1);
            painter->fillRect(bar, colors_.selection);
            painter->setPen(colors_.selection.darker(160));
            painter->drawRect(bar);
        }
        // Centred in the strip: for an item 22 high the square starts 3 pixels in, (24 - 18) / 2,
        // and 2 down, (22 - 18) / 2.
        const QRect mark(area.left() + (stripWidth - 18) / 2, area.top() + (area.height() - 18) / 2,
                         18, 18);
        if (item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked) {
            painter->fillRect(mark, colors_.checked);
            painter->setPen(colors_.checked.darker(160));
            painter->drawRect(mark.adjusted(0, 0, -1, -1));
            // A ticked item with an icon shows only the square around it; the icon would cover the
            // tick.
            if (item.icon.isNull()) {
                painter->setPen(QPen(Qt::black, 2));
                const QPoint c = mark.center();
                painter->drawPolyline(
                    QPolygon({c + QPoint(-4, 0), c + QPoint(-1, 3), c + QPoint(4, -3)}));
            }
        }
        if (!item.icon.isNull()) {
            const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
            // One pixel less on each side gives the icon 16 by 16 and keeps the square's border
            // visible.
            item.icon.paint(painter, mark.adjusted(1, 1, -1, -1), Qt::AlignCenter, mode);
        }
        const auto [label, shortcut] = splitText(item.text);
        const QColor text =
            enabled ? QColor(Qt::black) : item.palette.color(QPalette::Disabled, QPalette::Text);
        painter->setPen(text);
        painter->setFont(item.font);
        // The arrow's space stays free in every item, so shortcuts line up at the right and never
        // run under an arrow.
        const QRect textArea = area.adjusted(stripWidth + textGap, 0, -arrowSpace, 0);
        painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, label);
        if (!shortcut.isEmpty()) {
            painter->drawText(textArea, Qt::AlignRight | Qt::AlignVCenter, shortcut);
        }
        if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
            // Copies the common part of the option, so the rectangle and palette can be changed
            // for the arrow, which is handed the text's colour.
            QStyleOption arrow(item);
            arrow.rect =
                QRect(area.right() - arrowSpace + 4, area.top(), arrowSpace - 8, area.height());
            arrow.palette.setColor(QPalette::ButtonText, text);
            QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
        }
        painter->restore();
    }

    void drawMenuBarItem(const QStyleOptionMenuItem& item, QPainter* painter) const {
        painter->save();
        painter->fillRect(item.rect, colors_.menu);
        const bool enabled = (item.state & State_Enabled) != 0;
        // Sunken counts too, so a title is also marked while it is pressed.
        const bool active = enabled && (item.state & (State_Selected | State_Sunken)) != 0;
        if (active) {
            const QRect bar = item.rect.adjusted(0, 0, -1, -1);
            painter->fillRect(bar, colors_.selection);
            painter->setPen(colors_.selection.darker(160));
            painter->drawRect(bar);
        }
        painter->setPen(enabled ? QColor(Qt::black)
                                : item.palette.color(QPalette::Disabled, QPalette::Text));
        painter->setFont(item.font);
        painter->drawText(item.rect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine,
                          item.text);
        painter->restore();
    }

    MenuColors colors_;
};

// Lives on the menu bar: owns the style and gives it to every menu that appears under the bar.
class MenuPainter : public QObject {
public:
    MenuPainter(QMenuBar* bar, const MenuColors& colors)
        : QObject(bar)
        , style_(new FlatMenuStyle(colors)) {
        setObjectName(QStringLiteral("dz_menu_painter"));
        // A widget does not take ownership of the style it is given, so the painter does, and the
        // bar in turn owns the painter.
        style_->setParent(this);
        palette_ = bar->palette();
        palette_.setColor(QPalette::Window, colors.menu);
        palette_.setColor(QPalette::Base, colors.menu);
        palette_.setColor(QPalette::Highlight, colors.selection);
        palette_.setColor(QPalette::HighlightedText, Qt::black);
        // Comes last, because adopt hands out the style and palette prepared above.
        adopt(bar);
    }

    // Runs again for the same menu whenever its action changes, so the style and the filter are
    // each set only if missing. Null is ordinary input: an action without a submenu yields it.
    void adopt(QWidget* widget) {
        if (widget == nullptr) {
            return;
        }
        if (widget->style() != style_) {
            widget->setStyle(style_);
            widget->setPalette(palette_);
        }
        if (!watched_.contains(widget)) {
            watched_.append(widget);
            widget->installEventFilter(this);
        }
        // Menus already in place were added before the filter was installed, so no event will
        // announce them; they are reached by recursion.
        for (QAction* action : widget->actions()) {
            adopt(QMenu::menuInAction(action));
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // ActionChanged catches an action that receives its submenu after it was added. The event
        // is not consumed, so the widget still handles it.
        if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged) {
            adopt(QMenu::menuInAction(static_cast<QActionEvent*>(event)->action()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<FlatMenuStyle> style_;
    QPalette palette_;
    // An entry turns null when its menu is destroyed, so a new menu at the same address is not
    // taken for a watched one.
    QList<QPointer<QWidget>> watched_;
};

} // namespace

void applyMenuColors(QMenuBar* bar, const MenuColors& colors) {
    if (bar == nullptr) {
        return;
    }
    // A second call replaces the painter; the old style goes with it.
    for (QObject* old : bar->findChildren<QObject*>(QStringLiteral("dz_menu_painter"),
                                                    Qt::FindDirectChildrenOnly)) {
        // Deleting at once also removes the old event filter before the new painter starts. The
        // loop runs over a separate list, so this does not disturb it.
        delete old;
    }
    bar->setProperty(iconBackProperty, colors.iconBack);
    bar->setProperty(selectionProperty, colors.selection);
    bar->setProperty(checkedProperty, colors.checked);
    bar->setProperty(menuProperty, colors.menu);
    new MenuPainter(bar, colors);
    bar->update();
}

MenuColors menuColorsOf(const QMenuBar* bar) {
    MenuColors colors;
    if (bar == nullptr) {
        return colors;
    }
    // A bar that was never given colours has no such properties and yields invalid colours, the
    // same result as a null bar.
    colors.iconBack = bar->property(iconBackProperty).value<QColor>();
    colors.selection = bar->property(selectionProperty).value<QColor>();
    colors.checked = bar->property(checkedProperty).value<QColor>();
    colors.menu = bar->property(menuProperty).value<QColor>();
    return colors;
}

} // namespace platform::ui
