#include "platform/ui/DBGrid.h"

#include "platform/db/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>

namespace platform::ui {

namespace {

using detail::isEditing;
using detail::isPrintable;

const QColor RowLineColor{0xC0, 0xC0, 0xC0};

// The title row: painted by hand in each column's title colours, because the widget styles treat
// a header's background role as a hint at best.
class TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(DBGrid& grid)
        : QHeaderView(Qt::Horizontal, &grid)
        , grid_(grid) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (logicalIndex < 0 || logicalIndex >= grid_.columnCount()) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        const DBGrid::Column& column = grid_.column(logicalIndex);
        painter->save();
        painter->fillRect(rect, column.titleColor);
        painter->setPen(column.titleColor.darker(140));
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->setFont(grid_.titleFont(logicalIndex));
        painter->setPen(column.titleFontColor);
        const Qt::Alignment horizontal = column.titleAlignment & Qt::AlignHorizontal_Mask;
        painter->drawText(rect.adjusted(2, 0, -3, -1),
                          static_cast<int>((horizontal ? horizontal : Qt::AlignLeft) |
                                           Qt::AlignVCenter | Qt::TextSingleLine),
                          column.title.isEmpty() ? column.fieldName : column.title);
        painter->restore();
    }

    QSize sectionSizeFromContents(int logicalIndex) const override {
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        if (logicalIndex >= 0 && logicalIndex < grid_.columnCount())
            size.setHeight(QFontMetrics(grid_.titleFont(logicalIndex)).height() + 4);
        return size;
    }

private:
    DBGrid& grid_;
};

class CellDelegate : public QStyledItemDelegate {
public:
    using Painter = std::function<void(QPainter*, const QRect&, const QModelIndex&)>;
    CellDelegate(QObject* parent, Painter paint)
        : QStyledItemDelegate(parent)
        , paint_(std::move(paint)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        paint_(painter, option.rect, index);
    }

private:
    Painter paint_;
};

} // namespace

struct DBGrid::Impl {
    class Link : public db::DataLink {
    public:
        explicit Link(Impl& impl)
            : impl_(impl) {}

    protected:
        void activeChanged() override { impl_.activeChanged(); }
        void dataSetChanged() override { impl_.dataSetChanged(); }
        void dataSetScrolled() override { impl_.scrolled(); }
        void recordChanged(db::Field* field) override { impl_.recordChanged(field); }
        void editingChanged() override { impl_.editingChanged(); }
        void updateData() override { impl_.q.updateData(); }
        void layoutChanged() override { impl_.q.refreshLayout(); }

    private:
        Impl& impl_;
    };

    explicit Impl(DBGrid& grid)
        : q(grid)
        , link(*this) {}

    DBGrid& q;
    Link link;
    DBGridModel* model = nullptr;
    std::vector<Column> columns;
    Options options;
    int selected = 0;
    int rowHeight = 17;
    QLineEdit* editor = nullptr;
    QColor editorColor{Qt::white};
    bool editorMode = false;
    bool editorModified = false; // the editor's text differs from the field's (typed by the user)
    bool loadingEditor = false;
    int editorRow = -2; // the cell whose text the editor holds
    int editorColumn = -1;
    bool focusInside = false;
    bool syncing = false;
    bool restoringSections = false;
    std::vector<QMetaObject::Connection> connections;

    db::Table* table() const { return link.dataSet(); }
    bool active() const {
        const db::Table* t = table();
        return t != nullptr && t->active();
    }
    int columnCount() const { return static_cast<int>(columns.size()); }
    bool focused() const { return q.hasFocus() || (editor != nullptr && editor->hasFocus()); }

    // The view row of the current record; the blank row of an empty dataset is current.
    int viewRow() const {
        const db::Table* t = table();
        if (t == nullptr || !t->active())
            return -1;
        return std::max(0, t->currentRow());
    }

    // --- data link notifications ---

    void activeChanged() {
        discardEditor();
        reloadModel();
        computeRowHeight();
        sync();
    }
    void dataSetChanged() {
        if (!active())
            discardEditor();
        reloadModel();
        loadEditor();
        sync();
    }
    void scrolled() {
        refreshRows();
        loadEditor();
        sync();
    }
    void recordChanged(db::Field* field) {
        if (model->countsChanged()) {
            reloadModel();
        } else {
            const int row = viewRow();
            model->rowsChanged(row, row);
        }
        if (field == nullptr || field == q.selectedField())
            loadEditor();
        sync();
    }
    void editingChanged() {
        refreshRows();
        // A post or cancel from elsewhere ends what the editor held for the old record state.
        if (!isEditing(table()))
            loadEditor();
        sync();
    }

    void refreshRows() {
        if (model->countsChanged())
            reloadModel();
        else
            model->allChanged();
    }

    void reloadModel() {
        QScopedValueRollback<bool> guard(syncing, true);
        model->reload();
    }

    // Puts the view's current index on the dataset's current record and the selected column.
    void sync() {
        {
            QScopedValueRollback<bool> guard(syncing, true);
            const int row = viewRow();
            const QModelIndex index =
                row >= 0 && selected < columnCount() ? model->index(row, selected) : QModelIndex();
            if (index != q.currentIndex()) {
                if (index.isValid())
                    q.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
                else
                    q.selectionModel()->clear();
            }
            if (index.isValid())
                q.scrollTo(index);
        }
        placeEditor();
        q.viewport()->update();
    }

    // --- the in-place editor ---

    void ensureEditor() {
        if (editor != nullptr)
            return;
        editor = new QLineEdit(q.viewport());
        editor->setObjectName(QStringLiteral("InplaceEditor"));
        editor->setFrame(false);
        editor->setAutoFillBackground(true);
        editor->hide();
        editor->installEventFilter(&q);
        applyEditorColor();
        connections.push_back(
            QObject::connect(editor, &QLineEdit::textEdited, &q, [this] { editorEdited(); }));
    }

    void applyEditorColor() {
        if (editor == nullptr)
            return;
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Base, editorColor);
        palette.setColor(QPalette::Window, editorColor);
        editor->setPalette(palette);
    }

    QString currentEditText() const {
        const db::Field* field = q.selectedField();
        const db::Table* t = table();
        if (field == nullptr || t == nullptr || !t->active() || t->currentRow() < 0)
            return {};
        return QString::fromStdString(field->editText());
    }

    // Re-reads the selected field into the editor; what the user typed is dropped.
    void loadEditor() {
        if (editor == nullptr)
            return;
        QScopedValueRollback<bool> guard(loadingEditor, true);
        const db::Field* field = q.selectedField();
        editor->setMaxLength(field != nullptr && field->dataType() == db::FieldType::String &&
                                     field->size() > 0
                                 ? field->size()
                                 : 32767);
        if (selected < columnCount()) {
            editor->setFont(q.cellFont(selected));
            const Qt::Alignment horizontal =
                columns[static_cast<std::size_t>(selected)].alignment & Qt::AlignHorizontal_Mask;
            editor->setAlignment((horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter);
        }
        const QString text = currentEditText();
        const int row = viewRow();
        // A notification that leaves the cell and its text as they were (the dataset entering
        // edit mode at the first key) must not disturb the caret or the selection.
        const bool unchanged = !editorModified && row == editorRow && selected == editorColumn &&
                               editor->text() == text;
        editorModified = false;
        if (unchanged)
            return;
        editorRow = row;
        editorColumn = selected;
        editor->setText(text);
        if (editorMode)
            editor->selectAll();
    }

    void discardEditor() {
        editorModified = false;
        hideEditor();
    }

    void placeEditor() {
        if (editor == nullptr || !editorMode)
            return;
        const QModelIndex index = q.currentIndex();
        if (!index.isValid())
            return;
        QRect rect = q.visualRect(index);
        if (options.rowLines)
            rect.adjust(0, 0, 0, -1);
        editor->setGeometry(rect);
    }

    bool canEditShow() const {
        return options.editing && active() && q.selectedField() != nullptr && model->rowCount() > 0;
    }

    bool showEditor() {
        if (!canEditShow())
            return false;
        ensureEditor();
        editorMode = true;
        loadEditor();
        placeEditor();
        editor->show();
        editor->raise();
        if (focused() || focusInside)
            editor->setFocus(Qt::OtherFocusReason);
        editor->selectAll();
        return true;
    }

    void hideEditor() {
        if (editor == nullptr || !editorMode)
            return;
        editorMode = false;
        // Give the focus back first: hiding a focused widget sends the focus out of the grid.
        if (editor->hasFocus())
            q.setFocus(Qt::OtherFocusReason);
        editor->hide();
    }

    void editorEdited() {
        if (loadingEditor)
            return;
        // Typed keys asked the dataset already; this catches a paste from the context menu.
        if (!isEditing(table())) {
            const QString text = editor->text();
            if (!canEditModify()) {
                loadEditor();
                return;
            }
            QScopedValueRollback<bool> guard(loadingEditor, true);
            editor->setText(text);
        }
        editorModified = true;
    }

    // Puts the dataset into edit mode for a change of the selected cell; false when it may not
    // change.
    bool canEditModify() {
        db::Table* t = table();
        const db::Field* field = q.selectedField();
        if (!options.editing || t == nullptr || !t->active() || t->readOnly() || field == nullptr ||
            field->readOnly() || field->calculated())
            return false;
        bool editing = false;
        guarded([&] { editing = link.edit(); });
        return editing;
    }

    // Writes the editor's text before the cursor leaves the cell; an error stays in the cell.
    bool leaveCell() {
        if (!editorModified)
            return true;
        return guarded([&] { q.updateData(); });
    }

    // --- moves ---

    bool canAppend() const {
        const db::Table* t = table();
        return options.editing && t != nullptr && !t->readOnly();
    }

    // Up / Down. A new line that nobody touched is dropped rather than posted blank.
    bool moveRecord(int direction) {
        if (!leaveCell())
            return false;
        const bool ok = guarded([&] {
            db::Table* t = table();
            if (t == nullptr || !t->active())
                return;
            const bool untouchedNew =
                t->state() == db::DataSetState::Insert && !t->modified() && !editorModified;
            const int row = t->currentRow();
            const int last = t->rowCount() - 1;
            if (direction < 0) {
                if (untouchedNew && row >= last)
                    t->cancel();
                else
                    t->prior();
            } else if (untouchedNew) {
                if (row < last)
                    t->cancel();
            } else if (row >= last) {
                if (canAppend())
                    t->append();
            } else {
                t->next();
            }
        });
        sync();
        return ok;
    }

    void movePage(int direction) {
        if (!leaveCell())
            return;
        const int rows = std::max(1, q.viewport()->height() / std::max(1, rowHeight));
        guarded([&] {
            if (db::Table* t = table(); t != nullptr && t->active())
                t->moveBy(direction * rows);
        });
        sync();
    }

    void moveToEnd(bool last) {
        if (!leaveCell())
            return;
        guarded([&] {
            if (db::Table* t = table(); t != nullptr && t->active()) {
                if (last)
                    t->last();
                else
                    t->first();
            }
        });
        sync();
    }

    void selectColumn(int index) {
        index = std::clamp(index, 0, std::max(0, columnCount() - 1));
        if (index == selected)
            return;
        selected = index;
        loadEditor();
        sync();
    }

    void moveColumn(int index) {
        index = std::clamp(index, 0, std::max(0, columnCount() - 1));
        if (index == selected || !leaveCell())
            return;
        selectColumn(index);
    }

    void tab(bool forward) {
        const int count = columnCount();
        if (count == 0)
            return;
        if (forward) {
            if (selected < count - 1) {
                moveColumn(selected + 1);
                return;
            }
            if (moveRecord(+1))
                selectColumn(0);
        } else {
            if (selected > 0) {
                moveColumn(selected - 1);
                return;
            }
            if (moveRecord(-1))
                selectColumn(count - 1);
        }
    }

    void moveToCell(int row, int column) {
        db::Table* t = table();
        if (row == viewRow() && column == selected)
            return;
        if (!leaveCell())
            return;
        if (t != nullptr && t->active() && row != t->currentRow() && row < t->rowCount()) {
            if (!guarded([&] { t->moveToRow(row); })) {
                sync();
                return;
            }
        }
        hideEditor();
        if (column >= 0 && column < columnCount())
            selected = column;
        loadEditor();
        sync();
    }

    void escape() {
        if (editorMode && editorModified) {
            loadEditor();
        } else {
            guarded([&] {
                if (db::Table* t = table(); isEditing(t))
                    t->cancel();
            });
        }
        editorModified = false;
        if (!options.alwaysShowEditor)
            hideEditor();
        sync();
    }

    void enter() {
        if (!leaveCell())
            return;
        QChar character(u'\r');
        if (q.onKeyPress)
            guarded([&] { q.onKeyPress(character); });
        if (character.isNull() || options.alwaysShowEditor)
            return;
        if (editorMode)
            hideEditor();
        else
            showEditor();
    }

    void toggleEditor() {
        if (editorMode) {
            if (leaveCell())
                hideEditor();
        } else {
            showEditor();
        }
    }

    void deleteRecord() {
        db::Table* t = table();
        if (!options.editing || t == nullptr || !t->active() || t->readOnly())
            return;
        const bool inserting = t->state() == db::DataSetState::Insert;
        if (!inserting && t->rowCount() == 0)
            return;
        if (options.confirmDelete &&
            messageDlg(QStringLiteral("Record verwijderen?"), MsgType::Confirmation,
                       {MsgButton::OK, MsgButton::Cancel}, &q) != MsgButton::OK)
            return;
        editorModified = false;
        guarded([&] {
            if (t->state() == db::DataSetState::Insert)
                t->cancel();
            else
                t->deleteRecord();
        });
        hideEditor();
        sync();
    }

    // A typed character: the handler's filter, the field's own check, then into the editor.
    bool typeCharacter(QChar character) {
        if (q.onKeyPress)
            guarded([&] { q.onKeyPress(character); });
        if (character.isNull())
            return true;
        const db::Field* field = q.selectedField();
        if (isPrintable(character) && field != nullptr &&
            !field->isValidChar(static_cast<char32_t>(character.unicode()))) {
            beep();
            return true;
        }
        const int column = selected;
        if (!canEditModify())
            return true;
        // Starting a new record may have put the cursor on another column: the character was
        // checked for this one.
        if (column != selected)
            return true;
        if (!editorMode && !showEditor())
            return true;
        {
            QScopedValueRollback<bool> guard(loadingEditor, true);
            if (character == u'\b')
                editor->backspace();
            else
                editor->insert(QString(character));
        }
        editorModified = true;
        return true;
    }

    // Returns true when the key was used up by the grid.
    bool handleKey(QKeyEvent* event, bool inEditor) {
        int key = event->key();
        Qt::KeyboardModifiers modifiers =
            event->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (key == Qt::Key_Backtab) {
            key = Qt::Key_Tab;
            modifiers |= Qt::ShiftModifier;
        }
        if (q.onKeyDown)
            guarded([&] { q.onKeyDown(key, modifiers); });
        const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
        switch (key) {
        case Qt::Key_Up:
            moveRecord(-1);
            return true;
        case Qt::Key_Down:
            moveRecord(+1);
            return true;
        case Qt::Key_PageUp:
            movePage(-1);
            return true;
        case Qt::Key_PageDown:
            movePage(+1);
            return true;
        case Qt::Key_Tab:
            if (modifiers.testFlag(Qt::AltModifier))
                return false;
            if (!options.tabs)
                return !leaveCell(); // the focus moves on as for any other control
            tab(!modifiers.testFlag(Qt::ShiftModifier));
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (inEditor)
                return false;
            moveColumn(selected + (key == Qt::Key_Left ? -1 : +1));
            return true;
        case Qt::Key_Home:
        case Qt::Key_End:
            if (inEditor)
                return false;
            if (ctrl)
                moveToEnd(key == Qt::Key_End);
            else
                moveColumn(key == Qt::Key_Home ? 0 : columnCount() - 1);
            return true;
        case Qt::Key_Escape:
            escape();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            enter();
            return true;
        case Qt::Key_F2:
            toggleEditor();
            return true;
        case Qt::Key_Delete:
            if (ctrl) {
                deleteRecord();
                return true;
            }
            // Deleting text in the editor is a change like typing.
            return inEditor && !canEditModify();
        default:
            break;
        }
        if (inEditor && (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)))
            return !canEditModify();
        const QString text = event->text();
        if (text.isEmpty())
            return false;
        const QChar character = text.at(0);
        if (!isPrintable(character) && character != u'\b')
            return false;
        return typeCharacter(character);
    }

    // --- focus ---

    void enterGrid() {
        if (focusInside)
            return;
        focusInside = true;
        if (q.onEnter)
            guarded(q.onEnter);
    }

    void focusLeaving(Qt::FocusReason reason) {
        if (!focusInside)
            return;
        // Another window or a popup taking the focus for a while is not leaving the grid.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return;
        QWidget* now = QApplication::focusWidget();
        if (now == &q || (editor != nullptr && now == editor))
            return;
        if (now != nullptr && now->window() != q.window())
            return;
        exitGrid();
    }

    void exitGrid() {
        focusInside = false;
        std::exception_ptr failure;
        if (db::Table* t = table(); t != nullptr && t->active()) {
            if (options.cancelOnExit && t->state() == db::DataSetState::Insert && !t->modified() &&
                !editorModified) {
                guarded([&] { t->cancel(); });
            } else if (editorModified) {
                try {
                    q.updateData();
                } catch (...) {
                    failure = std::current_exception();
                }
            }
        }
        if (failure) {
            // The text cannot be stored: the focus goes back to where it was typed, then the
            // error is reported with it there.
            focusInside = true;
            QMetaObject::invokeMethod(
                &q,
                [this, failure] {
                    if (editor != nullptr && editorMode)
                        editor->setFocus(Qt::OtherFocusReason);
                    else
                        q.setFocus(Qt::OtherFocusReason);
                    guarded([&] { std::rethrow_exception(failure); });
                },
                Qt::QueuedConnection);
            return;
        }
        if (!options.alwaysShowEditor)
            hideEditor();
        q.viewport()->update();
        if (q.onExit)
            guarded(q.onExit);
    }

    // --- layout ---

    void computeRowHeight() {
        int height = QFontMetrics(q.font()).height();
        if (!columns.empty()) {
            height = 0;
            for (int i = 0; i < columnCount(); ++i)
                height = std::max(height, QFontMetrics(q.cellFont(i)).height());
        }
        applyRowHeight(height + 4);
    }

    void applyRowHeight(int height) {
        rowHeight = std::max(1, height);
        q.verticalHeader()->setMinimumSectionSize(1);
        q.verticalHeader()->setDefaultSectionSize(rowHeight);
        placeEditor();
    }

    void applyWidths() {
        QScopedValueRollback<bool> guard(restoringSections, true);
        for (int i = 0; i < columnCount() && i < q.horizontalHeader()->count(); ++i)
            q.horizontalHeader()->resizeSection(i, columns[static_cast<std::size_t>(i)].width);
    }

    void applyOptions() {
        q.horizontalHeader()->setVisible(options.titles);
        q.verticalHeader()->setVisible(false);
        q.setSelectionBehavior(options.rowSelect ? QAbstractItemView::SelectRows
                                                 : QAbstractItemView::SelectItems);
        q.setSelectionMode(QAbstractItemView::SingleSelection);
        q.setTabKeyNavigation(options.tabs);
    }

    // The user dragged a title: the column list itself is reordered and the header's mapping put
    // back, so that a column's index is always its position from the left.
    void sectionMoved(int from, int to) {
        if (restoringSections)
            return;
        {
            QScopedValueRollback<bool> guard(restoringSections, true);
            q.horizontalHeader()->moveSection(to, from);
        }
        if (from == to || from < 0 || to < 0 || from >= columnCount() || to >= columnCount())
            return;
        if (!leaveCell())
            return;
        hideEditor();
        Column moved = std::move(columns[static_cast<std::size_t>(from)]);
        columns.erase(columns.begin() + from);
        columns.insert(columns.begin() + to, std::move(moved));
        if (selected == from)
            selected = to;
        else if (from < selected && to >= selected)
            --selected;
        else if (from > selected && to <= selected)
            ++selected;
        applyWidths();
        model->headerChanged();
        model->allChanged();
        loadEditor();
        sync();
    }

    // --- painting ---

    DrawState drawState(int row, int column) const {
        DrawState state;
        state.row = model->isBlankRow(row) ? -1 : row;
        state.currentRow = row == viewRow();
        state.currentCell = state.currentRow && column == selected;
        state.focused = focused();
        return state;
    }

    void runDrawHandler(const QRect& rect, int column, const DrawState& state, CellCanvas& canvas) {
        guarded([&] {
            Column& target = columns[static_cast<std::size_t>(column)];
            if (q.onDrawColumnCell)
                q.onDrawColumnCell(rect, column, target, state, canvas);
            else
                q.defaultDrawColumnCell(rect, column, target, state, canvas);
        });
    }

    void paintCell(QPainter* painter, const QRect& rect, const QModelIndex& index) {
        const int column = index.column();
        if (column < 0 || column >= columnCount())
            return;
        CellCanvas canvas;
        canvas.painter = painter;
        runDrawHandler(rect, column, drawState(index.row(), column), canvas);
        painter->save();
        painter->fillRect(rect, canvas.brush);
        painter->setFont(q.cellFont(column));
        painter->setPen(canvas.font);
        const Qt::Alignment horizontal =
            columns[static_cast<std::size_t>(column)].alignment & Qt::AlignHorizontal_Mask;
        painter->drawText(rect.adjusted(2, 0, -2, options.rowLines ? -1 : 0),
                          static_cast<int>((horizontal ? horizontal : Qt::AlignLeft) |
                                           Qt::AlignVCenter | Qt::TextSingleLine),
                          canvas.drawnText);
        painter->setPen(RowLineColor);
        if (options.rowLines)
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        if (options.colLines)
            painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->restore();
    }
};

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent)
    , d_(std::make_unique<Impl>(*this)) {
    setHorizontalHeader(new TitleHeader(*this));
    d_->model = new DBGridModel(*this);
    setModel(d_->model);
    setItemDelegate(new CellDelegate(
        this, [this](QPainter* painter, const QRect& rect, const QModelIndex& index) {
            d_->paintCell(painter, rect, index);
        }));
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

    d_->connections.push_back(
        connect(header, &QHeaderView::sectionMoved, this,
                [this](int, int from, int to) { d_->sectionMoved(from, to); }));
    d_->connections.push_back(
        connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
            if (!d_->restoringSections && logical >= 0 && logical < d_->columnCount())
                d_->columns[static_cast<std::size_t>(logical)].width = size;
            d_->placeEditor();
        }));
    d_->connections.push_back(connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                                      [this] { d_->placeEditor(); }));
    d_->connections.push_back(connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
                                      [this] { d_->placeEditor(); }));
}

DBGrid::~DBGrid() {
    for (const QMetaObject::Connection& connection : d_->connections)
        disconnect(connection);
    if (d_->editor != nullptr)
        d_->editor->removeEventFilter(this);
    d_->link.setDataSource(nullptr);
    d_->syncing = true;
    setModel(nullptr);
    delete d_->model;
    d_->model = nullptr;
}

void DBGrid::setDataSource(db::DataSource* source) {
    if (source == d_->link.dataSource())
        return;
    d_->discardEditor();
    d_->link.setDataSource(source);
    d_->reloadModel();
    d_->computeRowHeight();
    d_->sync();
}

db::DataSource* DBGrid::dataSource() const {
    return d_->link.dataSource();
}

db::Table* DBGrid::dataSet() const {
    return d_->link.dataSet();
}

void DBGrid::setColumns(std::vector<Column> columns) {
    d_->leaveCell();
    d_->discardEditor();
    d_->columns = std::move(columns);
    d_->selected = std::clamp(d_->selected, 0, std::max(0, d_->columnCount() - 1));
    d_->reloadModel();
    refreshLayout();
    d_->sync();
}

int DBGrid::columnCount() const {
    return d_->columnCount();
}

DBGrid::Column& DBGrid::column(int index) {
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
    return own.resolveMask() != 0 ? own : font();
}

QFont DBGrid::titleFont(int index) const {
    if (index < 0 || index >= d_->columnCount())
        return horizontalHeader()->font();
    const QFont& own = d_->columns[static_cast<std::size_t>(index)].titleFont;
    return own.resolveMask() != 0 ? own : horizontalHeader()->font();
}

void DBGrid::refreshLayout() {
    d_->applyOptions();
    d_->applyWidths();
    d_->computeRowHeight();
    d_->model->headerChanged();
    d_->model->allChanged();
    horizontalHeader()->updateGeometry();
    updateGeometries();
    d_->loadEditor();
    d_->placeEditor();
    viewport()->update();
}

int DBGrid::selectedIndex() const {
    return d_->selected;
}

void DBGrid::setSelectedIndex(int index) {
    index = std::clamp(index, 0, std::max(0, d_->columnCount() - 1));
    if (index == d_->selected)
        return;
    updateData();
    d_->selectColumn(index);
}

db::Field* DBGrid::selectedField() const {
    return columnField(d_->selected);
}

DBGrid::Options& DBGrid::options() {
    return d_->options;
}

int DBGrid::defaultRowHeight() const {
    return d_->rowHeight;
}

void DBGrid::setDefaultRowHeight(int height) {
    d_->applyRowHeight(height);
}

QLineEdit* DBGrid::inplaceEditor() const {
    return d_->editor;
}

bool DBGrid::editorMode() const {
    return d_->editorMode;
}

void DBGrid::setEditorColor(const QColor& color) {
    d_->editorColor = color;
    d_->applyEditorColor();
}

QColor DBGrid::editorColor() const {
    return d_->editorColor;
}

void DBGrid::updateData() {
    if (d_->editor == nullptr || !d_->editorModified)
        return;
    db::Field* field = selectedField();
    db::Table* table = dataSet();
    if (field == nullptr || !isEditing(table)) {
        d_->loadEditor();
        return;
    }
    const std::string text = d_->editor->text().toStdString();
    if (text.empty())
        field->clear();
    else
        field->setText(text);
    d_->loadEditor();
}

void DBGrid::defaultDrawColumnCell(const QRect& /*rect*/, int dataColumn, Column& /*column*/,
                                   const DrawState& state, CellCanvas& canvas) {
    const db::Table* table = dataSet();
    const db::Field* field = columnField(dataColumn);
    if (table == nullptr || field == nullptr || !table->active() || state.row < 0 ||
        state.row >= table->rowCount()) {
        canvas.drawnText.clear();
        return;
    }
    canvas.drawnText = QString::fromStdString(table->displayTextAt(state.row, *field));
}

DBGrid::CellCanvas DBGrid::cellStyle(int row, int column) {
    CellCanvas canvas;
    if (row < 0 || row >= d_->model->rowCount() || column < 0 || column >= d_->columnCount())
        return canvas;
    d_->runDrawHandler(visualRect(d_->model->index(row, column)), column,
                       d_->drawState(row, column), canvas);
    return canvas;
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

void DBGrid::keyPressEvent(QKeyEvent* event) {
    if (d_->handleKey(event, false))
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
    d_->sync();
    d_->enterGrid();
}

void DBGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    d_->focusLeaving(event->reason());
    viewport()->update();
}

bool DBGrid::eventFilter(QObject* watched, QEvent* event) {
    if (d_->editor != nullptr && watched == d_->editor) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (d_->handleKey(static_cast<QKeyEvent*>(event), true)) {
                event->accept();
                return true;
            }
            break;
        case QEvent::FocusIn:
            d_->enterGrid();
            viewport()->update();
            break;
        case QEvent::FocusOut:
            d_->focusLeaving(static_cast<QFocusEvent*>(event)->reason());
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
    if (event->button() != Qt::LeftButton)
        return;
    // Looked up after taking the focus: entering the grid may have moved the dataset.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        d_->moveToCell(index.row(), index.column());
    event->accept();
}

void DBGrid::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void DBGrid::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && index == currentIndex() &&
        !d_->editorMode)
        d_->showEditor();
    event->accept();
}

void DBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange && d_ != nullptr)
        refreshLayout();
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (d_ == nullptr || d_->syncing || !current.isValid())
        return;
    // A move the view made on its own: make it a move of the dataset, outside the selection
    // model's signal.
    const int row = current.row();
    const int column = current.column();
    QMetaObject::invokeMethod(
        this, [this, row, column] { d_->moveToCell(row, column); }, Qt::QueuedConnection);
}

} // namespace platform::ui
