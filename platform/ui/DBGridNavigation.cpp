/*
 * Turns keys, cell changes and focus changes of the grid and its editor into moves of the dataset
 * and the selected column. handleKey() normalises the event, classifyKey() picks an action without
 * touching any state, and act() carries it out, returning true when the key needs no further
 * handling. A move first stores typed text through leaveCell(), which can refuse it, and ends with
 * sync(), so that the view matches the dataset even after an error. focusInside records that the
 * user is in the grid, so focus passing between the grid and its editor does not count as leaving.
 */
#include "platform/ui/DBGridNavigation.h"

#include "platform/db/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGridState.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <exception>

namespace platform::ui::grid {

// The result depends on the arguments alone. Named keys are tested before the character, because
// keys such as Tab, Escape and Enter also carry a control character as their text.
GridKey classifyKey(int key, Qt::KeyboardModifiers modifiers, bool inEditor, bool tabs,
                    bool pasteOrCut, QChar character) {
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
    case Qt::Key_Up:
        return GridKey::RecordUp;
    case Qt::Key_Down:
        return GridKey::RecordDown;
    case Qt::Key_PageUp:
        return GridKey::PageUp;
    case Qt::Key_PageDown:
        return GridKey::PageDown;
    case Qt::Key_Tab:
        if (modifiers.testFlag(Qt::AltModifier))
            return GridKey::Pass;
        if (!tabs)
            return GridKey::LeaveByTab;
        return modifiers.testFlag(Qt::ShiftModifier) ? GridKey::PreviousCell : GridKey::NextCell;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // While the editor is open these keys move its caret; the same goes for Home and End
        // below, with or without Ctrl.
        if (inEditor)
            return GridKey::Pass;
        return key == Qt::Key_Left ? GridKey::ColumnLeft : GridKey::ColumnRight;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (inEditor)
            return GridKey::Pass;
        if (ctrl)
            return key == Qt::Key_End ? GridKey::LastRecord : GridKey::FirstRecord;
        return key == Qt::Key_Home ? GridKey::FirstColumn : GridKey::LastColumn;
    case Qt::Key_Escape:
        return GridKey::Escape;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return GridKey::Enter;
    case Qt::Key_F2:
        return GridKey::ToggleEditor;
    case Qt::Key_Delete:
        if (ctrl)
            return GridKey::DeleteRecord;
        // Deleting text in the editor is a change like typing; outside it, Delete is not ours.
        return inEditor ? GridKey::EditorChange : GridKey::Pass;
    default:
        break;
    }
    // Tested before the character, so that a paste or cut goes through beginChange() and the
    // dataset is asked before the text changes.
    if (inEditor && pasteOrCut)
        return GridKey::EditorChange;
    // Backspace is the one unprintable character let through, because it edits the cell's text.
    if (character.isNull() || (!detail::isPrintable(character) && character != u'\b'))
        return GridKey::Pass;
    return GridKey::Character;
}

bool Navigation::handleKey(QKeyEvent* event, bool inEditor) {
    int key = event->key();
    // Drops the other flags, such as the keypad one, so that a key on the numeric keypad is
    // treated like its twin.
    Qt::KeyboardModifiers modifiers =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Qt reports Shift+Tab as a key of its own. Turning it back into Tab with Shift gives
    // onKeyDown and classifyKey() one form to deal with.
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    DBGrid& q = g_.q;
    // The handler gets its arguments by value: it can watch the key but not change or stop it.
    if (q.onKeyDown)
        guarded([&] { q.onKeyDown(key, modifiers); });
    // The key's one character; outside the basic plane that is a surrogate pair.
    const QString text = event->text();
    const bool pair =
        text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate();
    // Takes two units for a pair and otherwise one, so a text of "ab" gives "a". An empty text
    // gives a null character, which classifyKey() passes on.
    const QString typed = text.left(pair ? 2 : 1);
    const QChar first = typed.isEmpty() ? QChar() : typed.at(0);
    const bool pasteOrCut =
        event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut);
    return act(classifyKey(key, modifiers, inEditor, g_.options.tabs, pasteOrCut, first), typed);
}

bool Navigation::act(GridKey action, const QString& character) {
    switch (action) {
    case GridKey::Pass:
        return false;
    case GridKey::RecordUp:
        moveRecord(-1);
        return true;
    case GridKey::RecordDown:
        moveRecord(+1);
        return true;
    case GridKey::PageUp:
        movePage(-1);
        return true;
    case GridKey::PageDown:
        movePage(+1);
        return true;
    case GridKey::NextCell:
        tab(true);
        return true;
    case GridKey::PreviousCell:
        tab(false);
        return true;
    case GridKey::LeaveByTab:
        // The focus moves on as for any other control, unless the cell keeps it.
        return !g_.editor.leaveCell();
    case GridKey::ColumnLeft:
        moveColumn(g_.selected - 1);
        return true;
    case GridKey::ColumnRight:
        moveColumn(g_.selected + 1);
        return true;
    case GridKey::FirstColumn:
        moveColumn(0);
        return true;
    case GridKey::LastColumn:
        moveColumn(g_.columnCount() - 1);
        return true;
    case GridKey::FirstRecord:
        moveToEnd(false);
        return true;
    case GridKey::LastRecord:
        moveToEnd(true);
        return true;
    case GridKey::Escape:
        escape();
        return true;
    case GridKey::Enter:
        enter();
        return true;
    case GridKey::ToggleEditor:
        toggleEditor();
        return true;
    case GridKey::DeleteRecord:
        deleteRecord();
        return true;
    case GridKey::EditorChange:
        // The editor makes the change itself once the dataset takes it; a cell that may not
        // change keeps its text.
        return !g_.editor.beginChange();
    case GridKey::Character:
        return typeCharacter(character);
    }
    return false;
}

bool Navigation::canAppend() const {
    const db::Table* table = g_.table();
    return g_.options.editing && table != nullptr && !table->readOnly();
}

bool Navigation::moveRecord(int direction) {
    // Comes before the test for an untouched new line, so that text just written already counts as
    // a change to the record.
    if (!g_.editor.leaveCell())
        return false;
    const bool ok = guarded([&] {
        db::Table* table = g_.table();
        if (table == nullptr || !table->active())
            return;
        // A new line that nobody touched is dropped rather than posted blank.
        const bool untouchedNew = table->state() == db::DataSetState::Insert &&
                                  !table->modified() && !g_.editor.modified();
        // With 5 records last is 4, so Down on row 4 appends. In an empty table last is -1, and
        // Down appends the first record.
        const int row = table->currentRow();
        const int last = table->rowCount() - 1;
        // Up from an untouched new line at the end only cancels it; from anywhere else it goes to
        // the prior record.
        if (direction < 0) {
            if (untouchedNew && row >= last)
                table->cancel();
            else
                table->prior();
        } else if (untouchedNew) {
            // Down on an untouched new line at the end does nothing, so repeated presses do not
            // pile up blank lines. One above the end is cancelled.
            if (row < last)
                table->cancel();
        } else if (row >= last) {
            if (canAppend())
                table->append();
        } else {
            table->next();
        }
    });
    g_.link.sync();
    // Doing nothing counts as success: Tab in the last cell of a read-only table still goes to the
    // first column of the same line.
    return ok;
}

void Navigation::movePage(int direction) {
    if (!g_.editor.leaveCell())
        return;
    // A viewport 205 pixels high with rows of 20 gives a page of 10 records. The inner limit
    // prevents a division by zero, and the outer one makes a very low grid still move by one.
    const int rows = std::max(1, g_.q.viewport()->height() / std::max(1, g_.rowHeight));
    guarded([&] {
        if (db::Table* table = g_.table(); table != nullptr && table->active())
            table->moveBy(direction * rows);
    });
    g_.link.sync();
}

void Navigation::moveToEnd(bool last) {
    if (!g_.editor.leaveCell())
        return;
    guarded([&] {
        if (db::Table* table = g_.table(); table != nullptr && table->active()) {
            if (last)
                table->last();
            else
                table->first();
        }
    });
    g_.link.sync();
}

// Changes the column without storing typed text, which load() then drops. Callers must have run
// leaveCell() first, as moveColumn() and moveRecord() do.
void Navigation::selectColumn(int index) {
    index = std::clamp(index, 0, std::max(0, g_.columnCount() - 1));
    if (index == g_.selected)
        return;
    g_.selected = index;
    g_.editor.load();
    g_.link.sync();
}

void Navigation::moveColumn(int index) {
    // Clamping comes first, so Left in column 0 asks for -1, gets 0 and ends here without writing
    // the editor's text.
    index = std::clamp(index, 0, std::max(0, g_.columnCount() - 1));
    if (index == g_.selected || !g_.editor.leaveCell())
        return;
    selectColumn(index);
}

// With 3 columns, Tab in column 2 goes to column 0 of the next record, and Shift+Tab in column 0
// to column 2 of the previous one. When the record cannot be left, the column stays too.
void Navigation::tab(bool forward) {
    const int count = g_.columnCount();
    if (count == 0)
        return;
    if (forward) {
        if (g_.selected < count - 1) {
            moveColumn(g_.selected + 1);
            return;
        }
        if (moveRecord(+1))
            selectColumn(0);
    } else {
        if (g_.selected > 0) {
            moveColumn(g_.selected - 1);
            return;
        }
        if (moveRecord(-1))
            selectColumn(count - 1);
    }
}

void Navigation::moveToCell(int row, int column) {
    db::Table* table = g_.table();
    // Staying in the same cell leaves the editor and its text alone.
    if (row == g_.viewRow() && column == g_.selected)
        return;
    if (!g_.editor.leaveCell())
        return;
    // The blank row of an empty dataset has no record to move to, so there only the column
    // changes.
    if (table != nullptr && table->active() && row != table->currentRow() &&
        row < table->rowCount()) {
        if (!guarded([&] { table->moveToRow(row); })) {
            // The dataset refused the move: the view's current cell goes back to the record the
            // dataset is on, and the column stays as it was.
            g_.link.sync();
            return;
        }
    }
    g_.editor.hide();
    if (column >= 0 && column < g_.columnCount())
        g_.selected = column;
    g_.editor.load();
    g_.link.sync();
}

void Navigation::escape() {
    if (g_.editor.shown() && g_.editor.modified()) {
        // Undoing the text leaves the dataset in edit mode. A second Escape finds nothing typed
        // and cancels the record.
        g_.editor.load();
    } else {
        guarded([&] {
            if (db::Table* table = g_.table(); detail::isEditing(table))
                table->cancel();
        });
    }
    g_.editor.setModified(false);
    if (!g_.options.alwaysShowEditor)
        g_.editor.hide();
    g_.link.sync();
}

void Navigation::enter() {
    if (!g_.editor.leaveCell())
        return;
    DBGrid& q = g_.q;
    // The handler gets Enter as a carriage return, after the cell's text has been written. Setting
    // it to null leaves the editor as it is.
    QChar character(u'\r');
    if (q.onKeyPress)
        guarded([&] { q.onKeyPress(character); });
    if (character.isNull() || g_.options.alwaysShowEditor)
        return;
    if (g_.editor.shown())
        g_.editor.hide();
    else
        g_.editor.show();
}

// Unlike Enter, this asks no handler and closes the editor even when alwaysShowEditor is set.
void Navigation::toggleEditor() {
    if (g_.editor.shown()) {
        if (g_.editor.leaveCell())
            g_.editor.hide();
    } else {
        g_.editor.show();
    }
}

void Navigation::deleteRecord() {
    db::Table* table = g_.table();
    if (!g_.options.editing || table == nullptr || !table->active() || table->readOnly())
        return;
    const bool inserting = table->state() == db::DataSetState::Insert;
    // A line being inserted can be dropped even when the table counts no records.
    if (!inserting && table->rowCount() == 0)
        return;
    if (g_.options.confirmDelete &&
        messageDlg(QStringLiteral("Record verwijderen?"), MsgType::Confirmation,
                   {MsgButton::OK, MsgButton::Cancel}, &g_.q) != MsgButton::OK)
        return;
    // The typed text belongs to the record that is about to go. Left marked as modified, it could
    // be written into the record that takes its place.
    g_.editor.setModified(false);
    guarded([&] {
        // The state is read again because it may have changed while the confirmation was open. A
        // line still being inserted is cancelled, not deleted.
        if (table->state() == db::DataSetState::Insert)
            table->cancel();
        else
            table->deleteRecord();
    });
    g_.editor.hide();
    g_.link.sync();
}

// A typed character: the handler's filter, the field's own check, then into the editor. The
// handler sees a character outside the basic plane by its first unit; when it lets that pass,
// the whole pair goes in.
bool Navigation::typeCharacter(const QString& typed) {
    DBGrid& q = g_.q;
    // typed is not empty here: classifyKey() gives Character only for a character that is not
    // null.
    QChar character = typed.at(0);
    if (q.onKeyPress)
        guarded([&] { q.onKeyPress(character); });
    // A handler that sets the character to null swallows the key.
    if (character.isNull())
        return true;
    // A handler that changes the character replaces the whole input: a point turned into a comma
    // gives ",". An unchanged first unit keeps the pair.
    const QString text = character == typed.at(0) ? typed : QString(character);
    // The field's check needs the full code point: the units D83D and DE00 become 1F600.
    const char32_t code =
        text.size() == 2 ? QChar::surrogateToUcs4(text.at(0), text.at(1)) : character.unicode();
    const db::Field* field = q.selectedField();
    if (detail::isPrintable(character) && field != nullptr && !field->isValidChar(code)) {
        beep();
        return true;
    }
    const int column = g_.selected;
    // Asked before the editor opens, so a cell that may not change does not show one, and any
    // reload caused by entering edit mode is over before the character goes in.
    if (!g_.editor.beginChange())
        return true;
    // Starting a new record may have put the cursor on another column: the character was
    // checked for this one.
    if (column != g_.selected)
        return true;
    // A newly opened editor has all its text selected, so the character replaces it; in one
    // already open it goes in at the caret.
    if (!g_.editor.shown() && !g_.editor.show())
        return true;
    // A full cell takes no more, with the same beep as a refused character.
    if (!g_.editor.insert(text))
        beep();
    return true;
}

void Navigation::enterGrid() {
    if (g_.focusInside)
        return;
    // Set before the handler runs, so focus changes made by the handler do not count as a second
    // entry.
    g_.focusInside = true;
    if (g_.q.onEnter)
        guarded(g_.q.onEnter);
}

void Navigation::focusLeaving(Qt::FocusReason reason) {
    if (!g_.focusInside)
        return;
    // Another window or a popup taking the focus for a while is not leaving the grid.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    QWidget* now = QApplication::focusWidget();
    QLineEdit* editor = g_.editor.widget();
    // Going from the grid to its editor or back is not leaving, nor is a move to another window.
    // When no widget has the focus, the grid is treated as left.
    if (now == &g_.q || (editor != nullptr && now == editor))
        return;
    if (now != nullptr && now->window() != g_.q.window())
        return;
    exitGrid();
}

void Navigation::exitGrid() {
    DBGrid& q = g_.q;
    // Cleared at the start, so focus changes caused by the steps below return at once from
    // focusLeaving().
    g_.focusInside = false;
    std::exception_ptr failure;
    if (db::Table* table = g_.table(); table != nullptr && table->active()) {
        // An untouched new line is dropped. Otherwise typed text is written into the field, but
        // the record is not posted.
        if (g_.options.cancelOnExit && table->state() == db::DataSetState::Insert &&
            !table->modified() && !g_.editor.modified()) {
            guarded([&] { table->cancel(); });
        } else if (g_.editor.modified()) {
            // Caught here and not through guarded(), which would report the error before the focus
            // is back in the cell.
            try {
                g_.editor.write();
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        // The text cannot be stored: the focus goes back to where it was typed, then the error
        // is reported with it there.
        g_.focusInside = true;
        // Queued, so that the focus change under way finishes first. With the grid as context
        // object, Qt drops the call if the grid is destroyed before it runs.
        QMetaObject::invokeMethod(
            &q,
            [this, failure] {
                QLineEdit* editor = g_.editor.widget();
                if (editor != nullptr && g_.editor.shown())
                    editor->setFocus(Qt::OtherFocusReason);
                else
                    g_.q.setFocus(Qt::OtherFocusReason);
                guarded([&] { std::rethrow_exception(failure); });
            },
            Qt::QueuedConnection);
        return;
    }
    if (!g_.options.alwaysShowEditor)
        g_.editor.hide();
    q.viewport()->update();
    if (q.onExit)
        guarded(q.onExit);
}

} // namespace platform::ui::grid
