#pragma once

#include "platform/ui/DBGrid.h"

#include <QFont>
#include <QRect>
#include <QString>

class QModelIndex;
class QPainter;

namespace platform::ui::grid {

struct GridState;

// The font a column title is painted in, in a title section that wide: the title's own, drawn
// narrower when the text is wider than the room the section leaves (down to a stretch of three
// fifths), so that a title such as "WONING" stays whole at the design size. The height never
// changes; a text that does not fit even then is elided.
QFont fittedTitleFont(const QFont& font, const QString& text, int sectionWidth);
// The room for the title's text in a section that wide.
int titleTextRoom(int sectionWidth);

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
