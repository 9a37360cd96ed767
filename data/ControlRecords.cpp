#include "data/ControlRecords.h"

#include "data/Store.h"
#include "platform/errors/Errors.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <typeinfo>

using platform::db::Table;
using platform::ui::DBEdit;
using platform::ui::DBGrid;
using platform::ui::DBLookupComboBox;

namespace {

void warn(const QString& text) {
    platform::ui::messageDlg(text, platform::ui::MsgType::Warning, {platform::ui::MsgButton::OK});
}

template <typename Error>
bool isExactly(const std::exception& error) {
    return typeid(error) == typeid(Error);
}

// Text that a number field could not take, as the database layer reports it when a cell's or an
// edit's text is stored.
bool isFieldConversionError(const std::exception& error) {
    return dynamic_cast<const platform::EFieldConversionError*>(&error) != nullptr;
}

// Exactly the data controls whose record the window commits; a control derived from one of them
// is something else.
Table* dataSetOfDataControl(QWidget* control) {
    const QMetaObject* kind = control->metaObject();
    if (kind == &DBGrid::staticMetaObject)
        return static_cast<DBGrid*>(control)->dataSet();
    if (kind == &DBEdit::staticMetaObject)
        return static_cast<DBEdit*>(control)->dataSet();
    if (kind == &DBLookupComboBox::staticMetaObject)
        return static_cast<DBLookupComboBox*>(control)->dataSet();
    return nullptr;
}

bool isDataControl(QWidget* control) {
    const QMetaObject* kind = control->metaObject();
    return kind == &DBGrid::staticMetaObject || kind == &DBEdit::staticMetaObject ||
           kind == &DBLookupComboBox::staticMetaObject;
}

// The grid whose in-place editor the widget is, or null.
DBGrid* gridOfEditor(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* grid = qobject_cast<DBGrid*>(parent))
            return grid->inplaceEditor() == widget ? grid : nullptr;
    }
    return nullptr;
}

// Each clean-up step runs on its own: one that fails (no editor yet, a field that refuses to be
// emptied) must neither stop the others nor raise a second error inside the error hook.
template <typename Step>
void tryStep(Step&& step) {
    try {
        step();
    } catch (...) {
    }
}

} // namespace

void NoEmptyRecord(QWidget* control) {
    auto* grid = qobject_cast<DBGrid*>(control);
    if (grid == nullptr)
        return;
    try {
        grid->repaint();
        Table* table = grid->dataSet();
        if (table == nullptr || !table->editing())
            return;
        // The open cell counts with what the user typed into it and has not yet left, read from
        // the editor rather than written into the field: a text the field refuses is reported
        // where the line is committed, not as a failure of this check.
        const QLineEdit* editor = grid->editorMode() ? grid->inplaceEditor() : nullptr;
        for (int column = 0; column < grid->columnCount(); ++column) {
            if (editor != nullptr && column == grid->selectedIndex()) {
                if (!editor->text().isEmpty())
                    return;
                continue;
            }
            const platform::db::Field* field = grid->columnField(column);
            if (field && !field->isNull())
                return;
        }
        table->cancel();
    } catch (const std::exception& error) {
        warn("Fout in NoEmptyRecord\n" + QString::fromStdString(error.what()));
        throw platform::EAbort();
    }
}

void PostActiveControl(QWidget* control, bool post, std::string& dataSetName) {
    if (control == nullptr || !isDataControl(control))
        return;
    try {
        Table* table = dataSetOfDataControl(control);
        if (table == nullptr || !table->active())
            return;
        // Only a pending record can hold a change. Opening the current record for editing just to
        // post it again wrote every line back unchanged and marked the sums stale, so that every
        // close wrote; on an empty table it would even store a blank line.
        if (post && table->editing())
            StoreRecord(*table, RecordWrite::PostIfChanged);
        else
            table->refresh(); // the re-read ends a pending edit as leaving a record does
        dataSetName = table->name();
    } catch (const std::exception& error) {
        warn("Fout: \n" + QString::fromStdString(error.what()));
    }
}

void CommitPendingLine(DBGrid* grid) {
    Table* lines = grid != nullptr ? grid->dataSet() : nullptr;
    if (lines == nullptr || !lines->active())
        return;
    grid->updateData();
    if (!lines->editing())
        return;
    if (lines->modified())
        StoreRecord(*lines);
    else
        lines->cancel();
}

bool RecoverInputError(platform::ui::Form* window, const std::exception& error) {
    if (window == nullptr)
        return false;
    QWidget* focused = window->focusWidget();
    if (focused == nullptr)
        return false;

    const bool inputError =
        isExactly<platform::EDBEditError>(error) || isExactly<platform::EConvertError>(error);
    bool handled = false;

    if (inputError) {
        if (DBGrid* grid = gridOfEditor(focused)) {
            tryStep([&] { static_cast<QLineEdit*>(focused)->clear(); });
            tryStep([&] { grid->setEditorColor(Qt::red); });
            handled = true;
        } else if (auto* edit = qobject_cast<DBEdit*>(focused)) {
            tryStep([&] {
                if (platform::db::Field* field = edit->field())
                    field->clear();
            });
            tryStep([&] { edit->setColors(Qt::red, edit->textColor()); });
            handled = true;
        }
    }

    // With the grid itself focused only input errors are treated in place: a refused post or any
    // other database error must reach the user, and the value that caused it stays.
    if (focused->metaObject() == &DBGrid::staticMetaObject &&
        (inputError || isFieldConversionError(error))) {
        auto* grid = static_cast<DBGrid*>(focused);
        tryStep([&] {
            if (QLineEdit* editor = grid->inplaceEditor())
                editor->clear();
        });
        tryStep([&] {
            if (platform::db::Field* field = grid->selectedField())
                field->clear();
        });
        tryStep([&] { grid->setEditorColor(Qt::red); });
        handled = true;
    }

    // The module's own refusals are of the base class and always reach the user.
    if (isExactly<platform::Exception>(error))
        return false;
    return handled;
}
