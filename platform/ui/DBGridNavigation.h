#pragma once

#include <QChar>
#include <QString>
#include <Qt>

class QKeyEvent;

namespace platform::ui::grid {

struct GridState;

// What a key does in the grid, as the classic desktop grid has it.
enum class GridKey {
    Pass,       // not the grid's: the key goes on (to the editor, or the window)
    RecordUp,   // Up: the previous record; an unchanged appended line is dropped
    RecordDown, // Down: the next record; past the last one a new line
    PageUp,     // a page of records
    PageDown,
    NextCell,     // Tab: the next cell, continuing on the next line
    PreviousCell, // Shift+Tab
    LeaveByTab,   // Tab without the grid's own tabbing: the cell is left, the focus moves on
    ColumnLeft,   // Left and Right, outside the editor
    ColumnRight,
    FirstColumn, // Home and End, outside the editor
    LastColumn,
    FirstRecord, // Ctrl+Home and Ctrl+End, outside the editor
    LastRecord,
    Escape,       // undoes the editor's text, or cancels the record
    Enter,        // writes the cell, then toggles the editor
    ToggleEditor, // F2
    DeleteRecord, // Ctrl+Delete, after the question
    EditorChange, // Delete, paste or cut in the editor: a change of the cell like typing
    Character,    // a typed character (backspace included)
};

// The meaning of a key press: the key (Backtab counts as Shift+Tab), its modifiers, whether the
// editor has the focus, whether the grid moves between cells on Tab, whether the press is a paste
// or cut, and the first character of its text (null when it has none).
GridKey classifyKey(int key, Qt::KeyboardModifiers modifiers, bool inEditor, bool tabs,
                    bool pasteOrCut, QChar character);

// The grid's moves: keys, mouse clicks and the focus entering and leaving it. Every move first
// writes what the user typed into the cell being left; one that cannot be written keeps the
// cursor there.
class Navigation {
public:
    explicit Navigation(GridState& grid)
        : g_(grid) {}

    // A key press aimed at the grid or its editor; true when the grid used it up.
    bool handleKey(QKeyEvent* event, bool inEditor);

    void selectColumn(int index);
    void moveToCell(int row, int column);

    // The focus came into the grid or its editor; it is leaving for the given reason.
    void enterGrid();
    void focusLeaving(Qt::FocusReason reason);

private:
    // character: the one character the key types (two UTF-16 units outside the basic plane).
    bool act(GridKey action, const QString& character);
    bool moveRecord(int direction);
    void movePage(int direction);
    void moveToEnd(bool last);
    void moveColumn(int index);
    void tab(bool forward);
    void escape();
    void enter();
    void toggleEditor();
    void deleteRecord();
    bool typeCharacter(const QString& typed);
    bool canAppend() const;
    void exitGrid();

    GridState& g_;
};

} // namespace platform::ui::grid
