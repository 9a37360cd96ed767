// The menu command "Afdrukken...": the client's print report in a print preview.

#include "data/CallState.h"
#include "data/ControlRecords.h"
#include "data/DataModule.h"
#include "data/Totals.h"
#include "platform/db/Session.h"
#include "platform/errors/Errors.h"
#include "platform/ui/PrintPreview.h"
#include "report/Statement.h"
#include "report/StatementPrinter.h"
#include "ui_Hoofd.h"
#include "window/Hoofd.h"

void TFrm_Hoofd::Afdrukken1Click() {
    if (!openingComplete_) {
        return;
    }
    // The document shows what the user sees: what is pending is stored first, as a page change
    // stores it, and the sums are brought up to date with it.
    try {
        NoEmptyRecord(ui_->DBGrid_Monumenten);
    } catch (const platform::EAbort&) {
        return; // NoEmptyRecord has said what went wrong
    }
    storeActivePageInput();
    SQL_monumenten();
    PostPendingEdits();

    const std::optional<report::Statement> statement = report::loadStatement(
        CallState.ClientID, platform::db::Session::defaultSession(), DatabaseAliasName);
    if (!statement) {
        return; // the client went while the window was open; the opening has said so before
    }
    platform::ui::showPrintPreview(
        {QString::fromUtf8(report::StatementTitle),
         [](QPagedPaintDevice& device) { report::setStatementPage(device); },
         [&statement](QPagedPaintDevice& device) {
             return report::printStatement(*statement, device);
         },
         QStringLiteral("Specificatie monumentenpanden 2013 klant %1.pdf").arg(CallState.ClientID)},
        this);
}
