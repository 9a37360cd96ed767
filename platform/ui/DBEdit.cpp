/*
 * Ties a line edit, and a display-only combo box, to one field of a dataset through a link whose
 * notifications re-read the field. In the line edit a key first puts the dataset into edit mode,
 * then changes the text, and Qt's textEdited signal marks it as modified. updateData writes a
 * modified text into the field when the edit is left or when the link asks for pending data.
 * Re-reading the field clears that mark, so the order of asking, restoring the text and marking
 * matters throughout.
 */
#include "platform/ui/DBEdit.h"

#include "platform/db/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <exception>

namespace platform::ui {

namespace {

using detail::isEditing;
using detail::isPrintable;

// A control's link to one field of its data source's current record.
class FieldLink : public db::DataLink {
public:
    std::function<void()> onReload;  // the record or the field's value changed
    std::function<void()> onEditing; // the dataset's state changed
    std::function<void()> onUpdate;  // a post wants the control's pending text

    QString fieldName;

    // Looked up by name at each call, so no field pointer is kept that a changed table could leave
    // dangling. Null without a table or a field name.
    db::Field* field() const {
        db::Table* table = dataSet();
        if (table == nullptr || fieldName.isEmpty())
            return nullptr;
        return table->findField(fieldName.toStdString());
    }

protected:
    void activeChanged() override { reload(); }
    void dataSetChanged() override { reload(); }
    void dataSetScrolled() override { reload(); }
    void recordChanged(db::Field* changed) override {
        // A null field means the change is not tied to one field, so it counts as a change of this
        // one too.
        if (changed == nullptr || changed == field())
            reload();
    }
    void editingChanged() override {
        if (onEditing)
            onEditing();
    }
    void updateData() override {
        if (onUpdate)
            onUpdate();
    }
    void layoutChanged() override { reload(); }

private:
    void reload() {
        if (onReload)
            onReload();
    }
};

} // namespace

struct DBEdit::Impl {
    explicit Impl(DBEdit& edit)
        : q(edit) {
        link.onReload = [this] {
            reload();
        };
        link.onEditing = [this] {
            // A post or cancel made elsewhere: show what the record now holds.
            if (!isEditing(link.dataSet()))
                reload();
        };
        link.onUpdate = [this] {
            q.updateData();
        };
    }

    DBEdit& q;
    FieldLink link;
    // True while the text holds typing that the field has not received; updateData does nothing
    // without it.
    bool modified = false;
    // True while code sets the text, so that edited() does not take it for typing.
    bool loading = false;
    // Kept apart from hasFocus(): it stays true while a popup or another window has the focus, and
    // after a failed write, until leaving() succeeds.
    bool focusInside = false;
    bool autoSelect = true;

    bool focused() const { return focusInside; }

    QString fieldText() const {
        const db::Field* field = link.field();
        const db::Table* table = link.dataSet();
        if (field == nullptr || table == nullptr || !table->active())
            return {};
        // Without a current row there is nothing to show, unless the dataset is being edited: then
        // the field's pending value is shown.
        if (table->currentRow() < 0 && !isEditing(table))
            return {};
        return QString::fromStdString(focused() ? field->editText() : field->displayText());
    }

    void reload() {
        QScopedValueRollback<bool> guard(loading, true);
        const QString text = fieldText();
        // Cleared before the comparison below, so typing counts as dropped or stored even when the
        // text happens to be the same.
        modified = false;
        // An unchanged text keeps the caret: the dataset entering edit mode at the first key
        // notifies too.
        if (text == q.text())
            return;
        q.setText(text);
        if (focused() && autoSelect)
            q.selectAll();
    }

    bool bound() const { return link.dataSource() != nullptr && !link.fieldName.isEmpty(); }

    // Puts the dataset into edit mode for a change of the text; false when it may not change.
    bool canModify() {
        if (q.isReadOnly())
            return false;
        // Without a source and a field name this is a plain line edit, and its text may change
        // freely.
        if (!bound())
            return true;
        db::Table* table = link.dataSet();
        const db::Field* field = link.field();
        if (table == nullptr || !table->active() || table->readOnly() || field == nullptr ||
            field->readOnly() || field->calculated())
            return false;
        bool editing = false;
        // edit() may throw; guarded then reports the error and editing stays false, so the change
        // is refused.
        guarded([&] { editing = link.edit(); });
        return editing;
    }

    void edited() {
        if (loading || !bound())
            return;
        // Keys asked the dataset already; this catches a paste from the context menu.
        if (!isEditing(link.dataSet())) {
            // Taken before canModify(), because entering edit mode can reload the field's old text
            // over the pasted one. The pasted text is put back below, and modified is set last
            // since a reload clears it.
            const QString text = q.text();
            if (!canModify()) {
                reload();
                return;
            }
            QScopedValueRollback<bool> guard(loading, true);
            q.setText(text);
        }
        modified = true;
    }

    // Writes the text and ends the visit to the edit. When the write throws, focusInside stays
    // true and onExit does not run: the user is still in the edit as far as this class is
    // concerned.
    void leaving() {
        std::exception_ptr failure;
        try {
            q.updateData();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The text stays as typed; the focus goes back to it and then the error is reported
            // with the edit focused.
            q.selectAll();
            // Queued because the focus is still changing hands at this point. With q as the
            // context object, the call is dropped if the edit is destroyed first.
            QMetaObject::invokeMethod(
                &q,
                [this, failure] {
                    q.setFocus(Qt::OtherFocusReason);
                    guarded([&] { std::rethrow_exception(failure); });
                },
                Qt::QueuedConnection);
            return;
        }
        // Must precede the reload, which then shows the display text instead of the edit text.
        focusInside = false;
        reload();
        if (q.onExit)
            guarded(q.onExit);
    }
};

DBEdit::DBEdit(QWidget* parent)
    : QLineEdit(parent)
    , d_(std::make_unique<Impl>(*this)) {
    connect(this, &QLineEdit::textEdited, this, [this] { d_->edited(); });
}

DBEdit::~DBEdit() {
    // The signal and the link are both cut while the Impl still exists, since their callbacks use
    // it.
    disconnect(this, &QLineEdit::textEdited, this, nullptr);
    d_->link.setDataSource(nullptr);
}

void DBEdit::setDataSource(db::DataSource* source) {
    d_->link.setDataSource(source);
    d_->reload();
}

db::DataSource* DBEdit::dataSource() const {
    return d_->link.dataSource();
}

db::Table* DBEdit::dataSet() const {
    return d_->link.dataSet();
}

void DBEdit::setDataField(const QString& fieldName) {
    d_->link.fieldName = fieldName;
    d_->reload();
}

QString DBEdit::dataField() const {
    return d_->link.fieldName;
}

db::Field* DBEdit::field() const {
    return d_->link.field();
}

void DBEdit::setColors(const QColor& background, const QColor& text) {
    QPalette colours = palette();
    // The window roles get the same colours as Base and Text, so the edit looks the same whichever
    // pair a style paints with.
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::Text, text);
    colours.setColor(QPalette::WindowText, text);
    setPalette(colours);
    setAutoFillBackground(true);
}

QColor DBEdit::backgroundColor() const {
    return palette().color(QPalette::Base);
}

QColor DBEdit::textColor() const {
    return palette().color(QPalette::Text);
}

void DBEdit::setAutoSelect(bool autoSelect) {
    d_->autoSelect = autoSelect;
}

void DBEdit::setBorderless(bool borderless) {
    setFrame(!borderless);
}

void DBEdit::showText(const QString& text) {
    QScopedValueRollback<bool> guard(d_->loading, true);
    setText(text);
    // Unmarked, so updateData will not write this text into the field; typing still pending is
    // dropped with it.
    d_->modified = false;
}

void DBEdit::updateData() {
    if (!d_->modified)
        return;
    db::Field* target = field();
    if (target == nullptr || !isEditing(dataSet())) {
        // The typing has nowhere to go without a field in edit mode, so the field's own text
        // replaces it.
        d_->reload();
        return;
    }
    // Copied before the write, since a change notification from the field would reload the edit.
    // An empty text clears the field instead of setting it.
    const std::string value = text().toStdString();
    if (value.empty())
        target->clear();
    else
        target->setText(value);
    // Shows the value in the field's own form and clears modified. When the write throws this is
    // not reached, so the typed text can be tried again.
    d_->reload();
}

void DBEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The focus comes back from a popup, another window or a failed write: a reload here would
    // lose the typing, and onEnter has already run.
    if (d_->focusInside)
        return;
    // Set before the reload, because fieldText() picks the edit text by it.
    d_->focusInside = true;
    // An unbound edit is not reloaded: its field text is empty and would wipe what it shows.
    if (d_->bound())
        d_->reload();
    if (d_->autoSelect)
        selectAll();
    else
        deselect();
    if (onEnter)
        guarded(onEnter);
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!d_->focusInside)
        return;
    // Another window or a popup taking the focus for a while is not leaving the edit.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    QWidget* now = QApplication::focusWidget();
    if (now == this || (now != nullptr && now->window() != window()))
        return;
    d_->leaving();
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const QChar typed = text.isEmpty() ? QChar() : text.at(0);
    // Backspace, Return and Escape count as characters, so onKeyPress sees them as well. Keys such
    // as arrows and Delete skip the handler and the field's character check.
    const bool character =
        isPrintable(typed) || typed == u'\b' || typed == u'\r' || typed == QChar(0x1B);
    if (!character) {
        const bool changes = event->key() == Qt::Key_Delete ||
                             event->matches(QKeySequence::Paste) ||
                             event->matches(QKeySequence::Cut);
        if (changes && !d_->canModify()) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }

    QChar key = typed;
    if (onKeyPress)
        guarded([&] { onKeyPress(key); });
    // The handler set the character to null to swallow the key.
    if (key.isNull()) {
        event->accept();
        return;
    }
    const db::Field* target = field();
    // Tests the character as the handler left it, so a replacement has to pass the field's check
    // too.
    if (isPrintable(key) && target != nullptr &&
        !target->isValidChar(static_cast<char32_t>(key.unicode()))) {
        beep();
        event->accept();
        return;
    }
    if (key == QChar(0x1B)) {
        // Escape undoes the typing: the field's text comes back.
        if (d_->bound()) {
            d_->reload();
            selectAll();
        }
        event->accept();
        return;
    }
    // Return changes no text, so it goes on without putting the dataset into edit mode.
    if (key == u'\r') {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (!d_->canModify()) {
        event->accept();
        return;
    }
    if (key != typed) {
        // The handler gave another character: that one is typed instead.
        QKeyEvent replaced(event->type(), key == u'\b' ? Qt::Key_Backspace : Qt::Key_unknown,
                           event->modifiers(), QString(key));
        QLineEdit::keyPressEvent(&replaced);
        event->setAccepted(replaced.isAccepted());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

struct DBLookupComboBox::Impl {
    FieldLink link;
};

DBLookupComboBox::DBLookupComboBox(QWidget* parent)
    : QComboBox(parent)
    , d_(std::make_unique<Impl>()) {
    // Rebuilds the list as a single entry with the field's display text, empty when there is no
    // record. No onUpdate is set, so a post takes nothing from this box.
    d_->link.onReload = [this] {
        const db::Field* field = d_->link.field();
        const db::Table* table = d_->link.dataSet();
        const QString text = field != nullptr && table != nullptr && table->active() &&
                                     (table->currentRow() >= 0 || isEditing(table))
                                 ? QString::fromStdString(field->displayText())
                                 : QString();
        clear();
        addItem(text);
        setCurrentIndex(0);
    };
}

DBLookupComboBox::~DBLookupComboBox() {
    d_->link.setDataSource(nullptr);
}

void DBLookupComboBox::setDataSource(db::DataSource* source) {
    d_->link.setDataSource(source);
    // Called directly, so the box is refreshed even if the link sends no notification for the new
    // source.
    d_->link.onReload();
}

db::DataSource* DBLookupComboBox::dataSource() const {
    return d_->link.dataSource();
}

db::Table* DBLookupComboBox::dataSet() const {
    return d_->link.dataSet();
}

void DBLookupComboBox::setDataField(const QString& fieldName) {
    d_->link.fieldName = fieldName;
    d_->link.onReload();
}

} // namespace platform::ui
