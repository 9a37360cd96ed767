#include "DataFixture.h"

#include "data/DataWindow.h"
#include "furniture/StatusBars.h"
#include "platform/db/Session.h"

#include <sqlite3.h>

using platform::db::Session;

void DataTest::SetUp() {
    const std::string folder = dir_.str();
    host_ = std::make_unique<hostdb::Fixture>(folder);
    Session::defaultSession().setAlias({DatabaseAliasName, folder, platform::db::JournalMode::Wal});
    CallState = TCallState{};
    dm_ = std::make_unique<TDataModule1>();
}

void DataTest::TearDown() {
    closeTables();
    Frm_Hoofd = nullptr;
    form_.reset();
    dm_.reset();
    Session::defaultSession().closeDatabases();
}

void DataTest::openForClient(int clientId) {
    CallState.ClientID = clientId;
    CallState.DeclarantNr = 1;
    dm_->OpenForClient(clientId);
}

void DataTest::closeTables() {
    if (dm_)
        dm_->CloseTables();
}

// The window as the data container sees it: its parts are the fixture's widgets.
class DataTest::StandIn : public platform::ui::Form, public DataWindow {
public:
    explicit StandIn(DataTest::Window& parts)
        : parts_(parts) {}

private:
    platform::ui::DBGrid* expenseGrid() override { return parts_.grid; }
    void showExpenseState(platform::db::Table& lines) override {
        ShowDataSetState(parts_.expenseBar, lines);
    }
    void showShareState(platform::db::Table& share) override {
        ShowDataSetState(parts_.shareBar, share);
    }
    platform::ui::ProgressBar* recalcProgress() override { return parts_.progress; }
    QWidget* messageOwner() override { return this; }

    DataTest::Window& parts_;
};

DataTest::DataTest() = default;
DataTest::~DataTest() = default;

DataTest::Window& DataTest::makeWindow() {
    using namespace platform::ui;
    window_ = {};
    form_ = std::make_unique<StandIn>(window_);
    window_.form = form_.get();
    window_.grid = new DBGrid(form_.get());
    window_.grid->setDataSource(&dm_->DtSrc_Pga_Monumenten);
    std::vector<DBGrid::Column> columns;
    for (const char* name : {"CAT", "WONING", "OMSCHRIJVING", "BEDRAG"}) {
        DBGrid::Column column;
        column.fieldName = name;
        columns.push_back(column);
    }
    window_.grid->setColumns(std::move(columns));
    auto bar = [this] {
        auto* statusBar = new StatusBar(form_.get());
        statusBar->setPanels({{}, {}, {}, {}});
        return statusBar;
    };
    window_.expenseBar = bar();
    window_.shareBar = bar();
    window_.progress = new ProgressBar(window_.expenseBar);
    window_.progress->setStep(1);
    window_.shareEdit = new DBEdit(form_.get());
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
