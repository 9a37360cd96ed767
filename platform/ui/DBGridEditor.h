#pragma once

#include <QChar>
#include <QColor>
#include <QString>

class QLineEdit;

namespace platform::ui::grid {

struct GridState;
class CharacterLimit;

// The in-place editor: a line editor made at the first edit and reused, laid over the current
// cell while the grid is in editor mode. It holds the selected field's edit text, or what the
// user typed over it, until that is written into the field.
class InplaceEditor {
public:
    explicit InplaceEditor(GridState& grid)
        : g_(grid) {}

    // Null until the first edit.
    QLineEdit* widget() const { return editor_; }
    bool shown() const { return mode_; }
    // The editor's text differs from the field's: the user typed it.
    bool modified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    // Re-reads the selected field into the editor; what the user typed is dropped.
    void load();
    // Takes the selected column's font, alignment and length limit, leaving the text alone: a
    // relayout (fonts scaled on resizing) must not touch what the user is typing.
    void restyle();
    // Drops what the user typed and hides the editor.
    void discard();
    void place();
    bool show();
    void hide();
    // Writes a modified editor's text into the selected field (an empty text clears it).
    void write();
    // Writes the text before the cursor leaves the cell; an error stays in the cell and goes to
    // the error hook. Returns whether the cursor may leave.
    bool leaveCell();
    // Puts the dataset into edit mode for a change of the selected cell; false when the cell may
    // not change.
    bool beginChange();
    // A typed character into the open editor (one character: a character outside the basic
    // plane is a surrogate pair); backspace takes one back. False when the field's width leaves
    // no room for it.
    bool insert(const QString& character);

private:
    void make();
    void applyColor();
    QString fieldText() const;
    void edited();

    GridState& g_;
    QLineEdit* editor_ = nullptr;     // owned by the grid's viewport
    CharacterLimit* limit_ = nullptr; // owned by the editor widget
    QColor color_{Qt::white};
    bool mode_ = false;
    bool modified_ = false;
    bool loading_ = false;
    int row_ = -2; // the cell whose text the editor holds
    int column_ = -1;
};

} // namespace platform::ui::grid
