#pragma once

#include "platform/ui/DBGrid.h"

#include <QRect>

class QModelIndex;
class QPainter;

namespace platform::ui::grid {

struct GridState;

// Painting: every cell through the window's cell handler, which sets the colours (and may draw
// itself); the same handler answers the model's colour roles, so what is painted can be read
// back. The title row is painted by hand in each column's title colours.
class CellPainter {
public:
    explicit CellPainter(GridState& grid)
        : g_(grid) {}

    // Puts the title header and the cell delegate on the grid.
    void install();

    DBGrid::DrawState drawState(int row, int column) const;
    // The canvas the handler leaves for a cell; without a painter when only colours are asked.
    DBGrid::CellCanvas style(int row, int column);
    void paint(QPainter* painter, const QRect& rect, const QModelIndex& index);

private:
    void runHandler(const QRect& rect, int column, const DBGrid::DrawState& state,
                    DBGrid::CellCanvas& canvas);

    GridState& g_;
};

} // namespace platform::ui::grid
