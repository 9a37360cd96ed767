/*
 * Answers the dataset's notifications by bringing the grid up to date in a fixed order: the
 * model's counts or rows, then the editor's text, then sync() for the current cell and the
 * editor's position. Model resets and changes of the current cell made here run with g_.syncing
 * set, which marks them as coming from the dataset.
 */
#include "platform/ui/DBGridLink.h"

#include "platform/db/Table.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/DBGridState.h"
#include "platform/ui/DataControls.h"

#include <QScopedValueRollback>

namespace platform::ui::grid {

void ModelLink::activeChanged() {
    g_.editor.discard();
    // The row height first, while the header has no sections to resize one by one.
    {
        QScopedValueRollback<bool> guard(g_.syncing, true);
        g_.model->clear();
    }
    g_.computeRowHeight();
    reloadModel();
    sync();
}

void ModelLink::dataSetChanged() {
    if (!g_.active())
        g_.editor.discard();
    reloadModel();
    g_.editor.load();
    sync();
}

void ModelLink::dataSetScrolled() {
    refreshRows();
    g_.editor.load();
    sync();
}

void ModelLink::recordChanged(db::Field* field) {
    if (g_.model->countsChanged()) {
        reloadModel();
    } else {
        const int row = g_.viewRow();
        g_.model->rowsChanged(row, row);
    }
    // A change to another field must not reload the editor, because load() drops what the user
    // typed. A null field counts as touching the selected one.
    if (field == nullptr || field == g_.q.selectedField())
        g_.editor.load();
    sync();
}

void ModelLink::editingChanged() {
    refreshRows();
    // A post or cancel from elsewhere ends what the editor held for the old record state.
    if (!detail::isEditing(g_.table()))
        g_.editor.load();
    sync();
}

void ModelLink::updateData() {
    g_.q.updateData();
}

void ModelLink::layoutChanged() {
    g_.q.refreshLayout();
}

void ModelLink::refreshRows() {
    if (g_.model->countsChanged())
        reloadModel();
    else
        g_.model->allChanged();
}

void ModelLink::reloadModel() {
    QScopedValueRollback<bool> guard(g_.syncing, true);
    g_.model->reload();
}

void ModelLink::sync() {
    DBGrid& q = g_.q;
    {
        QScopedValueRollback<bool> guard(g_.syncing, true);
        // Without a current row, or with the selected column out of range, the index is invalid
        // and the view ends up with no current cell.
        const int row = g_.viewRow();
        const QModelIndex index = row >= 0 && g_.selected < g_.columnCount()
                                      ? g_.model->index(row, g_.selected)
                                      : QModelIndex();
        if (index != q.currentIndex()) {
            if (index.isValid())
                q.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            else
                q.selectionModel()->clear();
        }
        if (index.isValid())
            q.scrollTo(index);
    }
    // Comes after scrollTo(), because the cell's rectangle depends on the scroll position.
    g_.editor.place();
    q.viewport()->update();
}

} // namespace platform::ui::grid
