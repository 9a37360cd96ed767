#include "platform/ui/FormResizer.h"

#include "platform/ui/DBGrid.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/ToolBar.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

bool layoutHolds(const QLayout* layout, const QWidget* widget) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item == nullptr) {
            continue;
        }
        if (item->widget() == widget) {
            return true;
        }
        if (const QLayout* inner = item->layout(); inner != nullptr && layoutHolds(inner, widget)) {
            return true;
        }
    }
    return false;
}

// A parent that places these children itself: scaling them as well would fight it.
bool placedByParent(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    if (parent == nullptr) {
        return true;
    }
    if (const QLayout* layout = parent->layout();
        layout != nullptr && layoutHolds(layout, widget)) {
        return true;
    }
    return qobject_cast<const QStackedWidget*>(parent) != nullptr ||
           qobject_cast<const QTabWidget*>(parent) != nullptr ||
           qobject_cast<const QSplitter*>(parent) != nullptr ||
           qobject_cast<const StatusBar*>(parent) != nullptr ||
           qobject_cast<const ToolBar*>(parent) != nullptr;
}

// Composite controls whose children are their own parts (viewports, scroll bars, headers, the
// editor of a combo box); only the control as a whole is scaled.
bool isCompositeControl(const QWidget* widget) {
    return qobject_cast<const QAbstractScrollArea*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QTabBar*>(widget) != nullptr ||
           qobject_cast<const QProgressBar*>(widget) != nullptr;
}

// The children the resizer looks after, parents before their children.
void collect(QWidget* parent, QList<QWidget*>& out) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget->isWindow() || qobject_cast<QMenuBar*>(widget) != nullptr) {
            continue;
        }
        // The tab widget's own stack and bar are its parts; its pages (inside the stack) are
        // where the controls live.
        if (qobject_cast<QTabWidget*>(parent) != nullptr) {
            if (auto* stack = qobject_cast<QStackedWidget*>(widget)) {
                for (int i = 0; i < stack->count(); ++i) {
                    out.append(stack->widget(i));
                    collect(stack->widget(i), out);
                }
            }
            continue;
        }
        out.append(widget);
        if (!isCompositeControl(widget)) {
            collect(widget, out);
        }
    }
}

int scaled(int value, double scale) {
    return static_cast<int>(std::lround(value * scale));
}

// Fonts are rounded down: a text grows no faster than the control that holds it.
QFont scaledFont(const QFont& design, double scale) {
    constexpr double whole = 1e-9;
    QFont font = design;
    if (design.pixelSize() > 0) {
        font.setPixelSize(
            std::max(1, static_cast<int>(std::floor(design.pixelSize() * scale + whole))));
    } else if (design.pointSizeF() > 0) {
        font.setPointSize(
            std::max(1, static_cast<int>(std::floor(design.pointSizeF() * scale + whole))));
    }
    return font;
}

} // namespace

FormResizer::FormResizer(QWidget* form, QSize designClientSize, QSize designScreen)
    : form_(form)
    , designClientSize_(designClientSize)
    , designScreen_(designScreen) {}

void FormResizer::capture() {
    design_.clear();
    QList<QWidget*> widgets;
    collect(form_, widgets);
    for (QWidget* widget : widgets) {
        Design design;
        design.widget = widget;
        design.geometry = widget->geometry();
        design.font = widget->font();
        design.fontCaptured = true;
        if (auto* grid = qobject_cast<DBGrid*>(widget)) {
            // The grid's columns carry fonts of their own, which do not follow the grid's.
            for (int i = 0; i < grid->columnCount(); ++i) {
                const DBGrid::Column& column = grid->column(i);
                design.columnFonts.insert(column.fieldName, {column.font, column.titleFont});
            }
        }
        design_.insert(widget, design);
    }
    captured_ = true;
}

bool FormResizer::isExcluded(const QWidget* widget) const {
    return std::any_of(excluded_.begin(), excluded_.end(),
                       [widget](const QPointer<QWidget>& entry) { return entry == widget; });
}

double FormResizer::scaleX() const {
    if (designClientSize_.width() <= 0) {
        return 1.0;
    }
    return static_cast<double>(form_->width()) / designClientSize_.width();
}

double FormResizer::scaleY() const {
    if (designClientSize_.height() <= 0) {
        return 1.0;
    }
    return static_cast<double>(form_->height()) / designClientSize_.height();
}

double FormResizer::fontScale() const {
    return std::min(scaleX(), scaleY());
}

void FormResizer::apply() {
    if (!captured_) {
        capture();
    }
    const double sx = scaleX();
    const double sy = scaleY();
    const double fs = fontScale();
    QList<QWidget*> widgets;
    collect(form_, widgets);
    for (QWidget* widget : widgets) {
        const auto found = design_.constFind(widget);
        // Controls made after the capture were placed by code at the current size; they
        // inherit their parent's scaled font.
        if (found == design_.constEnd() || found->widget.data() != widget) {
            continue;
        }
        const Design& design = *found;
        applyFont(widget, design, fs);
        if (auto* grid = qobject_cast<DBGrid*>(widget);
            grid != nullptr && !design.columnFonts.isEmpty()) {
            scaleColumnFonts(grid, design, fs);
        }
        if (placedByParent(widget) || isExcluded(widget)) {
            continue;
        }
        // Edges are scaled rather than sizes, so controls that touch at design size still touch.
        const QRect& g = design.geometry;
        const int left = scaled(g.x(), sx);
        const int top = scaled(g.y(), sy);
        const int right = scaled(g.x() + g.width(), sx);
        const int bottom = scaled(g.y() + g.height(), sy);
        const QRect target(left, top, std::max(0, right - left), std::max(0, bottom - top));
        if (widget->geometry() != target) {
            widget->setGeometry(target);
        }
    }
}

void FormResizer::applyFont(QWidget* widget, const Design& design, double scale) const {
    if (!design.fontCaptured || (design.fontWhenShown && !widget->isVisibleTo(form_))) {
        return;
    }
    const QFont font = scaledFont(design.font, scale);
    if (widget->font() != font) {
        widget->setFont(font);
    }
}

void FormResizer::setDesignFontWhenShown(QWidget* widget, const QFont& font) {
    if (widget == nullptr) {
        return;
    }
    const auto found = design_.find(widget);
    if (!captured_ || found == design_.end() || found->widget.data() != widget) {
        // Not in the design: nothing scales it, so it takes the font as it is.
        widget->setFont(font);
        return;
    }
    found->font = font;
    found->fontCaptured = true;
    found->fontWhenShown = true;
    applyFont(widget, *found, fontScale());
}

void FormResizer::applyShownFonts() {
    const double fs = fontScale();
    for (auto it = design_.cbegin(); it != design_.cend(); ++it) {
        if (it->fontWhenShown && it->widget != nullptr) {
            applyFont(it->widget.data(), *it, fs);
        }
    }
}

void FormResizer::scaleColumnFonts(DBGrid* grid, const Design& design, double scale) {
    bool changed = false;
    // By field: the user may have moved the columns since the capture.
    for (int i = 0; i < grid->columnCount(); ++i) {
        DBGrid::Column& column = grid->column(i);
        const auto found = design.columnFonts.constFind(column.fieldName);
        if (found == design.columnFonts.constEnd()) {
            continue;
        }
        // A font the column does not set follows the grid's, which is scaled already.
        for (auto [own, designed] : {std::pair{&column.font, &found->first},
                                     std::pair{&column.titleFont, &found->second}}) {
            if (designed->resolveMask() == 0) {
                continue;
            }
            const QFont font = scaledFont(*designed, scale);
            if (*own != font) {
                *own = font;
                changed = true;
            }
        }
    }
    if (changed) {
        grid->refreshLayout();
    }
}

void FormResizer::excludeGeometry(QWidget* widget) {
    if (widget != nullptr && !isExcluded(widget)) {
        excluded_.append(widget);
    }
}

} // namespace platform::ui
