#include "DataFixture.h"

#include "platform/db/Session.h"

#include <sqlite3.h>

using platform::db::Session;

void DataTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    const std::string folder = dir_.path().toStdString();
    host_ = std::make_unique<hostdb::Fixture>(folder);
    Session::defaultSession().setAlias({DatabaseAliasName, folder, platform::db::JournalMode::Wal});
    CallState = TCallState{};
    dm_ = std::make_unique<TDataModule1>();
    boxes.clear();
    platform::ui::setDialogHandler([this](const platform::ui::RecordedBox& box) {
        boxes.push_back(box);
        return platform::ui::MsgButton::OK;
    });
}

void DataTest::TearDown() {
    platform::ui::setDialogHandler({});
    closeTables();
    Frm_Hoofd = nullptr;
    form_.reset();
    dm_.reset();
    Session::defaultSession().closeDatabases();
}

void DataTest::openForClient(int clientId) {
    CallState.ClientID = clientId;
    CallState.DeclarantNr = 1;
    CallState.TotalsTableSql = " Tot_Pga.db ";
    dm_->OpenForClient(clientId);
}

void DataTest::closeTables() {
    if (dm_)
        dm_->CloseTables();
}

DataTest::Window& DataTest::makeWindow() {
    using namespace platform::ui;
    form_ = std::make_unique<Form>();
    window_.form = form_.get();
    window_.grid = new DBGrid(form_.get());
    window_.grid->setObjectName("DBGrid_Monumenten");
    window_.grid->setDataSource(&dm_->DtSrc_Pga_Monumenten);
    std::vector<DBGrid::Column> columns;
    for (const char* name : {"CAT", "WONING", "OMSCHRIJVING", "BEDRAG"}) {
        DBGrid::Column column;
        column.fieldName = name;
        columns.push_back(column);
    }
    window_.grid->setColumns(std::move(columns));
    auto bar = [this](const char* name) {
        auto* statusBar = new StatusBar(form_.get());
        statusBar->setObjectName(name);
        statusBar->setPanels({{}, {}, {}, {}});
        return statusBar;
    };
    window_.expenseBar = bar("StatusBar_Monumenten");
    window_.shareBar = bar("StatusBar_Aandeel");
    window_.progress = new ProgressBar(window_.expenseBar);
    window_.progress->setObjectName("ProgressBar_Monumenten");
    window_.progress->setStep(1);
    window_.shareEdit = new DBEdit(form_.get());
    window_.shareEdit->setObjectName("DBEdit4");
    window_.shareEdit->setDataSource(&dm_->DtSrc_MonumentenAlg);
    window_.shareEdit->setDataField("AANDEELPARTNER");
    Frm_Hoofd = form_.get();
    return window_;
}

namespace {

// One value of the first row of a query, or nothing when there is no row or it is null.
sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return nullptr;
    }
    return statement;
}

} // namespace

std::optional<double> DataTest::money(const std::string& sql) {
    sqlite3_stmt* statement = prepare(host().db().handle(), sql);
    std::optional<double> result;
    if (statement && sqlite3_step(statement) == SQLITE_ROW &&
        sqlite3_column_type(statement, 0) != SQLITE_NULL)
        result = sqlite3_column_double(statement, 0);
    sqlite3_finalize(statement);
    return result;
}

std::optional<std::string> DataTest::text(const std::string& sql) {
    sqlite3_stmt* statement = prepare(host().db().handle(), sql);
    std::optional<std::string> result;
    if (statement && sqlite3_step(statement) == SQLITE_ROW &&
        sqlite3_column_type(statement, 0) != SQLITE_NULL)
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return result;
}

long long DataTest::count(const std::string& sql) {
    sqlite3_stmt* statement = prepare(host().db().handle(), sql);
    long long result = -1;
    if (statement && sqlite3_step(statement) == SQLITE_ROW)
        result = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return result;
}
