#pragma once

#include "hostdb/HostDb.h"
#include "platform/db/Session.h"
#include "report/Statement.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A host database in a temporary folder, named by the alias VESK13 of an engine session of the
// test's own.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        host_ = std::make_unique<hostdb::Fixture>(folder());
        session_ = std::make_unique<platform::db::Session>();
        session_->setAlias({"VESK13", folder()});
    }

    std::string folder() const { return dir_.path().toStdString(); }
    std::string file(const std::string& name) const { return folder() + "/" + name; }
    hostdb::Fixture& host() { return *host_; }
    platform::db::Session& session() { return *session_; }

    report::Statement load(int clientId) {
        auto statement = report::loadStatement(clientId, session());
        if (!statement) {
            ADD_FAILURE() << "no statement for client " << clientId;
            return {};
        }
        return *statement;
    }

    // The client's statement as a PDF file, read back page by page.
    std::vector<std::string> printedPages(int clientId);

    // Client 1, Jan de Vries, with a partner: lines of all four categories (costs 4250 + 1875
    // and 3100, subsidies 1200 and 600), a line of the partner's own, a share of 40 % (and the
    // partner's 60 %), and a totals row whose sums are the lines' with thresholds 1480 and 520.
    void addClientWithAllCategories() {
        hostdb::Fixture& fx = host();
        fx.addClient(1, "Jan de Vries", "J", "Anna de Vries-Bakker");
        fx.addLine(1, "1", 4250, "1", 1, "Herstel rieten dak");
        fx.addLine(1, "2", 3100, "1", 2, "Voegwerk gevel pakhuis");
        fx.addLine(1, "1", 1875, "1", 1, "Schilderwerk kozijnen");
        fx.addLine(1, "3", 1200, "1", 1, "Subsidie Rijksdienst dakherstel");
        fx.addLine(1, "4", 600, "1", 2, "Provinciale subsidie gevel");
        fx.addLine(1, "1", 950, "2", 1, "Tuinmuur (partner)");
        fx.addShare(1, 40);
        fx.addShare(1, 60, "2");
        fx.addTotals(1, 1480, 520);
        fx.db().exec("UPDATE Tot_Pga SET MONUM_CAT1 = 6125, MONUM_CAT2 = 3100, "
                     "MONUM_SUBS_CAT1 = 1200, MONUM_SUBS_CAT2 = 600 WHERE ID = 1");
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<hostdb::Fixture> host_;
    std::unique_ptr<platform::db::Session> session_;
};
