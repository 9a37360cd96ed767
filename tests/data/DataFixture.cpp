#include "DataFixture.h"

#include "data/DataWindow.h"
#include "furniture/StatusBars.h"
#include "platform/db/Session.h"

using platform::db::Session;

void DataTest::SetUp() {
    platform::db::AliasInfo alias{DatabaseAliasName, dir_.str(), platform::db::JournalMode::Wal};
    if (testsupport::onPostgres()) {
        pg_ = std::make_unique<testsupport::PgTestDatabase>();
        alias.folder.clear();
        alias.server = pg_->uri();
    }
    // where() depends on pg_, so the choice of database must be settled before the host is built.
    host_ = std::make_unique<hostdb::Fixture>(where());
    Session::defaultSession().setAlias(alias);
    CallState = TCallState{};
    dm_ = std::make_unique<TDataModule1>();
}

// The order matters. The tables close while the module and window still exist, Frm_Hoofd is
// cleared before the form it names is destroyed, and the form goes before the module whose data
// sources its widgets use.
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

// TearDown also runs after a SetUp that failed early, when there may be no module yet.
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

    // A reference, since makeWindow constructs the form first and fills in the widgets afterwards;
    // a copy would keep null pointers.
    DataTest::Window& parts_;
};

DataTest::DataTest() = default;
DataTest::~DataTest() = default;

DataTest::Window& DataTest::makeWindow() {
    using namespace platform::ui;
    window_ = {};
    form_ = std::make_unique<StandIn>(window_);
    window_.form = form_.get();
    // The widgets belong to their Qt parent, so resetting form_ deletes them too.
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

void DataTest::exec(const std::string& sql) {
    host().db().exec(pg_ ? testsupport::postgresSchema(sql) : sql);
}

namespace {

// The first row of a query, through hostdb on either database; a query that fails is a failure
// of the test.
template <class Read>
auto firstRow(hostdb::Database& db, const std::string& sql, Read read)
    -> decltype(read(std::declval<hostdb::Statement&>())) {
    try {
        hostdb::Statement statement(db, sql);
        if (statement.step()) {
            return read(statement);
        }
    } catch (const hostdb::Error& e) {
        ADD_FAILURE() << sql << ": " << e.what();
    }
    // Reached both when there is no row and when the query fails; only the failure is reported.
    return {};
}

} // namespace

std::optional<double> DataTest::money(const std::string& sql) {
    return firstRow(host().db(), sql, [](hostdb::Statement& s) -> std::optional<double> {
        if (s.isNull(0))
            return std::nullopt;
        return s.real(0);
    });
}

std::optional<std::string> DataTest::text(const std::string& sql) {
    return firstRow(host().db(), sql, [](hostdb::Statement& s) -> std::optional<std::string> {
        if (s.isNull(0))
            return std::nullopt;
        return s.text(0);
    });
}

long long DataTest::count(const std::string& sql) {
    const auto n = firstRow(host().db(), sql, [](hostdb::Statement& s) -> std::optional<long long> {
        return s.integer(0);
    });
    // A missing result becomes -1, so it cannot satisfy a test that expects 0 rows.
    return n.value_or(-1);
}
