/*
 * A table view that follows a dataset: the dataset's current row and the selected column decide
 * the current cell, and the view is brought into line by the link's sync. Keys, clicks and moves
 * the view makes by itself go to the navigation object, which works on the dataset. The column
 * list is the source for order, widths and fonts, and the header is kept equal to it. Two flags
 * stop feedback: syncing for current-cell changes and restoringSections for header changes. Font
 * measuring and geometry updates are put off while the grid is hidden and caught up when it is
 * shown.
 */
#include "platform/ui/DBGrid.h"

#include "platform/db/Table.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/DBGridState.h"
#include "platform/ui/DataControls.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>
#include <utility>

namespace platform::ui {

namespace grid {

bool GridState::active() const {
    const db::Table* t = table();
    return t != nullptr && t->active();
}

// The grid and its in-place editor count as one: moving the focus from one to the other keeps this
// true.
bool GridState::focused() const {
    const QLineEdit* widget = editor.widget();
    return q.hasFocus() || (widget != nullptr && widget->hasFocus());
}

int GridState::viewRow() const {
    const db::Table* t = table();
    if (t == nullptr || !t->active())
        return -1;
    // An active table without a current row gives row 0, so -1 is left to mean that there is no
    // active table.
    return std::max(0, t->currentRow());
}

void GridState::computeRowHeight() {
    // Measuring waits until ensureLayout(), called when the grid is shown or its row height is
    // asked for.
    if (!q.isVisible()) {
        layoutPending = true;
        return;
    }
    measureFonts();
}

void GridState::ensureLayout() {
    if (!layoutPending && !geometriesPending)
        return;
    if (layoutPending)
        measureFonts();
    // A protected slot of the view.
    if (std::exchange(geometriesPending, false))
        QMetaObject::invokeMethod(&q, "updateGeometries", Qt::DirectConnection);
    editor.place();
}

void GridState::measureFonts() {
    layoutPending = false;
    int height = QFontMetrics(q.font()).height();
    if (!columns.empty()) {
        // With columns present their fonts alone decide, and the grid's own font counts through
        // columns that set none. Font heights of 13 and 16 give rows of 16 + 4 = 20.
        height = 0;
        for (int i = 0; i < columnCount(); ++i)
            height = std::max(height, QFontMetrics(q.cellFont(i)).height());
    }
    applyRowHeight(height + 4);
}

void GridState::applyRowHeight(int height) {
    // A height set by hand on a hidden grid also cancels the pending measurement, which would
    // otherwise replace it on showing. A later refreshLayout() measures again.
    layoutPending = false;
    rowHeight = std::max(1, height);
    // Lowered first, because the header's own minimum could otherwise keep small rows from getting
    // their height.
    q.verticalHeader()->setMinimumSectionSize(1);
    q.verticalHeader()->setDefaultSectionSize(rowHeight);
    editor.place();
}

void GridState::applyWidths() {
    // Keeps the sectionResized handler from writing these widths back into the columns.
    QScopedValueRollback<bool> guard(restoringSections, true);
    // Bounded by the header as well, whose count comes from the model and can differ from the
    // column list.
    for (int i = 0; i < columnCount() && i < q.horizontalHeader()->count(); ++i)
        q.horizontalHeader()->resizeSection(i, columns[static_cast<std::size_t>(i)].width);
}

void GridState::applyOptions() {
    q.horizontalHeader()->setVisible(options.titles);
    q.verticalHeader()->setVisible(false);
    q.setSelectionBehavior(options.rowSelect ? QAbstractItemView::SelectRows
                                             : QAbstractItemView::SelectItems);
    q.setSelectionMode(QAbstractItemView::SingleSelection);
    q.setTabKeyNavigation(options.tabs);
}

// The user dragged a title: the column list itself is reordered and the header's mapping put
// back, so that a column's index is always its position from the left.
void GridState::sectionMoved(int from, int to) {
    if (restoringSections)
        return;
    {
        QScopedValueRollback<bool> guard(restoringSections, true);
        // Moving back raises sectionMoved once more; the guard makes that nested call return at
        // once.
        q.horizontalHeader()->moveSection(to, from);
    }
    if (from == to || from < 0 || to < 0 || from >= columnCount() || to >= columnCount())
        return;
    // When the editor will not let go of its cell the move is dropped; the header is already back
    // in its old order.
    if (!editor.leaveCell())
        return;
    editor.hide();
    DBGrid::Column moved = std::move(columns[static_cast<std::size_t>(from)]);
    columns.erase(columns.begin() + from);
    // After the erase, to is the final position in both directions. Dragging A from 0 to 2 in A B
    // C D gives B C A D.
    columns.insert(columns.begin() + to, std::move(moved));
    // The selection stays with its column, not its position: in that example a selected B goes
    // from 1 to 0, and a selected A from 0 to 2.
    if (selected == from)
        selected = to;
    else if (from < selected && to >= selected)
        --selected;
    else if (from > selected && to <= selected)
        ++selected;
    // The header still has the sizes of the old order, so they are set again from the reordered
    // columns.
    applyWidths();
    model->headerChanged();
    model->allChanged();
    editor.load();
    link.sync();
}

} // namespace grid

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent)
    , d_(std::make_unique<Impl>(*this)) {
    d_->painter.install();
    // The grid deletes this model itself in its destructor, after taking it out of the view.
    d_->model = new DBGridModel(*this);
    setModel(d_->model);
    // Qt's own cell editing is switched off; cells are edited through the grid's in-place editor.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Sunken);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(4);
    d_->applyOptions();
    d_->computeRowHeight();

    // The connections are kept so that the destructor can cut them before the state their handlers
    // use is gone.
    d_->connections.push_back(
        connect(header, &QHeaderView::sectionMoved, this,
                [this](int, int from, int to) { d_->sectionMoved(from, to); }));
    d_->connections.push_back(
        connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
            // A width dragged by the user is stored in the column, from which later layouts take
            // it. The editor is placed again after code-made changes too.
            if (!d_->restoringSections && logical >= 0 && logical < d_->columnCount())
                d_->columns[static_cast<std::size_t>(logical)].width = size;
            d_->editor.place();
        }));
    d_->connections.push_back(connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                                      [this] { d_->editor.place(); }));
    d_->connections.push_back(connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
                                      [this] { d_->editor.place(); }));
}

DBGrid::~DBGrid() {
    for (const QMetaObject::Connection& connection : d_->connections)
        disconnect(connection);
    if (QLineEdit* editor = d_->editor.widget())
        editor->removeEventFilter(this);
    d_->link.setDataSource(nullptr);
    // Taking the model away can change the current cell; with syncing set, currentChanged does not
    // queue a move on a grid that is going away.
    d_->syncing = true;
    setModel(nullptr);
    delete d_->model;
    d_->model = nullptr;
}

void DBGrid::setDataSource(db::DataSource* source) {
    if (source == d_->link.dataSource())
        return;
    // The open editor belongs to a cell of the old dataset, so it is dealt with before the link
    // changes.
    d_->editor.discard();
    d_->link.setDataSource(source);
    d_->link.reloadModel();
    d_->computeRowHeight();
    d_->link.sync();
}

db::DataSource* DBGrid::dataSource() const {
    return d_->link.dataSource();
}

db::Table* DBGrid::dataSet() const {
    return d_->link.dataSet();
}

void DBGrid::setColumns(std::vector<Column> columns) {
    d_->editor.leaveCell();
    d_->editor.discard();
    d_->columns = std::move(columns);
    // With three columns left, a selection of 4 becomes 2. The inner max keeps the upper bound at
    // 0 for an empty list, as std::clamp needs a range that is not reversed.
    d_->selected = std::clamp(d_->selected, 0, std::max(0, d_->columnCount() - 1));
    d_->link.reloadModel();
    refreshLayout();
    d_->link.sync();
}

int DBGrid::columnCount() const {
    return d_->columnCount();
}

DBGrid::Column& DBGrid::column(int index) {
    // at() throws std::out_of_range for a bad index, a negative one included, as the cast makes it
    // huge. The reference does not survive setColumns(), and after a column move it may show
    // another column. Changes to it take effect with refreshLayout().
    return d_->columns.at(static_cast<std::size_t>(index));
}

db::Field* DBGrid::columnField(int index) const {
    db::Table* table = dataSet();
    if (table == nullptr || index < 0 || index >= d_->columnCount())
        return nullptr;
    return table->findField(d_->columns[static_cast<std::size_t>(index)].fieldName.toStdString());
}

void DBGrid::setColumnWidth(int index, int width) {
    if (index < 0 || index >= d_->columnCount())
        return;
    d_->columns[static_cast<std::size_t>(index)].width = width;
    // The width is stored already, so the resize signal need not store it again.
    QScopedValueRollback<bool> guard(d_->restoringSections, true);
    horizontalHeader()->resizeSection(index, width);
}

int DBGrid::columnWidth(int index) const {
    if (index < 0 || index >= d_->columnCount())
        return 0;
    return d_->columns[static_cast<std::size_t>(index)].width;
}

QFont DBGrid::cellFont(int index) const {
    if (index < 0 || index >= d_->columnCount())
        return font();
    const QFont& own = d_->columns[static_cast<std::size_t>(index)].font;
    // A resolve mask of 0 means that no attribute was set on the column's font, so the grid's font
    // is used; otherwise the column's font is taken whole.
    return own.resolveMask() != 0 ? own : font();
}

QFont DBGrid::titleFont(int index) const {
    if (index < 0 || index >= d_->columnCount())
        return horizontalHeader()->font();
    const QFont& own = d_->columns[static_cast<std::size_t>(index)].titleFont;
    return own.resolveMask() != 0 ? own : horizontalHeader()->font();
}

// Brings the view in line with the columns and options after they were changed through column() or
// options(), neither of which updates anything by itself.
void DBGrid::refreshLayout() {
    d_->applyOptions();
    d_->applyWidths();
    d_->computeRowHeight();
    d_->model->headerChanged();
    d_->model->allChanged();
    horizontalHeader()->updateGeometry();
    updateGeometries();
    // New fonts and widths for the editor too, but never new text: a resize while the user types
    // keeps what was typed.
    d_->editor.restyle();
    d_->editor.place();
    viewport()->update();
}

int DBGrid::selectedIndex() const {
    return d_->selected;
}

void DBGrid::setSelectedIndex(int index) {
    index = std::clamp(index, 0, std::max(0, d_->columnCount() - 1));
    if (index == d_->selected)
        return;
    // The editor's text is written while its own column is still selected.
    updateData();
    d_->navigation.selectColumn(index);
}

db::Field* DBGrid::selectedField() const {
    return columnField(d_->selected);
}

DBGrid::Options& DBGrid::options() {
    return d_->options;
}

int DBGrid::defaultRowHeight() const {
    // Catches up a postponed measurement, so a hidden grid also answers with the height of its
    // present fonts.
    d_->ensureLayout();
    return d_->rowHeight;
}

void DBGrid::setDefaultRowHeight(int height) {
    d_->applyRowHeight(height);
}

QLineEdit* DBGrid::inplaceEditor() const {
    return d_->editor.widget();
}

bool DBGrid::editorMode() const {
    return d_->editor.shown();
}

void DBGrid::setEditorColor(const QColor& color) {
    d_->editor.setColor(color);
}

QColor DBGrid::editorColor() const {
    return d_->editor.color();
}

void DBGrid::updateData() {
    d_->editor.write();
}

void DBGrid::defaultDrawColumnCell(const QRect& /*rect*/, int dataColumn, Column& /*column*/,
                                   const DrawState& state, CellCanvas& canvas) {
    const db::Table* table = dataSet();
    const db::Field* field = columnField(dataColumn);
    // The view can ask for a row that the table no longer has; such a cell gets an empty text.
    if (table == nullptr || field == nullptr || !table->active() || state.row < 0 ||
        state.row >= table->rowCount()) {
        canvas.drawnText.clear();
        return;
    }
    // Nothing is painted here: the text is left in the canvas for the caller to use.
    canvas.drawnText = QString::fromStdString(table->displayTextAt(state.row, *field));
}

DBGrid::CellCanvas DBGrid::cellStyle(int row, int column) {
    return d_->painter.style(row, column);
}

QString DBGrid::dataSetStateText() const {
    const db::Table* table = dataSet();
    if (table == nullptr)
        return QStringLiteral("inactive");
    switch (table->state()) {
    case db::DataSetState::Inactive:
        return QStringLiteral("inactive");
    case db::DataSetState::Browse:
        return QStringLiteral("browse");
    case db::DataSetState::Edit:
        return QStringLiteral("edit");
    case db::DataSetState::Insert:
        return QStringLiteral("insert");
    case db::DataSetState::SetKey:
        return QStringLiteral("setkey");
    case db::DataSetState::CalcFields:
        return QStringLiteral("calcfields");
    default:
        return QString::fromLatin1(db::toString(table->state())).toLower();
    }
}

void DBGrid::showEvent(QShowEvent* event) {
    // Done before the base class handles the event, so the row height and geometry are settled by
    // then.
    d_->ensureLayout();
    QTableView::showEvent(event);
}

void DBGrid::updateGeometries() {
    if (!isVisible()) {
        d_->geometriesPending = true;
        return;
    }
    QTableView::updateGeometries();
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    // The base class is not called, so QTableView's own key navigation and search stay out of
    // play. An ignored key goes on to the parent widget.
    if (d_->navigation.handleKey(event, false))
        event->accept();
    else
        event->ignore();
}

void DBGrid::focusInEvent(QFocusEvent* event) {
    {
        // The view would pick its own current cell; the dataset says which one it is.
        QScopedValueRollback<bool> guard(d_->syncing, true);
        QTableView::focusInEvent(event);
    }
    // Comes after the guarded block, so the current cell is taken from the dataset and not from
    // the view's choice.
    d_->link.sync();
    d_->navigation.enterGrid();
}

void DBGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    d_->navigation.focusLeaving(event->reason());
    viewport()->update();
}

bool DBGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched != nullptr && watched == d_->editor.widget()) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // The editor's keys pass through the same navigation first, with true to say where
            // they came from. One it handles does not reach the editor; the rest are typed as
            // usual.
            if (d_->navigation.handleKey(static_cast<QKeyEvent*>(event), true)) {
                event->accept();
                return true;
            }
            break;
        case QEvent::FocusIn:
            // Focus events are only observed: the editor still gets them through the base class
            // call at the end.
            d_->navigation.enterGrid();
            viewport()->update();
            break;
        case QEvent::FocusOut:
            d_->navigation.focusLeaving(static_cast<QFocusEvent*>(event)->reason());
            viewport()->update();
            break;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void DBGrid::mousePressEvent(QMouseEvent* event) {
    if (!d_->focused())
        setFocus(Qt::MouseFocusReason);
    // Other buttons take the focus but do not move the current cell.
    if (event->button() != Qt::LeftButton)
        return;
    // Looked up after taking the focus: entering the grid may have moved the dataset.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        d_->navigation.moveToCell(index.row(), index.column());
    event->accept();
}

void DBGrid::mouseMoveEvent(QMouseEvent* event) {
    // The base class is left out for moves and releases, so dragging does not select or scroll by
    // Qt's own rules.
    event->accept();
}

void DBGrid::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The first press has already tried to move to this cell. If the move was refused, the current
    // index is another one and the editor stays closed.
    if (event->button() == Qt::LeftButton && index.isValid() && index == currentIndex() &&
        !d_->editor.shown())
        d_->editor.show();
    event->accept();
}

void DBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // d_ is still null while the state object itself is being built.
    if (event->type() == QEvent::FontChange && d_ != nullptr)
        refreshLayout();
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // With syncing set, the change came from the dataset or from Qt's focus handling, and sending
    // it back would loop.
    if (d_ == nullptr || d_->syncing || !current.isValid())
        return;
    // A move the view made on its own: make it a move of the dataset, outside the selection
    // model's signal.
    const int row = current.row();
    const int column = current.column();
    QMetaObject::invokeMethod(
        this, [this, row, column] { d_->navigation.moveToCell(row, column); },
        Qt::QueuedConnection);
}

} // namespace platform::ui
