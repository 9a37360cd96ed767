#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

// After the Qt headers: moc cannot read <compare>, which the engine includes, on its own.
#include "platform/db/DataSource.h"

namespace platform::ui {

// A data grid over a dataset: one row per record of the dataset's current range, one column per
// declared column; the current row is the dataset's current record and the selected column is
// the grid's own. Cells are edited in place by a line editor that opens when the user starts
// typing; the editor's text is written into the field when the user leaves the cell or the record
// is posted.
//
// Behaviour of the classic desktop grid: Up/Down move the record (Down past the last line appends
// a new one, Up from an unchanged appended line drops it); Left/Right and Tab/Shift+Tab move the
// cell, Tab continuing on the next or previous line; Enter/F2 toggle the editor; Escape undoes the
// editor's text, or cancels the record when the editor is unchanged; Ctrl+Delete deletes the
// record after a confirmation; a typed character passes onKeyPress, then the field's own
// character check (a refused printable character beeps), then opens the editor; leaving the grid
// drops a new line that was never changed. Columns can be moved by dragging their titles: the
// column list itself is reordered, so the selected index is always the position from the left.
//
// Each cell is painted through onDrawColumnCell, which sets the canvas colours and calls
// defaultDrawColumnCell to draw the field's display text; the model answers Qt::BackgroundRole
// and Qt::ForegroundRole through the same handler, so what is painted can be read back.
// Errors raised while writing the editor's text or moving go to the application's error hook.
class DBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(QString dataSetState READ dataSetStateText)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex)
public:
    struct Column {
        QString fieldName;
        QString title; // empty: the field name
        int width = 64;
        Qt::Alignment alignment = Qt::AlignLeft;
        Qt::Alignment titleAlignment = Qt::AlignLeft;
        QFont font;
        QFont titleFont;
        // The classic grid's titles: button face with black text, unless the window says.
        QColor titleColor{0xC0, 0xC0, 0xC0};
        QColor titleFontColor{Qt::black};
    };
    struct DrawState {
        bool currentRow = false; // the row of the dataset's current record
        bool currentCell = false;
        bool focused = false; // the grid (or its editor) has the focus
        int row = -1;         // the dataset row painted (0-based); -1 for the blank row
    };
    struct CellCanvas {
        QColor brush{Qt::white};
        QColor font{Qt::black};
        QPainter* painter = nullptr; // null when only the colours are asked
        QString drawnText;
    };
    struct Options {
        bool editing = true;
        bool titles = true;
        bool indicator = false;
        bool rowLines = true;
        bool colLines = false;
        bool tabs = true;
        bool confirmDelete = true;
        bool cancelOnExit = true;
        bool alwaysShowEditor = false;
        bool rowSelect = false;
        bool multiSelect = false;
    };

    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const;
    db::Table* dataSet() const;

    void setColumns(std::vector<Column> columns);
    int columnCount() const;
    Column& column(int index);
    db::Field* columnField(int index) const;
    void setColumnWidth(int index, int width);
    int columnWidth(int index) const;
    // The fonts a column paints with: its own when set, else the grid's (the header's for titles).
    QFont cellFont(int index) const;
    QFont titleFont(int index) const;
    // Applies changed column settings or options (fonts, widths, titles) and recomputes the row
    // height from the fonts. An open editor takes the new font and keeps its text.
    void refreshLayout();

    int selectedIndex() const;
    void setSelectedIndex(int index); // leaving a cell writes the editor's text first
    db::Field* selectedField() const;

    Options& options();
    bool borderSingle() const { return true; }
    bool ctl3D() const { return true; }

    int defaultRowHeight() const;
    void setDefaultRowHeight(int height);

    // The in-place editor: null until the user first edits a cell, then reused.
    QLineEdit* inplaceEditor() const;
    bool editorMode() const;
    void setEditorColor(const QColor& color);
    QColor editorColor() const;
    // Writes a modified editor's text into the field of the selected column.
    void updateData();

    void defaultDrawColumnCell(const QRect& rect, int dataColumn, Column& column,
                               const DrawState& state, CellCanvas& canvas);
    CellCanvas cellStyle(int row, int column);
    QString dataSetStateText() const; // "inactive", "browse", "edit", "insert"

    std::function<void(const QRect& rect, int dataColumn, Column& column, const DrawState& state,
                       CellCanvas& canvas)>
        onDrawColumnCell;
    std::function<void(QChar& character)> onKeyPress;
    std::function<void(int key, Qt::KeyboardModifiers modifiers)> onKeyDown;
    std::function<void()> onEnter;
    std::function<void()> onExit;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // A hidden grid lays out its header and viewport once, when it is shown: before that its
    // fonts and columns change many times and no one sees the result.
    void updateGeometries() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace platform::ui
