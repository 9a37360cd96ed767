#include "data/DataModule.h"

#include "data/CallState.h"
#include "data/DataInternal.h"
#include "data/DataWindow.h"
#include "platform/db/FormatSettings.h"
#include "platform/errors/Errors.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Dialogs.h"

#include <exception>
#include <string>
#include <utility>

TDataModule1* DataModule1 = nullptr;

namespace {

using data_internal::currentOrZero;
using platform::db::Currency;
using platform::db::Field;
using platform::db::FieldType;
using platform::db::Table;

Field& money(Table& table, const char* name, const char* displayFormat = "#,0") {
    Field& field = table.addField(name, FieldType::Currency);
    field.setDisplayFormat(displayFormat);
    return field;
}

Field& calcMoney(Table& table, const char* name, const char* displayFormat) {
    Field& field = table.addCalcField(name, FieldType::Currency);
    field.setDisplayFormat(displayFormat);
    return field;
}

Field& threshold(Table& table, const char* name) {
    Field& field = money(table, name);
    field.setEditFormat("#");
    return field;
}

void warn(const char* text) {
    platform::ui::messageDlg(QString::fromUtf8(text), platform::ui::MsgType::Warning,
                             {platform::ui::MsgButton::OK});
}

} // namespace

TDataModule1::TDataModule1()
    : Tbl_BelastingplichtigeID(Tbl_Belastingplichtige.addField("ID", FieldType::AutoInc))
    , Tbl_BelastingplichtigeCORRESP_NAAM(
          Tbl_Belastingplichtige.addField("CORRESP_NAAM", FieldType::String, 30))
    , Tbl_BelastingplichtigeP_NAAM(Tbl_Belastingplichtige.addField("P_NAAM", FieldType::String, 30))
    , Tbl_BelastingplichtigeFISCAAL_PARTNER(
          Tbl_Belastingplichtige.addField("FISCAAL_PARTNER", FieldType::String, 1))
    , Tbl_Pga_MonumentenNR(Tbl_Pga_Monumenten.addField("NR", FieldType::AutoInc))
    , Tbl_Pga_MonumentenID(Tbl_Pga_Monumenten.addField("ID", FieldType::Integer))
    , Tbl_Pga_MonumentenAANGEVER(Tbl_Pga_Monumenten.addField("AANGEVER", FieldType::String, 1))
    , Tbl_Pga_MonumentenCAT(Tbl_Pga_Monumenten.addField("CAT", FieldType::String, 1))
    , Tbl_Pga_MonumentenWONING(Tbl_Pga_Monumenten.addField("WONING", FieldType::Integer))
    , Tbl_Pga_MonumentenOMSCHRIJVING(
          Tbl_Pga_Monumenten.addField("OMSCHRIJVING", FieldType::String, 70))
    , Tbl_Pga_MonumentenBEDRAG(money(Tbl_Pga_Monumenten, "BEDRAG"))
    , Tbl_Pga_MonumentenAlgID(Tbl_Pga_MonumentenAlg.addField("ID", FieldType::Integer))
    , Tbl_Pga_MonumentenAlgAANDEELPARTNER(
          Tbl_Pga_MonumentenAlg.addField("AANDEELPARTNER", FieldType::Currency))
    , Tbl_Pga_MonumentenAlgAANGEVER(
          Tbl_Pga_MonumentenAlg.addField("AANGEVER", FieldType::String, 1))
    , Tbl_TotalenID(Tbl_Totalen.addField("ID", FieldType::Integer))
    , Tbl_TotalenMONUM_CAT1(money(Tbl_Totalen, "MONUM_CAT1"))
    , Tbl_TotalenMONUM_CAT2(money(Tbl_Totalen, "MONUM_CAT2"))
    , Tbl_TotalenMONUMENTEN_AANDEELPAR(money(Tbl_Totalen, "MONUMENTEN_AANDEELPAR"))
    , Tbl_TotalenMONUM_SUBS_CAT1(money(Tbl_Totalen, "MONUM_SUBS_CAT1"))
    , Tbl_TotalenMONUM_SUBS_CAT2(money(Tbl_Totalen, "MONUM_SUBS_CAT2"))
    , Tbl_TotalenDR_MONUM_CAT1(threshold(Tbl_Totalen, "DR_MONUM_CAT1"))
    , Tbl_TotalenDR_MONUM_CAT2(threshold(Tbl_Totalen, "DR_MONUM_CAT2"))
    , Tbl_TotalenCALC_TOTAAL(calcMoney(Tbl_Totalen, "CALC_TOTAAL", "#,0"))
    , Tbl_TotalenCALC_AANDEELBELPL(calcMoney(Tbl_Totalen, "CALC_AANDEELBELPL", "#,0"))
    , Tbl_TotalenCALC_AANDEELPARTNER(calcMoney(Tbl_Totalen, "CALC_AANDEELPARTNER", ""))
    , Tbl_B_EindTotalenNR(Tbl_B_EindTotalen.addField("NR", FieldType::AutoInc))
    , Tbl_B_EindTotalenID(Tbl_B_EindTotalen.addField("ID", FieldType::Integer))
    , Tbl_B_EindTotalenPGA_MONUMENTEN(money(Tbl_B_EindTotalen, "PGA_MONUMENTEN"))
    , Tbl_P_EindTotalenNR(Tbl_P_EindTotalen.addField("NR", FieldType::AutoInc))
    , Tbl_P_EindTotalenID(Tbl_P_EindTotalen.addField("ID", FieldType::Integer))
    , Tbl_P_EindTotalenPGA_MONUMENTEN(money(Tbl_P_EindTotalen, "PGA_MONUMENTEN"))
    , Tbl_TotwoningID(Tbl_Totwoning.addField("ID", FieldType::Integer))
    , Tbl_TotwoningWOZ_CAT2(money(Tbl_Totwoning, "WOZ_CAT2"))
    , Tbl_B3TotaalID(Tbl_B3Totaal.addField("ID", FieldType::Integer))
    , Tbl_B3TotaalBEZITBEGIN_CAT3(money(Tbl_B3Totaal, "BEZITBEGIN_CAT3")) {
    // The table names as the host's files are called; the totals table's name is set again by
    // every opening of the window.
    Tbl_Belastingplichtige.setTableName("Belplichtige.db");
    Tbl_Pga_Monumenten.setTableName("Pga_Monumenten");
    Tbl_Pga_MonumentenAlg.setTableName("Pga_MonumentenAlg");
    Tbl_Totalen.setTableName("Tot_Pga");
    Tbl_B_EindTotalen.setTableName("B_Totalen.DB");
    Tbl_P_EindTotalen.setTableName("P_Totalen.DB");
    Tbl_Totwoning.setTableName("TotWoning.DB");
    Tbl_Totwoning.setReadOnly(true);
    Tbl_B3Totaal.setTableName("B3Totaal.DB");
    Tbl_Pga_MonumentenBEDRAG.setMaxMagnitude(LargestExpenseAmount);

    Tbl_Pga_Monumenten.onNewRecord = [this](Table& t) {
        Tbl_Pga_MonumentenNewRecord(t);
    };
    Tbl_Totalen.onNewRecord = [this](Table& t) {
        Tbl_Pga_MonumentenNewRecord(t);
    };
    Tbl_Pga_Monumenten.beforePost = [this](Table& t) {
        Tbl_Pga_MonumentenBeforePost(t);
    };
    Tbl_Pga_MonumentenAlg.beforePost = [this](Table& t) {
        Tbl_Pga_MonumentenAlgBeforePost(t);
    };
    Tbl_Pga_MonumentenCAT.onValidate = [this](Field& f) {
        Tbl_Pga_MonumentenCATValidate(f);
    };
    Tbl_Pga_MonumentenAlgAANDEELPARTNER.onValidate = [this](Field& f) {
        Tbl_Pga_MonumentenAlgAANDEELPARTNERValidate(f);
    };
    Tbl_Pga_Monumenten.afterInsert = [this](Table& t) {
        Tbl_Pga_MonumentenAfterInsert(t);
    };
    Tbl_Pga_Monumenten.afterEdit = [this](Table& t) {
        Tbl_Pga_MonumentenAfterEdit(t);
    };
    Tbl_Pga_Monumenten.afterPost = [this](Table& t) {
        Tbl_Pga_MonumentenAfterPost(t);
    };
    Tbl_Pga_Monumenten.afterDelete = [this](Table& t) {
        Tbl_Pga_MonumentenAfterDelete(t);
    };
    Tbl_Totalen.onCalcFields = [this](Table& t) {
        Tbl_TotalenCalcFields(t);
    };
    // The totals source reports the expense table's state too: the overview's sums change
    // state only while the window writes the deduction, and the expense page is the one whose
    // bar names the work in progress.
    DtSrc_Pga_Monumenten.onStateChange = [this](DataSource& s) {
        DtSrc_Pga_MonumentenStateChange(s);
    };
    DtSrc_Totalen.onStateChange = [this](DataSource& s) {
        DtSrc_Pga_MonumentenStateChange(s);
    };
    DtSrc_MonumentenAlg.onStateChange = [this](DataSource& s) {
        DtSrc_MonumentenAlgStateChange(s);
    };

    DataModuleCreate();
    DataModule1 = this;
}

TDataModule1::~TDataModule1() {
    if (DataModule1 == this)
        DataModule1 = nullptr;
}

std::vector<platform::db::Table*> TDataModule1::tables() {
    return {&Tbl_Belastingplichtige, &Tbl_Pga_Monumenten, &Tbl_Pga_MonumentenAlg, &Tbl_Totalen,
            &Tbl_B_EindTotalen,      &Tbl_P_EindTotalen,  &Tbl_Totwoning,         &Tbl_B3Totaal};
}

std::vector<platform::db::DataSource*> TDataModule1::controlSources() {
    return {&DtSrc_Pga_Monumenten, &DtSrc_MonumentenAlg, &DtSrc_Totalen};
}

DisabledControls::DisabledControls(TDataModule1& container)
    : sources_(container.controlSources()) {
    for (platform::db::DataSource* source : sources_)
        source->disableControls();
}

DisabledControls::~DisabledControls() {
    try {
        release();
    } catch (...) {
    }
}

void DisabledControls::release() {
    std::exception_ptr first;
    for (platform::db::DataSource* source : std::exchange(sources_, {})) {
        try {
            source->enableControls();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

bool TDataModule1::OpenForClient(std::int32_t clientId) {
    // The controls learn of the tables once they are linked to the client.
    DisabledControls quiet(*this);
    // The category statements name the totals table by this text.
    CallState.TotalsTableSql = " Tot_Pga.db ";
    Tbl_Belastingplichtige.open();
    for (Table* filtered : {&Tbl_Pga_Monumenten, &Tbl_Pga_MonumentenAlg}) {
        filtered->open();
        filtered->setFiltered(true);
        filtered->setFilter("Aangever = 1");
    }
    for (Table* table : {&Tbl_B3Totaal, &Tbl_Totwoning, &Tbl_B_EindTotalen, &Tbl_P_EindTotalen})
        table->open();

    if (!Tbl_Belastingplichtige.findKey({platform::db::Value{std::int64_t{clientId}}}))
        return false;

    Tbl_Totalen.setTableName("Tot_Pga");
    Tbl_Totalen.open();

    // Opened unlinked and linked afterwards: nothing reads them in between.
    const std::pair<Table*, const char*> links[] = {
        {&Tbl_Pga_Monumenten, "Index_Pga_Monumenten"},
        {&Tbl_Pga_MonumentenAlg, "Index_Pga_MonumentenAlg"},
        {&Tbl_Totwoning, "Index_Totalen"},
        {&Tbl_B3Totaal, "Index_Totalen"},
        {&Tbl_Totalen, "Index_Totalen"},
        {&Tbl_B_EindTotalen, "Index_Totalen"},
        {&Tbl_P_EindTotalen, "Index_Totalen"},
    };
    for (const auto& [table, indexName] : links) {
        table->setIndexName(indexName);
        table->setMasterSource(&DtSrc_Belastingplichtige);
        table->setMasterFields("ID");
    }
    quiet.release();

    // Stored sums that do not give a deduction (an amount beyond the range, stored by the host or
    // before amounts were limited) open all the same: the user is told once, and can put the
    // lines right.
    if (Tbl_Totalen.calcFieldsFailed()) {
        warn(
            "De aftrek kan niet worden berekend uit de opgeslagen totalen: een bedrag is te groot. "
            "Verbeter of verwijder de regel met het te grote bedrag; zolang de aftrek niet kan "
            "worden berekend, wordt hij niet aan Vesk doorgegeven.");
    }
    return true;
}

void TDataModule1::CloseTables() {
    for (Table* table :
         {&Tbl_Pga_Monumenten, &Tbl_Pga_MonumentenAlg, &Tbl_Totwoning, &Tbl_B3Totaal, &Tbl_Totalen,
          &Tbl_B_EindTotalen, &Tbl_P_EindTotalen, &Tbl_Belastingplichtige}) {
        if (table->active())
            table->close();
    }
}

void TDataModule1::DataModuleCreate() {
    for (Table* table : tables())
        table->setDatabaseName(DatabaseAliasName);
    for (platform::db::Query* query : {&Qry_Monumenten, &Qry_Sommen})
        query->setDatabaseName(DatabaseAliasName);
}

void TDataModule1::Tbl_Pga_MonumentenNewRecord(Table& /*dataSet*/) {
    if (DataWindow* window = ServedWindow()) {
        if (platform::ui::DBGrid* grid = window->expenseGrid())
            grid->setSelectedIndex(0);
    }
}

void TDataModule1::Tbl_Pga_MonumentenBeforePost(Table& /*dataSet*/) {
    Tbl_Pga_MonumentenAANGEVER.setAsString(std::to_string(CallState.DeclarantNr));
}

void TDataModule1::Tbl_Pga_MonumentenAlgBeforePost(Table& /*dataSet*/) {
    Tbl_Pga_MonumentenAlgAANGEVER.setAsString(std::to_string(CallState.DeclarantNr));
}

void TDataModule1::Tbl_Pga_MonumentenCATValidate(Field& sender) {
    // An empty or non-numeric category cannot be read: the conversion error refuses it and the
    // previous category stays.
    const std::string text = sender.asString();
    if (text.empty())
        throw platform::EConvertError("'' is not a valid integer value");
    const long long category = platform::db::parseInteger(text);
    if (category == 1 && currentOrZero(Tbl_Totwoning, Tbl_TotwoningWOZ_CAT2) <= Currency{})
        warn("Er is nog geen monumentenwoning\nin box I ingevuld in verband met de drempel");
    if (category == 2 && currentOrZero(Tbl_B3Totaal, Tbl_B3TotaalBEZITBEGIN_CAT3) <= Currency{})
        warn("Er is nog geen monumentenwoning\nin box III ingevuld in verband met de drempel");
}

void TDataModule1::Tbl_Pga_MonumentenAlgAANDEELPARTNERValidate(Field& sender) {
    if (sender.asCurrency().roundWholeHalfEven() > 100)
        throw platform::Exception("Percentage kan niet groter dan 100 % zijn ");
}

// Starting a line, or putting one into edit mode, changes nothing that is stored: the sums stay
// current until a post writes a change or a line is deleted. (Marking them stale at the mere
// start of an edit made every close recalculate and write, even when nobody changed anything,
// and so made a window on a database that cannot be written impossible to leave.)
void TDataModule1::Tbl_Pga_MonumentenAfterInsert(Table& /*dataSet*/) {}

void TDataModule1::Tbl_Pga_MonumentenAfterEdit(Table& /*dataSet*/) {}

void TDataModule1::Tbl_Pga_MonumentenAfterPost(Table& dataSet) {
    if (dataSet.lastPostWrote())
        CallState.TotalsCurrent = false;
}

void TDataModule1::Tbl_Pga_MonumentenAfterDelete(Table& /*dataSet*/) {
    CallState.TotalsCurrent = false;
}

void TDataModule1::DtSrc_Pga_MonumentenStateChange(DataSource& /*sender*/) {
    if (DataWindow* window = ServedWindow())
        window->showExpenseState(Tbl_Pga_Monumenten);
}

void TDataModule1::DtSrc_MonumentenAlgStateChange(DataSource& /*sender*/) {
    if (DataWindow* window = ServedWindow())
        window->showShareState(Tbl_Pga_MonumentenAlg);
}

void TDataModule1::Tbl_TotalenCalcFields(Table& /*dataSet*/) {
    const Currency total = Tbl_TotalenMONUM_CAT1.asCurrency() + Tbl_TotalenMONUM_CAT2.asCurrency() -
                           Tbl_TotalenMONUM_SUBS_CAT1.asCurrency() -
                           Tbl_TotalenMONUM_SUBS_CAT2.asCurrency();
    Tbl_TotalenCALC_TOTAAL.setAsCurrency(total);

    // The split is read by nothing: a share so far out that a part does not fit an amount leaves
    // the parts empty, and the deduction above, which the host receives, still stands.
    try {
        const Currency hundred = Currency::fromWhole(100);
        const Currency share =
            currentOrZero(Tbl_Pga_MonumentenAlg, Tbl_Pga_MonumentenAlgAANDEELPARTNER);
        Tbl_TotalenCALC_AANDEELBELPL.setAsCurrency(
            Currency::mulDivHalfEven(total, hundred - share, hundred));
        Tbl_TotalenCALC_AANDEELPARTNER.setAsCurrency(
            Currency::mulDivHalfEven(total, share, hundred));
    } catch (const platform::ERangeError&) {
        Tbl_TotalenCALC_AANDEELBELPL.clear();
        Tbl_TotalenCALC_AANDEELPARTNER.clear();
    }
}
