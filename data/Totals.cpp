#include "data/Totals.h"

#include "data/CallState.h"
#include "data/ControlRecords.h"
#include "data/DataInternal.h"
#include "data/DataModule.h"
#include "data/DataWindow.h"
#include "data/Store.h"
#include "platform/db/Errors.h"
#include "platform/db/Session.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <string>

using data_internal::currentOrZero;
using platform::db::Currency;
using platform::db::Field;
using platform::db::Table;

namespace {

struct SumStatement {
    const char* target;
    const char* summed;
    const char* condition;
};

constexpr SumStatement SumStatements[] = {
    {"MONUM_CAT1", "BEDRAG", "CAT = \"1\""},
    {"MONUM_CAT2", "BEDRAG", "CAT = \"2\""},
    {"MONUM_SUBS_CAT1", "BEDRAG", "CAT = \"3\""},
    {"MONUM_SUBS_CAT2", "BEDRAG", "CAT = \"4\""},
};

void bindClient(platform::db::Query& query) {
    query.paramByName("IDD").setAsInteger(CallState.ClientID);
}

// A client whose lines are summed before the host made its totals row would otherwise have
// nowhere to receive the sums: the row is added, holding only the client's number.
void addMissingTotalsRow(platform::db::Query& query) {
    query.clearSql();
    query.addSql("INSERT INTO" + CallState.TotalsTableSql + "(ID) SELECT :IDD ");
    query.addSql("WHERE NOT EXISTS (SELECT ID FROM" + CallState.TotalsTableSql +
                 "WHERE ID = :IDD)");
    bindClient(query);
    query.execSQL();
}

void runSumStatement(platform::db::Query& query, const SumStatement& statement) {
    query.clearSql();
    query.addSql("UPDATE" + CallState.TotalsTableSql + "SET " + statement.target +
                 " = (SELECT SUM (" + statement.summed + ") FROM \"Pga_Monumenten.db\" ");
    query.addSql(std::string("WHERE ") + statement.condition +
                 " AND ID = :IDD AND AANGEVER = :IDNR )WHERE ID = :IDD");
    bindClient(query);
    query.paramByName("IDNR").setAsString(std::to_string(CallState.DeclarantNr));
    query.execSQL();
}

// Runs the statements in one write transaction, so a recalculation costs one durable commit; each
// statement has a savepoint of its own, so one that fails is undone alone and the sums written
// before it stay. Returns the message of the first failure.
std::optional<std::string> runSumStatements(TDataModule1& dm, platform::ui::ProgressBar* bar) {
    platform::db::Query& query = dm.Qry_Monumenten;
    std::optional<std::string> failure;
    try {
        platform::db::Database& db = dm.Tbl_Totalen.session().database(query.databaseName());
        platform::db::Transaction work(db);
        try {
            {
                platform::db::Transaction step(db);
                addMissingTotalsRow(query);
                step.commit();
            }
            for (const SumStatement& statement : SumStatements) {
                platform::db::Transaction step(db);
                runSumStatement(query, statement);
                step.commit();
                if (bar)
                    bar->stepIt();
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
        work.commit();
    } catch (const std::exception& error) {
        if (!failure)
            failure = error.what();
    }
    return failure;
}

bool clientIsCurrent(TDataModule1& dm) {
    const Table& clients = dm.Tbl_Belastingplichtige;
    return clients.active() && !clients.isEmpty() &&
           dm.Tbl_BelastingplichtigeID.asInteger() == CallState.ClientID;
}

// Puts the client's row of a table linked to the client into edit mode (a client without one gets
// a new row, which takes the client's number through the link), sets one field, posts and saves.
// A table that did not open (the opening reported it) has nothing to receive.
void writeClientRow(Table& table, Field& idField, Field& target, Currency value) {
    if (!table.active())
        return;
    table.edit();
    if (idField.isNull())
        idField.setAsInteger(CallState.ClientID);
    if (idField.asInteger() != CallState.ClientID) {
        table.cancel();
        throw platform::EDatabaseError(table.name() + " does not stand on client " +
                                       std::to_string(CallState.ClientID));
    }
    target.setAsCurrency(value);
    try {
        StoreRecord(table);
    } catch (...) {
        // A refused write leaves no half-set row in edit mode: a later close starts afresh, and
        // the engine is not left with a pending edit to post when it shuts down.
        if (table.editing())
            table.cancel();
        throw;
    }
}

// The client's totals row is missing: there are no sums, so whatever lines the client has are
// not in them, whatever the flag says.
bool totalsRowMissing(TDataModule1& dm) {
    return dm.Tbl_Totalen.active() && dm.Tbl_Totalen.isEmpty() && clientIsCurrent(dm);
}

} // namespace

void SQL_monumenten() {
    if (DataModule1 == nullptr)
        return;
    TDataModule1& dm = *DataModule1;
    if (CallState.TotalsCurrent && !totalsRowMissing(dm))
        return;

    DataWindow* window = ServedWindow();
    const QPointer<platform::ui::ProgressBar> bar =
        window != nullptr ? window->recalcProgress() : nullptr;
    const QPointer<QWidget> owner = window != nullptr ? window->messageOwner() : nullptr;
    if (bar) {
        bar->setMaximum(static_cast<int>(std::size(SumStatements)));
        bar->setValue(0);
    }

    // Whatever happens from here on, the bar goes back to rest and the sums count as current: a
    // recalculation that failed is not repeated until a line changes again.
    struct Finish {
        const QPointer<platform::ui::ProgressBar>& bar;
        ~Finish() {
            if (bar)
                bar->setValue(0);
            CallState.TotalsCurrent = true;
        }
    } finish{bar};

    if (const auto failure = runSumStatements(dm, bar.data()))
        platform::ui::showMessage("DB-Fout SQL_monumenten \n\r" + QString::fromStdString(*failure),
                                  owner.data());
    if (dm.Tbl_Totalen.active())
        dm.Tbl_Totalen.refresh();
}

void RecalcForActiveControl(QWidget* activeControl) {
    std::string dataSetName;
    PostActiveControl(activeControl, true, dataSetName);
    if (dataSetName == "Tbl_Pga_Monumenten")
        SQL_monumenten();
}

void PostPendingEdits() {
    if (DataModule1 == nullptr)
        return;
    for (Table* table : {&DataModule1->Tbl_Pga_Monumenten, &DataModule1->Tbl_Pga_MonumentenAlg}) {
        if (table->editing())
            StoreRecord(*table);
    }
}

void CommitDeduction() {
    if (DataModule1 == nullptr)
        return;
    TDataModule1& dm = *DataModule1;

    // A pending change of a line or of the share is posted when something changed and dropped
    // otherwise, so the share copied below is the one the user sees.
    for (Table* table : {&dm.Tbl_Pga_Monumenten, &dm.Tbl_Pga_MonumentenAlg}) {
        if (table->active())
            StoreRecord(*table, RecordWrite::PostIfChanged);
    }

    // Without the tables open on this call's client (the opening failed, or the client was not
    // found) there is no row that may be written: another client's figures must stay untouched.
    if (!clientIsCurrent(dm))
        return;
    // A client whose lines were never summed gets its row and its sums before they are handed
    // over, so the host receives what the lines give.
    if (totalsRowMissing(dm))
        SQL_monumenten();

    const Currency deduction = currentOrZero(dm.Tbl_Totalen, dm.Tbl_TotalenCALC_TOTAAL);
    writeClientRow(dm.Tbl_B_EindTotalen, dm.Tbl_B_EindTotalenID, dm.Tbl_B_EindTotalenPGA_MONUMENTEN,
                   deduction);
    writeClientRow(dm.Tbl_P_EindTotalen, dm.Tbl_P_EindTotalenID, dm.Tbl_P_EindTotalenPGA_MONUMENTEN,
                   deduction);
    const Currency share =
        currentOrZero(dm.Tbl_Pga_MonumentenAlg, dm.Tbl_Pga_MonumentenAlgAANDEELPARTNER);
    writeClientRow(dm.Tbl_Totalen, dm.Tbl_TotalenID, dm.Tbl_TotalenMONUMENTEN_AANDEELPAR, share);
}
