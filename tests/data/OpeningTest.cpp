/*
 * Checks at which moments the controls hear of the tables while a client is opened, and what those
 * tables held at that moment. The fixture hangs a recording link on each control source and
 * empties the records again, so a test counts only the notifications it causes itself. One test
 * opens an existing client, the other asks for a client that has no row.
 */
#include "DataFixture.h"
#include "platform/db/DataSource.h"
#include "platform/db/Table.h"

#include <QAbstractItemModel>
#include <map>

// What a control of one of the container's sources sees at each notification: whether its table
// was linked to the client yet, and how many rows it showed.
class Observer final : public platform::db::DataLink {
public:
    struct Seen {
        bool linked;
        int rows;
    };
    std::vector<Seen> seen;

private:
    // An inactive table leaves no entry, so an empty record can also mean that the notification
    // came after closing.
    void look() {
        const platform::db::Table* table = dataSet();
        if (table == nullptr || !table->active())
            return;
        seen.push_back(
            {table->masterSource() != nullptr && table->masterFields() == "ID", table->rowCount()});
    }
    void activeChanged() override { look(); }
    void dataSetChanged() override { look(); }
    void dataSetScrolled() override { look(); }
    void recordChanged(platform::db::Field*) override { look(); }
    void editingChanged() override { look(); }
};

class OpeningTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        for (int client : {1, 2, 3}) {
            host().addClient(client, "Klant", "N");
            host().addTotals(client);
            host().addShare(client, 0);
        }
        // Seven lines are stored in all, of which client 1 has one. A look at the table before it
        // is limited to client 1 would therefore not give the single row the test expects.
        for (int i = 0; i < 5; ++i)
            host().addLine(2, "1", 10 + i);
        host().addLine(1, "2", 20);
        host().addLine(3, "3", 30);
        for (platform::db::DataSource* source : dm().controlSources()) {
            // The map builds each observer in place under its source's name, so none is copied or
            // moved after it is attached.
            observers[source->name()].setDataSource(source);
            observers[source->name()].seen.clear();
        }
    }
    std::map<std::string, Observer> observers;
};

TEST_F(OpeningTest, TheControlsHearOfTheTablesOnceTheyAreLinkedToTheClient) {
    Window& window = makeWindow();
    openForClient(1);
    for (const auto& [name, observer] : observers) {
        SCOPED_TRACE(name);
        ASSERT_EQ(observer.seen.size(), 1u);
        EXPECT_TRUE(observer.seen.front().linked);
        EXPECT_EQ(observer.seen.front().rows, 1);
    }
    EXPECT_EQ(window.grid->model()->rowCount(), 1);
    EXPECT_EQ(window.grid->model()->index(0, 3).data().toString(), "20");
    // Afterwards every change reaches them as before.
    dm().Tbl_Pga_Monumenten.append();
    EXPECT_EQ(window.grid->model()->rowCount(), 2);
}

TEST_F(OpeningTest, AClientNotFoundLeavesTheControlsUninformedWhileTheCallerClosesTheTables) {
    Window& window = makeWindow();
    {
        // The inner block makes this guard outlive CloseTables: by the time it is released the
        // tables are closed and there are no foreign lines left to show.
        DisabledControls quiet(dm());
        CallState.ClientID = 9;
        EXPECT_FALSE(dm().OpenForClient(9));
        EXPECT_TRUE(dm().Tbl_Pga_Monumenten.active()); // open, unlinked, every client's lines
        dm().CloseTables();
    }
    for (const auto& [name, observer] : observers) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(observer.seen.empty());
    }
    EXPECT_EQ(window.grid->model()->rowCount(), 0);
}
