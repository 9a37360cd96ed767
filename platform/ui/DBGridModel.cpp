/*
 * Supplies the view with texts, colours and fonts from the grid's dataset and column list. Nothing
 * but the row and column counts is stored: data() and headerData() ask the grid at each call. When
 * the dataset changes, countsChanged() decides between a full reset through reload() and the
 * lighter change signals, which leave the view's current cell in place.
 */
#include "platform/ui/DBGridModel.h"

#include "platform/db/Table.h"
#include "platform/ui/DBGrid.h"

#include <QBrush>

namespace platform::ui {

namespace {

// Qt expects this role as an int. An alignment without a horizontal part falls back to left, and
// vertical centring is added in either case.
QVariant alignmentVariant(Qt::Alignment horizontal) {
    const Qt::Alignment h = horizontal & Qt::AlignHorizontal_Mask;
    return QVariant(static_cast<int>((h ? h : Qt::AlignLeft) | Qt::AlignVCenter));
}

} // namespace

DBGridModel::DBGridModel(DBGrid& grid)
    : QAbstractTableModel(&grid)
    , grid_(grid) {
    rows_ = currentRowCount();
    columns_ = currentColumnCount();
}

int DBGridModel::currentRowCount() const {
    const db::Table* table = grid_.dataSet();
    if (table == nullptr || !table->active())
        return 0;
    return std::max(1, table->rowCount());
}

int DBGridModel::currentColumnCount() const {
    return grid_.columnCount();
}

int DBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int DBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

// With 0 records, row 0 is blank although the model counts 1 row; with 3 records, rows 0 to 2 are
// not. A cached row that the dataset has since lost also counts as blank, so data() does not read
// past the last record.
bool DBGridModel::isBlankRow(int row) const {
    const db::Table* table = grid_.dataSet();
    return table == nullptr || !table->active() || row >= table->rowCount();
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const {
    // The grid's own column count is tested as well as the cached one: the column list can shrink
    // before the next reload.
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_ ||
        index.column() >= grid_.columnCount())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        if (isBlankRow(row))
            return QString();
        const db::Field* field = grid_.columnField(column);
        if (field == nullptr)
            return QString();
        return QString::fromStdString(grid_.dataSet()->displayTextAt(row, *field));
    }
    case Qt::BackgroundRole:
        return QBrush(grid_.cellStyle(row, column).brush);
    case Qt::ForegroundRole:
        return QBrush(grid_.cellStyle(row, column).font);
    case Qt::TextAlignmentRole:
        return alignmentVariant(grid_.column(column).alignment);
    case Qt::FontRole:
        return grid_.cellFont(column);
    default:
        return {};
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // Row numbers start at 1: section 0 shows 1.
        if (role == Qt::DisplayRole && section >= 0 && section < rows_)
            return section + 1;
        return {};
    }
    if (section < 0 || section >= columns_ || section >= grid_.columnCount())
        return {};
    DBGrid::Column& column = grid_.column(section);
    switch (role) {
    case Qt::DisplayRole:
        return column.title.isEmpty() ? column.fieldName : column.title;
    // Gives the field name even when the column shows a different title.
    case Qt::UserRole:
        return column.fieldName;
    case Qt::TextAlignmentRole:
        return alignmentVariant(column.titleAlignment);
    case Qt::FontRole:
        return grid_.titleFont(section);
    case Qt::BackgroundRole:
        return QBrush(column.titleColor);
    case Qt::ForegroundRole:
        return QBrush(column.titleFontColor);
    default:
        return {};
    }
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Never editable for Qt's own editors: the grid runs its in-place editor itself.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void DBGridModel::reload() {
    // The counts change between the begin and end calls, as Qt requires. A reset makes the view
    // forget its current cell, so sync() has to follow.
    beginResetModel();
    rows_ = currentRowCount();
    columns_ = currentColumnCount();
    endResetModel();
}

void DBGridModel::clear() {
    if (rows_ == 0)
        return;
    beginResetModel();
    // The column count is kept. Until the next reload, countsChanged() is true for an open
    // dataset, since that counts at least one row.
    rows_ = 0;
    endResetModel();
}

bool DBGridModel::countsChanged() const {
    return rows_ != currentRowCount() || columns_ != currentColumnCount();
}

void DBGridModel::rowsChanged(int first, int last) {
    // Clamps to the cached rows: with 10 rows, 8 to 12 becomes 8 to 9. A call with -1 for both
    // gives 0 to -1, and nothing is emitted.
    first = std::max(first, 0);
    last = std::min(last, rows_ - 1);
    if (first > last || columns_ == 0)
        return;
    emit dataChanged(index(first, 0), index(last, columns_ - 1));
}

void DBGridModel::allChanged() {
    rowsChanged(0, rows_ - 1);
}

void DBGridModel::headerChanged() {
    // Without columns the section range would be 0 to -1.
    if (columns_ > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

} // namespace platform::ui
