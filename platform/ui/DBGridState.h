#pragma once

// The inside of a DBGrid: the state that its parts share, and the parts, each in a file of its
// own: the link to the dataset and the model (DBGridLink), the in-place editor (DBGridEditor),
// the moves of keys, mouse and focus (DBGridNavigation) and the painting (DBGridPainter). The
// grid's own file keeps its public operations, its Qt events and its layout.

#include "platform/ui/DBGrid.h"
#include "platform/ui/DBGridEditor.h"
#include "platform/ui/DBGridLink.h"
#include "platform/ui/DBGridNavigation.h"
#include "platform/ui/DBGridPainter.h"

#include <QMetaObject>
#include <vector>

namespace platform::ui {

class DBGridModel;

namespace grid {

struct GridState {
    explicit GridState(DBGrid& grid)
        : q(grid) {}

    DBGrid& q;
    DBGridModel* model = nullptr;
    std::vector<DBGrid::Column> columns;
    DBGrid::Options options;
    int selected = 0;
    int rowHeight = 17;
    bool focusInside = false;       // between entering and leaving the grid (editor included)
    bool syncing = false;           // the view's current index is being set from the dataset
    bool restoringSections = false; // the header's sections are being set from the column list
    bool layoutPending = false; // fonts changed while hidden: the row height is measured at show
    bool geometriesPending = false; // columns or fonts changed while hidden: laid out at show
    std::vector<QMetaObject::Connection> connections;

    ModelLink link{*this};
    InplaceEditor editor{*this};
    Navigation navigation{*this};
    CellPainter painter{*this};

    db::Table* table() const { return link.dataSet(); }
    bool active() const;
    int columnCount() const { return static_cast<int>(columns.size()); }
    // The grid or its editor has the focus.
    bool focused() const;
    // The view row of the current record; the blank row of an empty dataset is current. -1 when
    // the dataset is closed.
    int viewRow() const;

    // Layout (DBGrid.cpp). While the grid is hidden (a window being built, or scaled before it
    // is first shown) its fonts are measured once, when it is shown or its row height is asked.
    void computeRowHeight();
    void measureFonts();
    void ensureLayout();
    void applyRowHeight(int height);
    void applyWidths();
    void applyOptions();
    void sectionMoved(int from, int to);
};

} // namespace grid

struct DBGrid::Impl : grid::GridState {
    using GridState::GridState;
};

} // namespace platform::ui
