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

private:
    QTemporaryDir dir_;
    std::unique_ptr<hostdb::Fixture> host_;
    std::unique_ptr<platform::db::Session> session_;
};
