#pragma once

#include "data/CallState.h"
#include "data/DataModule.h"
#include "hostdb/HostDb.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "platform/ui/StatusBar.h"
#include "tests/support/DialogScript.h"
#include "tests/support/PgTestDb.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A host database in a temporary folder under the alias VESK13, the data container, every message
// box recorded (and answered OK), and optionally a stand-in for the window that the data
// container serves (its DataWindow, with the grid, the two status bars, the progress bar and the
// share edit).
class DataTest : public ::testing::Test {
protected:
    DataTest();
    ~DataTest() override;
    void SetUp() override;
    void TearDown() override;

    // Brings the tables into the state in which the window's opening leaves them for a client.
    void openForClient(int clientId);
    void closeTables();

    // The parts of the stand-in window, which Frm_Hoofd names while it lives.
    struct Window {
        platform::ui::Form* form = nullptr;
        platform::ui::DBGrid* grid = nullptr;
        platform::ui::StatusBar* expenseBar = nullptr;
        platform::ui::StatusBar* shareBar = nullptr;
        platform::ui::ProgressBar* progress = nullptr;
        platform::ui::DBEdit* shareEdit = nullptr;
    };
    Window& makeWindow();

    // Reading the host's database behind the engine's back. The SQL is SQLite's; on a server
    // the fixture's forms (types, triggers) are written in its terms (testsupport::postgresSchema).
    std::optional<double> money(const std::string& sql);
    std::optional<std::string> text(const std::string& sql);
    long long count(const std::string& sql);
    void exec(const std::string& sql);

    hostdb::Fixture& host() { return *host_; }
    // The folder that the alias names; a second connection to it is another user. When the
    // suite runs on PostgreSQL (testsupport::onPostgres) the alias names a fresh database on the
    // test cluster instead, and where() its address.
    std::string folder() const { return dir_.str(); }
    std::string where() const { return pg_ ? pg_->uri() : dir_.str(); }
    bool onPostgres() const { return pg_ != nullptr; }
    TDataModule1& dm() { return *dm_; }
    // Every message box, answered OK.
    testsupport::DialogScript dialogs;

private:
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::PgTestDatabase> pg_; // before the host: it goes after it
    std::unique_ptr<hostdb::Fixture> host_;
    std::unique_ptr<TDataModule1> dm_;
    class StandIn;
    std::unique_ptr<StandIn> form_;
    Window window_;
};
