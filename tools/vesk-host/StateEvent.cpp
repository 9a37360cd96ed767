/*
 * Turns a window's live widgets into one JSON object that a test can compare. stateEvent builds it
 * from one helper per section. Most helpers look a widget up by object name through named, and a
 * widget that is absent gives null in its place, so the object keeps its shape for a partly built
 * window. What a widget's class keeps to itself is read through properties and model roles, and
 * colours go through colorValue so that they share one spelling. Nothing is cached, so an event
 * shows the widgets as they are at the moment of the call.
 */
#include "StateEvent.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace veskhost {

using hostdb::json::Value;

namespace {

// QString holds UTF-16; toStdString gives UTF-8, so accented names reach the JSON unharmed.
Value text(const QString& s) {
    return Value(s.toStdString());
}

// Takes a brush or anything that converts to a colour, since model roles and properties may hold
// either. The result is upper-case hex without alpha: red 255, green 128, blue 0 gives "#FF8000".
Value colorValue(const QVariant& v) {
    QColor color;
    // A plain QColor can convert to a brush too, so the type test keeps this branch for real
    // brushes and lets colours take the next one.
    if (v.canConvert<QBrush>() && v.typeId() == QMetaType::QBrush)
        color = v.value<QBrush>().color();
    else if (v.canConvert<QColor>())
        color = v.value<QColor>();
    // A variant with no colour, such as a role the model leaves unset, keeps the default QColor,
    // which is invalid and becomes null.
    if (!color.isValid())
        return Value(nullptr);
    return text(color.name(QColor::HexRgb).toUpper());
}

// Wraps the colour in a variant so that both forms end in the same formatting and the same null
// rule.
Value colorValue(const QColor& color) {
    return colorValue(QVariant::fromValue(color));
}

// The widget a test means by the focus: an item view's in-place cell editor is part of the view,
// as the user sees it; the grid's editor member tells whether that editor holds the focus.
QWidget* focusOwner(QWidget* focused) {
    if (focused == nullptr)
        return nullptr;
    // The walk starts at the parent, so a view that has the focus itself is returned as it is. The
    // nearest item view above decides: a direct child of its viewport counts as the cell editor
    // and gives the view, while anything placed elsewhere in the view stays itself.
    for (QWidget* w = focused->parentWidget(); w != nullptr; w = w->parentWidget())
        if (auto* view = qobject_cast<QAbstractItemView*>(w))
            return focused->parentWidget() == view->viewport() ? view : focused;
    return focused;
}

// An unnamed widget counts as internal as well, so both the ancestor walk and the geometry list
// pass over it.
bool isInternalName(const QString& name) {
    return name.isEmpty() || name.startsWith(QLatin1String("qt_"));
}

// findChild searches descendants only, so the window's own name is tested first.
QWidget* named(QWidget* window, const char* name) {
    if (window->objectName() == QLatin1String(name))
        return window;
    return window->findChild<QWidget*>(QLatin1String(name));
}

// An unknown property gives an invalid variant and so null, which keeps "no such property" apart
// from an empty text.
Value stringProperty(QObject* object, const char* property) {
    const QVariant v = object->property(property);
    return v.isValid() ? text(v.toString()) : Value(nullptr);
}

Value windowValue(QWidget* window) {
    // The frame includes the title bar and borders, while width() and height() cover the client
    // area alone. With 8 pixel borders left and right, a client width of 800 goes with a frame
    // width of 816.
    const QRect frame = window->frameGeometry();
    return Value::object({{"left", frame.x()},
                          {"top", frame.y()},
                          {"width", frame.width()},
                          {"height", frame.height()},
                          {"client_width", window->width()},
                          {"client_height", window->height()}});
}

Value pageValue(QWidget* window) {
    QWidget* pages = named(window, "PageControl1");
    if (pages == nullptr)
        return Value(nullptr);
    // A real QTabWidget is asked directly; any other class under this name has to offer a
    // currentIndex property, and gives null without one.
    if (auto* tabs = qobject_cast<QTabWidget*>(pages))
        return Value(tabs->currentIndex());
    const QVariant v = pages->property("currentIndex");
    return v.isValid() ? Value(v.toInt()) : Value(nullptr);
}

Value tabsValue(QWidget* window) {
    QWidget* pages = named(window, "PageControl1");
    QTabBar* bar = pages != nullptr ? pages->findChild<QTabBar*>() : nullptr;
    if (bar == nullptr || bar->count() == 0)
        return Value(nullptr);
    // With no current tab the index is -1, for which tabRect would give an empty rectangle, so the
    // first tab is measured instead.
    const QRect r = bar->tabRect(std::max(0, bar->currentIndex()));
    return Value::object({{"height", r.height()}, {"width", r.width()}});
}

Value toolbarValue(QWidget* window) {
    QWidget* bar = named(window, "ToolBar");
    if (bar == nullptr)
        return Value(nullptr);
    const QString title = bar->property("titleText").toString();
    // A missing property and an empty title both read as an empty string, and both are reported as
    // null.
    return Value::object({{"color", colorValue(bar->property("barColor"))},
                          {"title", title.isEmpty() ? Value(nullptr) : text(title)}});
}

Value statusValue(QWidget* window) {
    Value bars = Value::object();
    for (const char* name : {"StatusBar_Monumenten", "StatusBar_Aandeel", "StatusBar_Overzicht"}) {
        QWidget* bar = named(window, name);
        if (bar == nullptr) {
            // A bar that is absent still gets its key, with null, so a test can tell it from a bar
            // without panels, which has two empty arrays.
            bars.emplace(name, Value(nullptr));
            continue;
        }
        Value panels = Value::array();
        for (const QString& s : bar->property("panelTexts").toStringList())
            panels.push_back(text(s));
        Value widths = Value::array();
        for (const QVariant& w : bar->property("panelWidths").toList())
            widths.emplace_back(w.toInt());
        bars.emplace(name,
                     Value::object({{"panels", std::move(panels)}, {"widths", std::move(widths)}}));
    }
    return bars;
}

Value progressValue(QWidget* window) {
    Value bars = Value::object();
    for (const char* name : {"ProgressBar_Monumenten", "ProgressBar1"}) {
        // qobject_cast passes a null pointer through, so a missing widget and one that is no
        // progress bar end in the same null.
        auto* bar = qobject_cast<QProgressBar*>(named(window, name));
        if (bar == nullptr) {
            bars.emplace(name, Value(nullptr));
            continue;
        }
        bars.emplace(name, Value::object({{"position", bar->value()},
                                          {"max", bar->maximum()},
                                          {"geometry", geometryOf(bar, window)}}));
    }
    return bars;
}

Value gridValue(QWidget* window) {
    auto* grid = qobject_cast<QTableView*>(named(window, "DBGrid_Monumenten"));
    if (grid == nullptr)
        return Value(nullptr);
    QAbstractItemModel* model = grid->model();
    QHeaderView* header = grid->horizontalHeader();
    // This list sets the column order for the rest of the function: titles, cell values, colours
    // and the current column all follow it, so position i means the same column in each.
    std::vector<int> columns; // logical indexes of the shown columns, left to right
    if (model != nullptr)
        for (int v = 0; v < header->count(); ++v) {
            // The header counts visual positions and the model logical ones. If logical column 2
            // was dragged to the front of three, the list becomes 2, 0, 1.
            const int logical = header->logicalIndex(v);
            if (logical >= 0 && !header->isSectionHidden(logical))
                columns.push_back(logical);
        }

    Value columnList = Value::array();
    // Without a model the list is empty, so the loop body, which uses the model unchecked, is not
    // entered.
    for (const int c : columns) {
        // The model gives the field's name under UserRole and the visible title under DisplayRole;
        // a column without a field name gets null.
        const QVariant field = model->headerData(c, Qt::Horizontal, Qt::UserRole);
        columnList.push_back(Value::object(
            {{"field", field.isValid() ? text(field.toString()) : Value(nullptr)},
             {"title", text(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString())},
             {"width", header->sectionSize(c)}}));
    }

    Value rows = Value::array();
    const int rowCount = model != nullptr ? model->rowCount() : 0;
    // Goes over all rows the model reports, not just those scrolled into view, so the cost grows
    // with rows times shown columns.
    for (int r = 0; r < rowCount; ++r) {
        Value values = Value::array(), background = Value::array(), foreground = Value::array();
        for (const int c : columns) {
            const QModelIndex index = model->index(r, c);
            values.push_back(text(model->data(index, Qt::DisplayRole).toString()));
            background.push_back(colorValue(model->data(index, Qt::BackgroundRole)));
            foreground.push_back(colorValue(model->data(index, Qt::ForegroundRole)));
        }
        rows.push_back(Value::object({{"values", std::move(values)},
                                      {"background", std::move(background)},
                                      {"foreground", std::move(foreground)}}));
    }

    const QModelIndex current = grid->currentIndex();
    Value column(nullptr);
    const QVariant selected = grid->property("selectedIndex");
    // The grid's own selectedIndex wins when it has one. Otherwise the current cell's logical
    // column is turned into its place among the shown columns: with the order 2, 0, 1, logical
    // column 0 is reported as 1. A hidden current column gives null.
    if (selected.isValid()) {
        column = Value(selected.toInt());
    } else if (current.isValid()) {
        const auto it = std::find(columns.begin(), columns.end(), current.column());
        if (it != columns.end())
            column = Value(static_cast<std::int64_t>(it - columns.begin()));
    }

    Value editor(nullptr);
    // An in-place editor is a child of the viewport. A hidden line edit may still exist there
    // after editing, so only a visible one is reported, and the first found is enough.
    for (QLineEdit* edit : grid->viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible()) {
            editor = Value::object({{"text", text(edit->text())},
                                    {"color", colorValue(edit->palette().color(QPalette::Base))},
                                    {"focused", edit->hasFocus()}});
            break;
        }

    return Value::object(
        {{"state", stringProperty(grid, "dataSetState")},
         {"current",
          Value::object({{"row", current.isValid() ? Value(current.row()) : Value(nullptr)},
                         {"column", column}})},
         {"columns", std::move(columnList)},
         {"rows", std::move(rows)},
         {"editor", editor}});
}

Value memoValue(QWidget* window) {
    QWidget* memo = named(window, "MemoMonumenten");
    if (memo == nullptr)
        return Value(nullptr);
    // Rich and plain text edits expose plainText; a widget without it is asked for text instead.
    QVariant v = memo->property("plainText");
    if (!v.isValid())
        v = memo->property("text");
    QString all = v.toString();
    // Qt can mark line and paragraph ends with its own Unicode separators, and Windows text brings
    // carriage returns. All are reduced to a plain newline so that one split finds the lines.
    all.replace(QChar::LineSeparator, QLatin1Char('\n'));
    all.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    all.remove(QLatin1Char('\r'));
    Value lines = Value::array();
    // Splitting an empty text would give one empty line, so an empty memo is kept as an empty
    // array. A text ending in a newline does give a last empty line: "a\n" becomes "a" and "".
    if (!all.isEmpty())
        for (const QString& line : all.split(QLatin1Char('\n')))
            lines.push_back(text(line));
    return lines;
}

Value editText(QWidget* window, const char* name) {
    QWidget* edit = named(window, name);
    return edit != nullptr ? stringProperty(edit, "text") : Value(nullptr);
}

Value shareValue(QWidget* window) {
    QWidget* edit = named(window, "DBEdit4");
    if (edit == nullptr)
        return Value(nullptr);
    // The data edit reports the colours it paints with; a plain edit has only its palette.
    QVariant background = edit->property("backgroundColor");
    if (!background.isValid())
        background = QVariant::fromValue(edit->palette().color(QPalette::Base));
    QVariant foreground = edit->property("textColor");
    if (!foreground.isValid())
        foreground = QVariant::fromValue(edit->palette().color(QPalette::Text));
    return Value::object({{"text", stringProperty(edit, "text")},
                          {"color", colorValue(background)},
                          {"text_color", colorValue(foreground)}});
}

Value labelsValue(QWidget* window) {
    QList<QLabel*> labels = window->findChildren<QLabel*>();
    // Sorting by name adds the labels in name order, whatever order the widgets were created in.
    std::sort(labels.begin(), labels.end(),
              [](QLabel* a, QLabel* b) { return a->objectName() < b->objectName(); });
    Value out = Value::object();
    for (QLabel* label : labels)
        if (label->objectName().startsWith(QLatin1String("Label")))
            out.emplace(label->objectName().toStdString(), label->height());
    return out;
}

Value geometryValue(QWidget* window) {
    Value out = Value::object();
    QStringList seen;
    // findChildren also returns Qt's helper widgets and may meet a name twice; the helpers are
    // skipped and the first widget with a given name is the one reported.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (isInternalName(name) || seen.contains(name))
            continue;
        seen.push_back(name);
        out.emplace(name.toStdString(), geometryOf(w, window));
    }
    return out;
}

} // namespace

Value geometryOf(const QWidget* widget, const QWidget* window) {
    // mapTo is valid only towards an ancestor. A widget in another window goes through screen
    // coordinates: at (110, 220) on screen, with the client origin at (100, 200), it is reported
    // at (10, 20).
    const QPoint origin = window->isAncestorOf(widget)
                              ? widget->mapTo(window, QPoint(0, 0))
                              : widget->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint());
    return Value::array(
        {Value(origin.x()), Value(origin.y()), Value(widget->width()), Value(widget->height())});
}

QString namedAncestor(const QWidget* widget) {
    // The walk begins with the widget itself. A null widget ends the loop at once and gives the
    // empty string, which stateEvent turns into null for the focus.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (!isInternalName(w->objectName()))
            return w->objectName();
    return {};
}

Value stateEvent(QWidget* window, QWidget* hostWindow) {
    // The focus widget is the application's, so with a dialog in front this may name a widget
    // outside the window.
    const QString focus = namedAncestor(focusOwner(QApplication::focusWidget()));
    return Value::object({
        {"event", "state"},
        {"caption", text(window->windowTitle())},
        {"page", pageValue(window)},
        {"focus", focus.isEmpty() ? Value(nullptr) : text(focus)},
        {"window", windowValue(window)},
        {"host_window_visible", hostWindowVisible(hostWindow)},
        {"toolbar", toolbarValue(window)},
        {"tabs", tabsValue(window)},
        {"status", statusValue(window)},
        {"progress", progressValue(window)},
        {"grid", gridValue(window)},
        {"memo", memoValue(window)},
        {"share", shareValue(window)},
        {"overview", Value::object({{"DBEdit1", editText(window, "DBEdit1")},
                                    {"DBEdit2", editText(window, "DBEdit2")}})},
        {"labels", labelsValue(window)},
        {"geometry", geometryValue(window)},
    });
}

bool hostWindowVisible(const QWidget* hostWindow) {
    // Qt's own flag comes first: a window Qt holds as hidden is reported hidden without asking
    // Windows. The native check can only turn a yes into a no.
    if (hostWindow == nullptr || !hostWindow->isVisible())
        return false;
#ifdef _WIN32
    // Only a window that Qt made native has an HWND (not so on the offscreen platform).
    const auto handle = reinterpret_cast<HWND>(hostWindow->winId());
    // A handle that is no real window says nothing about visibility, so Qt's answer stands then.
    if (IsWindow(handle))
        return IsWindowVisible(handle) != FALSE;
#endif
    return true;
}

} // namespace veskhost
