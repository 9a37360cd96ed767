/*
 * Paints a grid's title row and its cells. After install(), Qt asks the header for each title
 * section and the delegate for each cell, and the delegate passes the cell on to
 * CellPainter::paint. That fills a canvas through the window's handler, or the grid's default
 * drawing when there is none, and then paints the background, text and lines from it. style() runs
 * the same handler outside painting. The column list and the selected column are read from the
 * shared GridState.
 */
#include "platform/ui/DBGridPainter.h"

#include "platform/db/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/DBGridState.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <functional>

namespace platform::ui::grid {

namespace {

const QColor RowLineColor{0xC0, 0xC0, 0xC0};
constexpr int TitleLeftMargin = 2;
constexpr int TitleRightMargin = 3;

// Drops the vertical bits, as callers add AlignVCenter themselves; an alignment with no horizontal
// part becomes AlignLeft.
Qt::Alignment horizontalOf(Qt::Alignment alignment) {
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    return horizontal ? horizontal : Qt::AlignLeft;
}

// The title row: painted by hand in each column's title colours, because the widget styles treat
// a header's background role as a hint at best.
class TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(DBGrid& grid)
        : QHeaderView(Qt::Horizontal, &grid)
        , grid_(grid) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // A section without a column in the grid has no title colours, so Qt draws it.
        if (logicalIndex < 0 || logicalIndex >= grid_.columnCount()) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        const DBGrid::Column& column = grid_.column(logicalIndex);
        painter->save();
        painter->fillRect(rect, column.titleColor);
        painter->setPen(column.titleColor.darker(140));
        // QRect's right and bottom are its last pixels, so both edge lines fall inside the
        // section.
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        const QRect textRect = rect.adjusted(TitleLeftMargin, 0, -TitleRightMargin, -1);
        const QString title = column.title.isEmpty() ? column.fieldName : column.title;
        // The full section width goes in because fittedTitleFont takes off the margins itself: a
        // section of 60 leaves 55, the same as textRect's width.
        const QFont font = fittedTitleFont(grid_.titleFont(logicalIndex), title, rect.width());
        painter->setFont(font);
        painter->setPen(column.titleFontColor);
        painter->drawText(textRect,
                          static_cast<int>(horizontalOf(column.titleAlignment) | Qt::AlignVCenter |
                                           Qt::TextSingleLine),
                          QFontMetrics(font).elidedText(title, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

    QSize sectionSizeFromContents(int logicalIndex) const override {
        // Qt's width is kept; only the height follows the column's own title font, so 13 pixels of
        // font height make 17.
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        if (logicalIndex >= 0 && logicalIndex < grid_.columnCount())
            size.setHeight(QFontMetrics(grid_.titleFont(logicalIndex)).height() + 4);
        return size;
    }

private:
    DBGrid& grid_;
};

// Hands every cell to the grid's painter.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(QObject* parent, CellPainter& painter)
        : QStyledItemDelegate(parent)
        , painter_(painter) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Only the option's rectangle is used, so a selected or focused cell looks different only
        // if the canvas says so.
        painter_.paint(painter, option.rect, index);
    }

private:
    CellPainter& painter_;
};

} // namespace

int titleTextRoom(int sectionWidth) {
    // A section narrower than the margins gives 0, not a negative room.
    return std::max(0, sectionWidth - TitleLeftMargin - TitleRightMargin);
}

QFont fittedTitleFont(const QFont& font, const QString& text, int sectionWidth) {
    constexpr int NarrowestStretch = 60;
    // In exact widths, as the painter elides: a text a fraction wider than its room loses letters.
    const qreal room = titleTextRoom(sectionWidth);
    qreal width = QFontMetricsF(font).horizontalAdvance(text);
    // An empty text has no width and returns here, so the division below always has a positive
    // width.
    if (width <= room || width <= 0)
        return font;
    // The width follows the stretch only roughly (a face may be narrower than its family's
    // normal, hinting rounds): each step scales by what is still too wide, at least one point.
    QFont narrowed = font;
    // Qt reports a stretch of 0 when none is set, which counts as the normal 100.
    int stretch = font.stretch() > 0 ? font.stretch() : 100;
    while (width > room && stretch > NarrowestStretch) {
        // With room 55 and width 80, a stretch of 100 becomes 68; if the text then still measures
        // 57, the next step gives 65. No room at all goes straight to 60.
        const int scaled = static_cast<int>(stretch * room / width);
        stretch = std::max(NarrowestStretch, std::min(stretch - 1, scaled));
        narrowed.setStretch(stretch);
        width = QFontMetricsF(narrowed).horizontalAdvance(text);
    }
    return narrowed;
}

void CellPainter::install() {
    DBGrid& q = g_.q;
    // Both objects get the grid as parent; setItemDelegate takes no ownership, so that parent is
    // what deletes the delegate.
    q.setHorizontalHeader(new TitleHeader(q));
    q.setItemDelegate(new CellDelegate(&q, *this));
}

DBGrid::DrawState CellPainter::drawState(int row, int column) const {
    DBGrid::DrawState state;
    // The blank row is reported as -1, so a handler cannot take it for a record, yet it can still
    // be current because that test uses the view row.
    state.row = g_.model->isBlankRow(row) ? -1 : row;
    state.currentRow = row == g_.viewRow();
    state.currentCell = state.currentRow && column == g_.selected;
    state.focused = g_.focused();
    return state;
}

void CellPainter::runHandler(const QRect& rect, int column, const DBGrid::DrawState& state,
                             DBGrid::CellCanvas& canvas) {
    DBGrid& q = g_.q;
    guarded([&] {
        // The column is indexed unchecked here, so callers must check its range first, as style()
        // and paint() do.
        DBGrid::Column& target = g_.columns[static_cast<std::size_t>(column)];
        if (q.onDrawColumnCell)
            q.onDrawColumnCell(rect, column, target, state, canvas);
        else
            q.defaultDrawColumnCell(rect, column, target, state, canvas);
    });
}

DBGrid::CellCanvas CellPainter::style(int row, int column) {
    DBGrid::CellCanvas canvas;
    // A cell outside the grid gets an untouched canvas, and the handler is not run.
    if (row < 0 || row >= g_.model->rowCount() || column < 0 || column >= g_.columnCount())
        return canvas;
    runHandler(g_.q.visualRect(g_.model->index(row, column)), column, drawState(row, column),
               canvas);
    return canvas;
}

void CellPainter::paint(QPainter* painter, const QRect& rect, const QModelIndex& index) {
    const int column = index.column();
    if (column < 0 || column >= g_.columnCount())
        return;
    DBGrid::CellCanvas canvas;
    canvas.painter = painter;
    runHandler(rect, column, drawState(index.row(), column), canvas);
    painter->save();
    painter->fillRect(rect, canvas.brush);
    painter->setFont(g_.q.cellFont(column));
    painter->setPen(canvas.font);
    // The text is the canvas's, so the handler decides what is shown. With row lines on, the
    // bottom pixel is kept free for the line.
    painter->drawText(
        rect.adjusted(2, 0, -2, g_.options.rowLines ? -1 : 0),
        static_cast<int>(horizontalOf(g_.columns[static_cast<std::size_t>(column)].alignment) |
                         Qt::AlignVCenter | Qt::TextSingleLine),
        canvas.drawnText);
    // The pen changes only after the text is drawn, which needs the canvas's font colour.
    painter->setPen(RowLineColor);
    if (g_.options.rowLines)
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (g_.options.colLines)
        painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->restore();
}

} // namespace platform::ui::grid
