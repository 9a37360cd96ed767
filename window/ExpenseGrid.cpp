// The expense grid on the first page and the help memo under it.

#include "data/DataModule.h"
#include "platform/db/FormatSettings.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/PageControl.h"
#include "ui_Hoofd.h"
#include "window/Hoofd.h"
#include "window/Layout.h"
#include "window/Palette.h"

#include <QFont>
#include <QStringList>

namespace {

QFont classicFont(int pointSize) {
    return DesignFont(QStringLiteral("MS Sans Serif"), pointSize, true);
}

// Tries the types a number can be stored as, one after the other. Anything else, such as a text or
// an empty value, counts as not negative.
bool isNegative(const platform::db::Value& value) {
    if (const auto* amount = std::get_if<platform::db::Currency>(&value)) {
        return amount->units() < 0;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        return *whole < 0;
    }
    // An amount beyond the engine's range is shown as the number stored, and painted by its sign.
    if (const auto* beyond = std::get_if<platform::db::UnrepresentableNumber>(&value)) {
        return beyond->stored < 0;
    }
    return false;
}

// A threshold as the memo shows it: whole euros with a point between thousands; empty reads 0.
QString thresholdText(const platform::db::Field& field) {
    // Stays zero while the table is closed or has no record, so the field is read only when there
    // is a record to read from. An amount of 12500 becomes "12.500".
    platform::db::Currency amount;
    const platform::db::Table& table = field.dataSet();
    if (table.active() && !table.isEmpty()) {
        amount = field.asCurrency();
    }
    return QString::fromStdString(platform::db::formatCurrency(amount, "#,0"));
}

// The numbers are positions in the column list of setUpExpenseGrid: 0 CAT, 1 WONING, 2
// OMSCHRIJVING, 3 BEDRAG. A change of order there must be followed here and in
// DBGrid_MonumentenKeyPress.
QStringList helpLines(int selectedColumn) {
    switch (selectedColumn) {
    case 0:
        return {QStringLiteral("Cat 1 = onderhoudskosten e.d. voor eigen woning ( Box I )"),
                QStringLiteral("Cat 2 = idem, maar dan voor monumentenpand in Box III"),
                QStringLiteral("Cat 3 = ontvangen subsidie monumentenpand Box I"),
                QStringLiteral("Cat 4 = ontvangen subsidie monumentenpand Box III"),
                QStringLiteral(
                    "Geef de onderhoudskosten op voor Belastingplichtige en Partner samen.")};
    case 1:
        return {QStringLiteral("Volgnummer woning"),
                QStringLiteral("Het volgnummer van de woning waarop de aftrek van toepassing is,"),
                QStringLiteral("zoals door u gekozen in Box I / III.")};
    case 2:
        return {QStringLiteral("Omschrijving")};
    case 3:
        return {QStringLiteral("Bedrag")};
    default:
        // Without help for the column, the memo shows only the two threshold lines.
        return {};
    }
}

// Narrower than QChar::isDigit, which also accepts the digits of other scripts.
bool isDigit(QChar key) {
    return key >= QChar(u'0') && key <= QChar(u'9');
}

} // namespace

// Gives the grid its columns, options and fonts. The constructor calls it before bindData, so the
// columns are in place when the data source is attached.
void TFrm_Hoofd::setUpExpenseGrid() {
    auto column = [](const char* field, Qt::Alignment alignment, Qt::Alignment titleAlignment,
                     int width) {
        platform::ui::DBGrid::Column c;
        c.fieldName = QString::fromLatin1(field);
        c.width = width;
        c.alignment = alignment | Qt::AlignVCenter;
        c.titleAlignment = titleAlignment | Qt::AlignVCenter;
        c.font = classicFont(8);
        c.titleFont = classicFont(11);
        c.titleColor = palette::HighlightColor;
        c.titleFontColor = palette::HighlightTextColor;
        return c;
    };
    // The field names also steer behaviour: painting and key checks look for "BEDRAG" by name,
    // while the help and the other key checks go by position.
    ui_->DBGrid_Monumenten->setColumns({column("CAT", Qt::AlignLeft, Qt::AlignLeft, 64),
                                        column("WONING", Qt::AlignLeft, Qt::AlignLeft, 64),
                                        column("OMSCHRIJVING", Qt::AlignLeft, Qt::AlignLeft, 400),
                                        column("BEDRAG", Qt::AlignRight, Qt::AlignRight, 64)});
    // A reference to the grid's own options, changed in place; refreshLayout follows once all of
    // them are set.
    auto& options = ui_->DBGrid_Monumenten->options();
    options.editing = true;
    options.titles = true;
    options.indicator = false;
    options.rowLines = true;
    options.colLines = false;
    options.tabs = true;
    options.confirmDelete = true;
    options.cancelOnExit = true;
    options.alwaysShowEditor = false;
    options.rowSelect = false;
    options.multiSelect = false;
    ui_->DBGrid_Monumenten->refreshLayout();

    ui_->MemoMonumenten->setFont(classicFont(8));
}

// Called for each painted cell, so it has to be cheap when nothing changed and must not touch the
// memo needlessly.
void TFrm_Hoofd::rebuildMemo() {
    QString cat1 = QStringLiteral("0");
    QString cat2 = QStringLiteral("0");
    if (DataModule1 != nullptr) {
        cat1 = thresholdText(DataModule1->Tbl_TotalenDR_MONUM_CAT1);
        cat2 = thresholdText(DataModule1->Tbl_TotalenDR_MONUM_CAT2);
    }
    const int column = ui_->DBGrid_Monumenten->selectedIndex();
    // Every painted cell asks for the memo; it is rebuilt only when the cursor's column or a
    // threshold has changed since.
    MemoSource source{column, cat1, cat2};
    if (memoSource_ == source) {
        return;
    }
    // Remembered before the memo is changed, so that a repaint set off by the change finds an
    // equal source and returns above.
    memoSource_ = std::move(source);
    QStringList lines;
    lines << QStringLiteral("> Op basis van het inkomen bedraagt de drempel voor Cat 1: \u20AC ") +
                 cat1;
    lines << QStringLiteral("> Op basis van het inkomen bedraagt de drempel voor Cat 2: \u20AC ") +
                 cat2;
    lines << helpLines(column);
    // A new source can still give the same text, for instance when moving between two columns
    // without help.
    if (ui_->MemoMonumenten->lines() == lines) {
        return;
    }
    ui_->MemoMonumenten->setLines(lines);
}

// Colours are laid on in layers, later ones winning: first the row, then the focused cell, then
// the negative amount. The canvas is handed to the default drawing only at the end.
void TFrm_Hoofd::DBGrid_MonumentenDrawColumnCell(const QRect& rect, int dataColumn,
                                                 platform::ui::DBGrid::Column& column,
                                                 const platform::ui::DBGrid::DrawState& state,
                                                 platform::ui::DBGrid::CellCanvas& canvas) {
    rebuildMemo();

    platform::db::Table* lines = ui_->DBGrid_Monumenten->dataSet();
    // This is the state of the whole table, but the colours derived from it are used only in the
    // current row.
    const bool editing = lines != nullptr && lines->editing();
    const QColor lineColor = editing ? palette::EditLineColor : palette::BrowseLineColor;
    const QColor cellColor = editing ? palette::EditCellColor : palette::BrowseCellColor;
    if (state.currentRow) {
        canvas.brush = lineColor;
        canvas.font = palette::LineTextColor;
    } else {
        canvas.brush = palette::CellColor;
        canvas.font = palette::CellTextColor;
    }
    // Without focus the current cell keeps its row's colour, so it does not stand out while the
    // user is elsewhere.
    if (state.currentCell && state.focused) {
        canvas.brush = cellColor;
    }
    if (column.fieldName == QLatin1String("BEDRAG") && lines != nullptr && lines->active() &&
        state.row >= 0) {
        // The value is taken from the row being painted, not from the record the cursor stands on;
        // otherwise all amounts would follow the current line's sign.
        if (const platform::db::Field* amount = lines->findField("BEDRAG");
            amount != nullptr && isNegative(lines->valueAt(state.row, *amount))) {
            // Changes the text colour only, so a negative amount stays visible in the current row
            // too.
            canvas.font = palette::NegativeAmountColor;
        }
    }
    ui_->DBGrid_Monumenten->defaultDrawColumnCell(rect, dataColumn, column, state, canvas);
}

// A key is refused by setting it to null through the reference. Column 0 passes two filters: a 7
// gets through the first as a digit and is dropped by the second, which leaves 1 to 4 and
// backspace. Column 2, the description, takes any character.
void TFrm_Hoofd::DBGrid_MonumentenKeyPress(QChar& key) {
    // Tab and Escape act as keys in the grid, not as typed characters.
    if (key == QChar(u'\t') || key == QChar(u'\x1b')) {
        return;
    }
    const int selected = ui_->DBGrid_Monumenten->selectedIndex();
    const QChar backspace(u'\b');
    // Amounts are whole euros: a decimal comma or point in the amount is refused audibly, as the
    // field's own check refuses a character, so that "12,50" does not pass for 1.250 unnoticed.
    if ((key == QChar(u',') || key == QChar(u'.')) && selected >= 0 &&
        selected < ui_->DBGrid_Monumenten->columnCount() &&
        ui_->DBGrid_Monumenten->column(selected).fieldName == QLatin1String("BEDRAG")) {
        platform::ui::beep();
        key = QChar();
        return;
    }
    if (selected == 0 || selected == 1 || selected == 3) {
        const bool passes = key == backspace || key == QChar(u'%') || key == QChar(u'\'') ||
                            key == QChar(u'-') || isDigit(key);
        if (key == QChar(u'E') || key == QChar(u'e') || !passes) {
            key = QChar();
        }
    }
    // Skips a key already refused above and narrows the rest to the four categories that the help
    // text lists.
    if (selected == 0 && !key.isNull()) {
        if (!(key == backspace || (key >= QChar(u'1') && key <= QChar(u'4')))) {
            key = QChar();
        }
    }
}

void TFrm_Hoofd::DBGrid_MonumentenKeyDown(int /*key*/, Qt::KeyboardModifiers /*shift*/) {
    // The colour marks a cell being typed in, so it is set only while the grid has an editor open.
    if (ui_->DBGrid_Monumenten->inplaceEditor() != nullptr) {
        ui_->DBGrid_Monumenten->setEditorColor(palette::TypingColor);
    }
}

// Entering the grid puts the cursor on the last line.
void TFrm_Hoofd::DBGrid_MonumentenEnter() {
    platform::db::Table* lines = ui_->DBGrid_Monumenten->dataSet();
    if (lines != nullptr && lines->active()) {
        lines->last();
    }
}

void TFrm_Hoofd::DBGrid_MonumentenExit() {
    // The current cell is coloured by focus, so it must be painted again once the focus has gone.
    ui_->DBGrid_Monumenten->viewport()->update();
    platform::db::Table* lines = ui_->DBGrid_Monumenten->dataSet();
    if (lines != nullptr && lines->active()) {
        lines->refresh();
    }
}

// The memo only shows text: it passes the focus on to the grid, whose own enter handler then
// applies.
void TFrm_Hoofd::MemoMonumentenEnter() {
    ui_->DBGrid_Monumenten->setFocus();
}

void TFrm_Hoofd::Nieuw1Click() {
    platform::db::Table* lines = ui_->DBGrid_Monumenten->dataSet();
    // The shortcut works in the whole window, so the page is checked here. While a line is being
    // edited nothing happens, so that a second line is not begun on top of an unfinished one.
    if (ui_->PageControl1->activePageIndex() != 0 || lines == nullptr || !lines->active() ||
        lines->editing()) {
        return;
    }
    lines->append();
}
