#pragma once

#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

#include <cstdint>
#include <memory>
#include <vector>

// The data container: the eight host tables, the query of the category statements, the four data
// sources and the persistent fields through which all code and controls reach the data. One
// instance, DataModule1, lives from library load to unload; each call's window opens and closes
// its tables.
class TDataModule1 {
public:
    using Table = platform::db::Table;
    using Field = platform::db::Field;
    using DataSource = platform::db::DataSource;

    TDataModule1();
    ~TDataModule1();
    TDataModule1(const TDataModule1&) = delete;
    TDataModule1& operator=(const TDataModule1&) = delete;

    Table Tbl_Belastingplichtige{"Tbl_Belastingplichtige"};
    Table Tbl_Pga_Monumenten{"Tbl_Pga_Monumenten"};
    Table Tbl_Pga_MonumentenAlg{"Tbl_Pga_MonumentenAlg"};
    Table Tbl_Totalen{"Tbl_Totalen"};
    Table Tbl_B_EindTotalen{"Tbl_B_EindTotalen"};
    Table Tbl_P_EindTotalen{"Tbl_P_EindTotalen"};
    Table Tbl_Totwoning{"Tbl_Totwoning"};
    Table Tbl_B3Totaal{"Tbl_B3Totaal"};
    platform::db::Query Qry_Monumenten{"Qry_Monumenten"};
    // The recalculation's own read of the stored sums against the lines' sums.
    platform::db::Query Qry_Sommen{"Qry_Sommen"};

    DataSource DtSrc_Belastingplichtige{"DtSrc_Belastingplichtige", &Tbl_Belastingplichtige};
    DataSource DtSrc_Pga_Monumenten{"DtSrc_Pga_Monumenten", &Tbl_Pga_Monumenten};
    DataSource DtSrc_MonumentenAlg{"DtSrc_MonumentenAlg", &Tbl_Pga_MonumentenAlg};
    DataSource DtSrc_Totalen{"DtSrc_Totalen", &Tbl_Totalen};

    // Persistent fields, named after their dataset and field.
    Field& Tbl_BelastingplichtigeID;
    Field& Tbl_BelastingplichtigeCORRESP_NAAM;
    Field& Tbl_BelastingplichtigeP_NAAM;
    Field& Tbl_BelastingplichtigeFISCAAL_PARTNER;

    Field& Tbl_Pga_MonumentenNR;
    Field& Tbl_Pga_MonumentenID;
    Field& Tbl_Pga_MonumentenAANGEVER;
    Field& Tbl_Pga_MonumentenCAT;
    Field& Tbl_Pga_MonumentenWONING;
    Field& Tbl_Pga_MonumentenOMSCHRIJVING;
    Field& Tbl_Pga_MonumentenBEDRAG;

    Field& Tbl_Pga_MonumentenAlgID;
    Field& Tbl_Pga_MonumentenAlgAANDEELPARTNER;
    Field& Tbl_Pga_MonumentenAlgAANGEVER;

    Field& Tbl_TotalenID;
    Field& Tbl_TotalenMONUM_CAT1;
    Field& Tbl_TotalenMONUM_CAT2;
    Field& Tbl_TotalenMONUMENTEN_AANDEELPAR;
    Field& Tbl_TotalenMONUM_SUBS_CAT1;
    Field& Tbl_TotalenMONUM_SUBS_CAT2;
    Field& Tbl_TotalenDR_MONUM_CAT1;
    Field& Tbl_TotalenDR_MONUM_CAT2;
    Field& Tbl_TotalenCALC_TOTAAL;
    Field& Tbl_TotalenCALC_AANDEELBELPL;
    Field& Tbl_TotalenCALC_AANDEELPARTNER;

    Field& Tbl_B_EindTotalenNR;
    Field& Tbl_B_EindTotalenID;
    Field& Tbl_B_EindTotalenPGA_MONUMENTEN;
    Field& Tbl_P_EindTotalenNR;
    Field& Tbl_P_EindTotalenID;
    Field& Tbl_P_EindTotalenPGA_MONUMENTEN;

    Field& Tbl_TotwoningID;
    Field& Tbl_TotwoningWOZ_CAT2;
    Field& Tbl_B3TotaalID;
    Field& Tbl_B3TotaalBEZITBEGIN_CAT3;

    // Event handlers.
    void DataModuleCreate();
    void Tbl_Pga_MonumentenNewRecord(Table& dataSet);
    void Tbl_Pga_MonumentenBeforePost(Table& dataSet);
    void Tbl_Pga_MonumentenAlgBeforePost(Table& dataSet);
    void Tbl_Pga_MonumentenCATValidate(Field& sender);
    void Tbl_Pga_MonumentenAlgAANDEELPARTNERValidate(Field& sender);
    void Tbl_Pga_MonumentenAfterInsert(Table& dataSet);
    void Tbl_Pga_MonumentenAfterEdit(Table& dataSet);
    void Tbl_Pga_MonumentenAfterPost(Table& dataSet);
    void Tbl_Pga_MonumentenAfterDelete(Table& dataSet);
    void DtSrc_Pga_MonumentenStateChange(DataSource& sender);
    void DtSrc_MonumentenAlgStateChange(DataSource& sender);
    void Tbl_TotalenCalcFields(Table& dataSet);

    // Every table component, in declaration order.
    std::vector<Table*> tables();

    // The tables for one call, as the window's opening sequence brings them there:
    // TotalsTableSql set for the category statements, the tables opened in a fixed order, the
    // expense and share tables filtered to "Aangever = 1", the client found by key search, the
    // totals table named "Tot_Pga" and opened, and the seven tables linked to the client by "ID"
    // through their named indexes. Returns false when the client is not found; the tables opened
    // until then stay open and unlinked. Errors of the engine travel on.
    bool OpenForClient(std::int32_t clientId);
    // Closes every open table, in the window's closing order.
    void CloseTables();

    // The sources that data controls show (the grid, the share edit, the overview's sums).
    std::vector<DataSource*> controlSources();
};

// While it lives, the data controls of the container hear nothing of its tables; at its end they
// are told once what changed. The opening holds it until the tables are linked, so no control
// reads a table while it still shows every client's rows; a failed opening holds it until those
// tables are closed again.
class DisabledControls {
public:
    explicit DisabledControls(TDataModule1& container);
    // On the way out of a failure: an error of a control's notification is dropped, the one on
    // its way stands.
    ~DisabledControls();
    // Tells the controls now; the first error of their notifications travels on (every source
    // is enabled all the same).
    void release();
    DisabledControls(const DisabledControls&) = delete;
    DisabledControls& operator=(const DisabledControls&) = delete;

private:
    std::vector<platform::db::DataSource*> sources_;
};

// The largest amount, either way, that an expense line takes: 999.999.999 euros. The costs of
// restoring the largest listed buildings run to tens of millions, so no real line comes near it,
// while a typing slip of a few digits too many is refused at entry; and over 900.000 lines of it
// still sum inside the range of an amount, so no realistic set of lines makes a sum that cannot
// be formed.
inline const platform::db::Currency LargestExpenseAmount =
    platform::db::Currency::fromWhole(999'999'999);

// The host's database alias.
inline constexpr const char* DatabaseAliasName = "VESK13";

// The single instance; owned by the library's application object.
extern TDataModule1* DataModule1;
