/*
 * Runs the single line editor that lies over the grid's current cell. Text comes in through
 * load(), is marked as modified by edited() or insert(), and goes out through write(), which
 * reloads afterwards so that the editor shows the field's own form of the value. mode_ tells
 * whether the editor is open, modified_ whether it holds text not yet written, and loading_ keeps
 * changes made by this code from being taken for the user's. write() targets whichever field is
 * selected at that moment, so leaveCell() has to run before the selected column or the record
 * changes.
 */
#include "platform/ui/DBGridEditor.h"

#include "platform/db/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/DBGridState.h"
#include "platform/ui/DataControls.h"

#include <QLineEdit>
#include <QPalette>
#include <QScopedValueRollback>
#include <QValidator>

namespace platform::ui::grid {

namespace {

// Characters, as the engine counts a text's width: a surrogate pair is one.
qsizetype characterCount(QStringView text) {
    qsizetype count = text.size();
    // Each low surrogate right after a high one takes one off: a letter followed by one emoji has
    // size 3 and counts as 2. An unpaired surrogate still counts as one.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
            --count;
    }
    return count;
}

} // namespace

// The field's width in characters. QLineEdit's own maximum counts UTF-16 units, which would take
// half as many characters outside the basic plane and cut a pair in two.
class CharacterLimit : public QValidator {
public:
    explicit CharacterLimit(QObject* parent)
        : QValidator(parent) {}

    // 0: no limit.
    void setLimit(qsizetype characters) { limit_ = characters; }
    bool fits(QStringView text) const { return limit_ <= 0 || characterCount(text) <= limit_; }

    // Invalid makes the line edit undo the user's change, so a paste that would overrun the limit
    // is refused whole, not cut to fit.
    State validate(QString& input, int& /*position*/) const override {
        return fits(input) ? Acceptable : Invalid;
    }

private:
    qsizetype limit_ = 0;
};

void InplaceEditor::make() {
    if (editor_ != nullptr)
        return;
    DBGrid& q = g_.q;
    // A child of the viewport, so that its geometry uses the same coordinates as visualRect() in
    // place().
    editor_ = new QLineEdit(q.viewport());
    editor_->setObjectName(QStringLiteral("InplaceEditor"));
    editor_->setFrame(false);
    editor_->setAutoFillBackground(true);
    limit_ = new CharacterLimit(editor_);
    editor_->setValidator(limit_);
    editor_->hide();
    // The grid sees the editor's keys and focus first (DBGrid::eventFilter).
    editor_->installEventFilter(&q);
    applyColor();
    // setText() does not emit textEdited, but QLineEdit's insert() and backspace() do, hence the
    // loading_ guard in insert().
    g_.connections.push_back(
        QObject::connect(editor_, &QLineEdit::textEdited, &q, [this] { edited(); }));
}

void InplaceEditor::setColor(const QColor& color) {
    color_ = color;
    applyColor();
}

void InplaceEditor::applyColor() {
    if (editor_ == nullptr)
        return;
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, color_);
    palette.setColor(QPalette::Window, color_);
    editor_->setPalette(palette);
}

QString InplaceEditor::fieldText() const {
    const db::Field* field = g_.q.selectedField();
    const db::Table* table = g_.table();
    if (field == nullptr || table == nullptr || !table->active() || table->currentRow() < 0)
        return {};
    return QString::fromStdString(field->editText());
}

void InplaceEditor::restyle() {
    if (editor_ == nullptr)
        return;
    const db::Field* field = g_.q.selectedField();
    // Only string fields carry a limit. Setting 0 for the others lifts the one left by a string
    // column edited before.
    limit_->setLimit(field != nullptr && field->dataType() == db::FieldType::String ? field->size()
                                                                                    : 0);
    if (g_.selected < g_.columnCount()) {
        editor_->setFont(g_.q.cellFont(g_.selected));
        const Qt::Alignment horizontal =
            g_.columns[static_cast<std::size_t>(g_.selected)].alignment & Qt::AlignHorizontal_Mask;
        editor_->setAlignment((horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter);
    }
}

void InplaceEditor::load() {
    if (editor_ == nullptr)
        return;
    QScopedValueRollback<bool> guard(loading_, true);
    restyle();
    const QString text = fieldText();
    const int row = g_.viewRow();
    // A notification that leaves the cell and its text as they were (the dataset entering edit
    // mode at the first key) must not disturb the caret or the selection.
    const bool unchanged =
        !modified_ && row == row_ && g_.selected == column_ && editor_->text() == text;
    modified_ = false;
    if (unchanged)
        return;
    row_ = row;
    column_ = g_.selected;
    editor_->setText(text);
    if (mode_)
        editor_->selectAll();
}

void InplaceEditor::discard() {
    modified_ = false;
    hide();
}

// Follows the view's current index, so that index has to be up to date before this is called.
void InplaceEditor::place() {
    if (editor_ == nullptr || !mode_)
        return;
    const QModelIndex index = g_.q.currentIndex();
    if (!index.isValid())
        return;
    QRect rect = g_.q.visualRect(index);
    // The bottom pixel stays free for the row line: a cell 20 pixels high gets an editor of 19.
    if (g_.options.rowLines)
        rect.adjust(0, 0, 0, -1);
    editor_->setGeometry(rect);
}

bool InplaceEditor::show() {
    if (!g_.options.editing || !g_.active() || g_.q.selectedField() == nullptr ||
        g_.model->rowCount() == 0)
        return false;
    make();
    // Set before load() and place(): place() does nothing while the editor counts as closed.
    mode_ = true;
    load();
    place();
    editor_->show();
    editor_->raise();
    // An editor opened while the focus is elsewhere does not pull it into the grid.
    if (g_.focused() || g_.focusInside)
        editor_->setFocus(Qt::OtherFocusReason);
    // load() returns before its own selectAll() when the text is unchanged, so the selection is
    // made here for every opening. The first typed character then replaces the whole text.
    editor_->selectAll();
    return true;
}

void InplaceEditor::hide() {
    if (editor_ == nullptr || !mode_)
        return;
    mode_ = false;
    // Give the focus back first: hiding a focused widget sends the focus out of the grid.
    if (editor_->hasFocus())
        g_.q.setFocus(Qt::OtherFocusReason);
    editor_->hide();
}

void InplaceEditor::edited() {
    if (loading_)
        return;
    // Typed keys asked the dataset already; this catches a paste from the context menu.
    if (!detail::isEditing(g_.table())) {
        // Entering edit mode can send notifications that reload the editor with the field's old
        // text, so the user's text is kept aside and put back. When the change is refused, load()
        // restores the field's text.
        const QString text = editor_->text();
        if (!beginChange()) {
            load();
            return;
        }
        QScopedValueRollback<bool> guard(loading_, true);
        editor_->setText(text);
    }
    modified_ = true;
}

bool InplaceEditor::beginChange() {
    db::Table* table = g_.table();
    const db::Field* field = g_.q.selectedField();
    if (!g_.options.editing || table == nullptr || !table->active() || table->readOnly() ||
        field == nullptr || field->readOnly() || field->calculated())
        return false;
    // Stays false when edit() throws, so an error counts as a refusal.
    bool editing = false;
    guarded([&] { editing = g_.link.edit(); });
    return editing;
}

bool InplaceEditor::leaveCell() {
    if (!modified_)
        return true;
    return guarded([&] { write(); });
}

void InplaceEditor::write() {
    if (editor_ == nullptr || !modified_)
        return;
    db::Field* field = g_.q.selectedField();
    // Without a field or a dataset in edit mode there is nothing to write to: the typed text is
    // dropped and the field's text shown again.
    if (field == nullptr || !detail::isEditing(g_.table())) {
        load();
        return;
    }
    // Copied out first, since changing the field can send a notification that reloads the editor.
    const std::string text = editor_->text().toStdString();
    if (text.empty())
        field->clear();
    else
        field->setText(text);
    // An exception from setText() skips this line, so modified_ stays set and the typed text stays
    // in the editor.
    load();
}

bool InplaceEditor::insert(const QString& character) {
    QScopedValueRollback<bool> guard(loading_, true);
    if (character == QStringLiteral("\b")) {
        editor_->backspace();
    } else {
        // Works out the text as it will be once the selection is replaced. With a limit of 5 and
        // "abcde" in the editor, typing x is refused when nothing is selected (6 characters) and
        // accepted when all of it is (1 character).
        QString after = editor_->text();
        if (editor_->hasSelectedText())
            after.remove(editor_->selectionStart(), editor_->selectedText().size());
        if (!limit_->fits(after + character))
            return false;
        editor_->insert(character);
    }
    modified_ = true;
    return true;
}

} // namespace platform::ui::grid
