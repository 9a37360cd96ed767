// The page control and its share and overview pages, the status bars and the toolbar's buttons.

#include "data/ControlRecords.h"
#include "data/DataModule.h"
#include "data/Store.h"
#include "data/Totals.h"
#include "furniture/Calculator.h"
#include "furniture/StatusBars.h"
#include "platform/errors/Errors.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/PageControl.h"
#include "ui_Hoofd.h"
#include "window/Hoofd.h"
#include "window/Palette.h"

void TFrm_Hoofd::PageControl1Changing(bool& allowChange) {
    allowChange = true;
    if (!openingComplete_) {
        return;
    }
    try {
        NoEmptyRecord(ui_->DBGrid_Monumenten);
    } catch (const platform::EAbort&) {
        // NoEmptyRecord has said what went wrong; the change itself goes ahead.
        return;
    }
    try {
        storeActivePageInput();
    } catch (...) {
        // The share or the line was refused: the user stays with it to put it right, told once.
        allowChange = false;
        throw;
    }
    if (ui_->PageControl1->activePageIndex() == 0) {
        SQL_monumenten();
    }
}

void TFrm_Hoofd::storeActivePageInput() {
    if (ui_->PageControl1->activePageIndex() == 1) {
        // The share typed is stored before the page goes: a refused value keeps the user in the
        // edit to put it right, reported once, instead of leaving it behind on a hidden page.
        shareEdit()->updateData();
    }
    if (ui_->PageControl1->activePageIndex() == 0) {
        // A line still being typed counts in the sums the other pages show.
        CommitPendingLine(ui_->DBGrid_Monumenten);
    }
}

void TFrm_Hoofd::PageControl1Change() {
    if (openingComplete_) {
        PostPendingEdits();
    }
    switch (ui_->PageControl1->activePageIndex()) {
    case 0: {
        setWindowTitle(QStringLiteral("Dadudazeru"));
        ui_->DBGrid_Monumenten->setFocus();
        platform::db::Table* lines = ui_->DBGrid_Monumenten->dataSet();
        if (lines != nullptr && lines->active()) {
            lines->last();
        }
        break;
    }
    case 1:
        setWindowTitle(QStringLiteral("Dadudazeru algemeen"));
        shareEdit()->setFocus();
        break;
    case 2:
        setWindowTitle(QStringLiteral("Dadudazeru Overzicht"));
        ui_->PageControl1->setFocus();
        for (platform::ui::DBEdit* total : {cat1Total(), cat2Total()}) {
            if (total->text().isEmpty()) {
                total->showText(QStringLiteral("0"));
            }
        }
        break;
    default:
        break;
    }
}

void TFrm_Hoofd::DBEdit4Enter() {
    shareEdit()->setColors(palette::HighlightColor, palette::HighlightTextColor);
}

void TFrm_Hoofd::DBEdit4Exit() {
    shareEdit()->setColors(palette::EditColor, palette::EditTextColor);
}

void TFrm_Hoofd::DBEdit4KeyPress(QChar& key) {
    if (key == QChar(u'E') || key == QChar(u'e')) {
        key = QChar();
        return;
    }
    static const QString passing = QStringLiteral("\b%',-.0123456789");
    if (!passing.contains(key)) {
        key = QChar();
    }
}

void TFrm_Hoofd::RichEdit1Enter() {
    ui_->PageControl1->setFocus();
}

void TFrm_Hoofd::StatusBar_MonumentenDrawPanel(platform::ui::StatusBar& bar, int panel,
                                               const QRect& rect,
                                               platform::ui::StatusBar::Canvas& canvas) {
    // Without a client (closed tables) the name and role panels stay blank.
    if (DataModule1 != nullptr && DataModule1->Tbl_Belastingplichtige.active()) {
        DrawClientPanels(&bar, panel, rect, canvas,
                         DataModule1->Tbl_BelastingplichtigeCORRESP_NAAM);
    }
    PlaceProgressBar(ui_->ProgressBar_Monumenten, ui_->StatusBar_Monumenten, &bar, panel, rect);
}

void TFrm_Hoofd::StatusBar_OverzichtDrawPanel(platform::ui::StatusBar& bar, int panel,
                                              const QRect& rect,
                                              platform::ui::StatusBar::Canvas& canvas) {
    if (DataModule1 != nullptr && DataModule1->Tbl_Belastingplichtige.active()) {
        DrawClientPanels(ui_->StatusBar_Overzicht, panel, rect, canvas,
                         DataModule1->Tbl_BelastingplichtigeCORRESP_NAAM);
    }
    PlaceProgressBar(overviewProgress(), ui_->StatusBar_Overzicht, &bar, panel, rect);
}

void TFrm_Hoofd::SpeedButton1Click() {
    LaunchCalculator(QStringLiteral("EuroCalc"));
}

void TFrm_Hoofd::SpeedButton2Click() {
    if (DataModule1 == nullptr) {
        return;
    }
    // No confirmation here, unlike the Delete key.
    if (ui_->PageControl1->activePageIndex() == 0) {
        DeleteCurrentRecord(DataModule1->Tbl_Pga_Monumenten);
    }
    if (ui_->PageControl1->activePageIndex() == 1) {
        DeleteCurrentRecord(DataModule1->Tbl_Pga_MonumentenAlg);
    }
}

void TFrm_Hoofd::SpeedButton3Click() {
    LaunchCalculator(QStringLiteral("Calculator"));
}
