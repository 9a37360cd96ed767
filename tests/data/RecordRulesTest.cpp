/*
 * Exercises the rules that hang on the container's tables and fields: what a new line is given,
 * which categories warn, which values are refused, when the sums go stale, and what the window
 * shows as tables change state. Most tests store rows through the host, open a client, change a
 * field or table state as a user would, and then look at the stored rows, the recorded message
 * boxes, CallState or the window. A record has to be in edit or insert state before a field is
 * assigned, and cancel drops the attempt so that the next case starts from the stored row.
 */
#include "DataFixture.h"
#include "platform/errors/Errors.h"

#include <functional>

using platform::db::Currency;
using platform::db::DataSetState;

namespace {

// Both texts are compared whole, line break included, so a change of wording in the rule has to be
// made here too.
const char* const Box1Warning =
    "Er is nog geen monumentenwoning\nin box I ingevuld in verband met de drempel";
const char* const Box3Warning =
    "Er is nog geen monumentenwoning\nin box III ingevuld in verband met de drempel";

} // namespace

TEST_F(DataTest, ContainerBindsEveryTableAndQueryToTheAliasAndOpensNothing) {
    for (auto* table : dm().tables()) {
        EXPECT_EQ(table->databaseName(), "VESK13") << table->name();
        EXPECT_FALSE(table->active()) << table->name();
    }
    EXPECT_EQ(dm().tables().size(), 8u);
    EXPECT_EQ(dm().Qry_Monumenten.databaseName(), "VESK13");
    EXPECT_EQ(dm().Qry_Sommen.databaseName(), "VESK13");
    EXPECT_TRUE(dm().Tbl_Totwoning.readOnly());
    EXPECT_EQ(DataModule1, &dm());
    EXPECT_EQ(dm().Tbl_TotalenDR_MONUM_CAT1.editFormat(), "#");
    EXPECT_EQ(dm().Tbl_TotalenCALC_TOTAAL.displayFormat(), "#,0");
    EXPECT_EQ(dm().Tbl_TotalenCALC_AANDEELPARTNER.displayFormat(), "");
    EXPECT_TRUE(dm().Tbl_TotalenCALC_AANDEELBELPL.calculated());
}

// Neither ID nor AANGEVER is assigned here. The client number is there right after append, before
// anything is posted, while the declarant is checked in the stored row, for the lines and for the
// share alike.
TEST_F(DataTest, NewLineCarriesTheClientAndIsPostedForTheDeclarant) {
    host().addClient(7, "Jansen", "J");
    host().addDwellings(7, 0, 0);
    openForClient(7);

    auto& lines = dm().Tbl_Pga_Monumenten;
    lines.append();
    EXPECT_EQ(dm().Tbl_Pga_MonumentenID.asInteger(), 7);
    dm().Tbl_Pga_MonumentenCAT.setAsString("3");
    dm().Tbl_Pga_MonumentenBEDRAG.setAsCurrency(Currency::fromWhole(250));
    lines.post();

    EXPECT_EQ(count("SELECT COUNT(*) FROM Pga_Monumenten WHERE ID = 7 AND AANGEVER = '1' AND "
                    "CAT = '3' AND BEDRAG = 250"),
              1);

    auto& share = dm().Tbl_Pga_MonumentenAlg;
    share.append();
    EXPECT_EQ(dm().Tbl_Pga_MonumentenAlgID.asInteger(), 7);
    dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER.setAsCurrency(Currency::fromWhole(30));
    share.post();
    EXPECT_EQ(text("SELECT AANGEVER FROM Pga_MonumentenAlg WHERE ID = 7"), "1");
}

// The warning does not block: the category is kept whether or not a box appears. The case with -5
// shows that an amount must be above zero to count as a dwelling, since merely differing from zero
// still warns.
TEST_F(DataTest, CategoryWarnsWithoutAListedDwellingAndAcceptsTheValue) {
    struct Case {
        double woz;
        double box3;
        const char* category;
        const char* warning; // null: none
    };
    const Case cases[] = {
        {0, 0, "1", Box1Warning},  {0, 0, "2", Box3Warning}, {0, 0, "3", nullptr},
        {0, 0, "4", nullptr},      {1, 1, "1", nullptr},     {1, 1, "2", nullptr},
        {-5, 0, "1", Box1Warning}, // not above zero
    };
    host().addClient(1, "Zonder woning", "N");
    host().addClient(2, "Met woningen", "N");
    host().addDwellings(1, 0, 0);
    for (const Case& c : cases) {
        // Client 2 gets new dwelling rows for each case that has amounts, so the old ones go
        // first. Cases with two zeros use client 1, whose rows hold zeros throughout.
        exec("DELETE FROM TotWoning WHERE ID = 2; DELETE FROM B3Totaal WHERE ID = 2");
        if (c.woz != 0 || c.box3 != 0)
            host().addDwellings(2, c.woz, c.box3);
        const int client = (c.woz != 0 || c.box3 != 0) ? 2 : 1;
        openForClient(client);
        // Only boxes raised from here on count, so anything shown by the opening cannot be taken
        // for the category's warning.
        dialogs.boxes.clear();
        dm().Tbl_Pga_Monumenten.append();
        dm().Tbl_Pga_MonumentenCAT.setAsString(c.category);
        EXPECT_EQ(dm().Tbl_Pga_MonumentenCAT.asString(), c.category);
        if (c.warning) {
            ASSERT_EQ(dialogs.boxes.size(), 1u) << c.category;
            EXPECT_EQ(dialogs.boxes[0].kind, "warning");
            EXPECT_EQ(dialogs.boxes[0].text.toStdString(), c.warning);
            EXPECT_EQ(dialogs.boxes[0].buttons, QStringList{"OK"});
        } else {
            EXPECT_TRUE(dialogs.boxes.empty()) << c.category << " woz " << c.woz;
        }
        dm().Tbl_Pga_Monumenten.cancel();
        closeTables();
    }
}

// Here the dwelling rows are absent, where client 1 of the previous test has rows holding zeros;
// both must warn. The second assignment on the same line warns again, so a warning already given
// does not silence the next.
TEST_F(DataTest, ClientWithoutDwellingRowsCountsAsNoDwelling) {
    host().addClient(3, "Geen rijen", "N");
    openForClient(3);
    dm().Tbl_Pga_Monumenten.append();
    dm().Tbl_Pga_MonumentenCAT.setAsString("1");
    dm().Tbl_Pga_MonumentenCAT.setAsString("2");
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text.toStdString(), Box1Warning);
    EXPECT_EQ(dialogs.boxes[1].text.toStdString(), Box3Warning);
}

TEST_F(DataTest, UnreadableCategoryIsRefusedWithAConversionErrorAndKeepsTheOldValue) {
    host().addClient(1, "A", "N");
    host().addLine(1, "3", 10);
    openForClient(1);
    auto& cat = dm().Tbl_Pga_MonumentenCAT;
    dm().Tbl_Pga_Monumenten.edit();
    // An empty text is refused just like a letter. The stored category 3 must survive each
    // attempt, and no box may appear, because the refusal travels as an exception.
    for (const char* refused : {"", "x"}) {
        try {
            cat.setAsString(refused);
            ADD_FAILURE() << "accepted '" << refused << "'";
        } catch (const std::exception& error) {
            // The error is caught by reference, so typeid gives its real class; a class derived
            // from EConvertError would fail here, although EXPECT_THROW below would accept it.
            EXPECT_EQ(typeid(error), typeid(platform::EConvertError)) << error.what();
        }
        EXPECT_EQ(cat.asString(), "3");
    }
    EXPECT_THROW(cat.clear(), platform::EConvertError);
    EXPECT_EQ(cat.asString(), "3");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(DataTest, ShareAboveHundredIsRefusedAfterRoundingHalfToEven) {
    struct Case {
        // Currency counts in ten-thousandths, so 1'005'000 units is 100.5. Rounded half to even
        // that gives 100 and is accepted, while 1'006'000 rounds to 101 and is refused. Rounding
        // serves the check only: an accepted share keeps its decimals.
        std::int64_t units;
        bool accepted;
    };
    const Case cases[] = {
        {1'000'000, true},  // 100
        {1'004'000, true},  // 100,4
        {1'005'000, true},  // 100,5 rounds to the even 100
        {1'006'000, false}, // 100,6
        {1'015'000, false}, // 101,5 rounds to 102
        {-50'000, true},    // -5: no lower bound
        {0, true},
    };
    host().addClient(1, "A", "J");
    host().addShare(1, 10);
    openForClient(1);
    auto& share = dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER;
    dm().Tbl_Pga_MonumentenAlg.edit();
    for (const Case& c : cases) {
        // Each case starts from 10, so that a refused value can be seen to leave the earlier share
        // in place.
        share.setAsCurrency(Currency::fromWhole(10));
        try {
            share.setAsCurrency(Currency::fromUnits(c.units));
            EXPECT_TRUE(c.accepted) << c.units;
            EXPECT_EQ(share.asCurrency().units(), c.units);
        } catch (const std::exception& error) {
            EXPECT_FALSE(c.accepted) << c.units;
            // The plain base class is expected, not one of its descendants, and the message below
            // ends in a space that belongs to the text.
            EXPECT_EQ(typeid(error), typeid(platform::Exception));
            EXPECT_STREQ(error.what(), "Percentage kan niet groter dan 100 % zijn ");
            EXPECT_EQ(share.asCurrency(), Currency::fromWhole(10));
        }
    }
    share.clear(); // an empty share counts as 0
    EXPECT_TRUE(share.isNull());
}

// Only a change of what is stored marks the sums stale: starting a line or an edit, cancelling
// it, or posting a line with nothing changed leaves them current.
TEST_F(DataTest, OnlyAStoredChangeOfTheLinesMarksTheSumsStale) {
    host().addClient(1, "A", "J");
    host().addTotals(1);
    host().addShare(1, 10);
    host().addLine(1, "3", 10);
    openForClient(1);
    auto& lines = dm().Tbl_Pga_Monumenten;
    struct Case {
        const char* what;
        std::function<void()> action;
        // What TotalsCurrent must say after the action, inverted: true here means the flag has
        // dropped to false.
        bool staleAfter;
    };
    const Case cases[] = {
        {"insert", [&] { lines.append(); }, false},
        {"edit then cancel",
         [&] {
             lines.edit();
             lines.cancel();
         },
         false},
        {"post with nothing changed",
         [&] {
             lines.edit();
             lines.post();
         },
         false},
        {"post of a value the line already holds",
         [&] {
             // The line already holds category 3, so assigning it again changes nothing stored.
             // The mark follows a difference in value, not the mere fact of an assignment.
             lines.edit();
             dm().Tbl_Pga_MonumentenCAT.setAsString("3");
             lines.post();
         },
         false},
        {"post of a changed line",
         [&] {
             lines.edit();
             dm().Tbl_Pga_MonumentenWONING.setAsInteger(2);
             lines.post();
         },
         true},
        {"post of a new line",
         [&] {
             lines.append();
             dm().Tbl_Pga_MonumentenCAT.setAsString("4");
             lines.post();
         },
         true},
        {"delete", [&] { lines.deleteRecord(); }, true},
        {"share change",
         [&] {
             // The share and the totals row are stored with new values, yet the flag stays: only
             // the expense lines feed the sums it stands for.
             dm().Tbl_Pga_MonumentenAlg.edit();
             dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER.setAsCurrency(Currency::fromWhole(20));
             dm().Tbl_Pga_MonumentenAlg.post();
         },
         false},
        {"totals row change",
         [&] {
             dm().Tbl_Totalen.edit();
             dm().Tbl_TotalenMONUMENTEN_AANDEELPAR.setAsCurrency(Currency::fromWhole(5));
             dm().Tbl_Totalen.post();
         },
         false},
    };
    for (const Case& c : cases) {
        // The insert case leaves its new line open on purpose; it is dropped here so that the next
        // action starts from browsing. Stored changes do carry over from case to case, so their
        // order matters.
        if (lines.state() != DataSetState::Browse)
            lines.cancel();
        // Set afresh for each case, otherwise one stale result would colour the cases after it.
        CallState.TotalsCurrent = true;
        c.action();
        EXPECT_EQ(CallState.TotalsCurrent, !c.staleAfter) << c.what;
    }
}

TEST_F(DataTest, NewRecordOfTheLinesOrTheTotalsMovesTheGridToTheCategoryColumn) {
    host().addClient(1, "A", "J");
    openForClient(1);
    // Without a window the rule has nothing to move.
    dm().Tbl_Pga_Monumenten.append();
    dm().Tbl_Pga_Monumenten.cancel();

    Window& window = makeWindow();
    // The selection is first put on another column, since a grid already at 0 would pass without
    // being moved.
    window.grid->setSelectedIndex(2);
    dm().Tbl_Pga_Monumenten.append();
    EXPECT_EQ(window.grid->selectedIndex(), 0);
    dm().Tbl_Pga_Monumenten.cancel();

    window.grid->setSelectedIndex(3);
    // A new totals record moves the same grid, although the grid shows the expense lines.
    dm().Tbl_Totalen.append();
    EXPECT_EQ(window.grid->selectedIndex(), 0);
    dm().Tbl_Totalen.cancel();
}

TEST_F(DataTest, StateChangesWriteTheStateWordOfTheirPagesTable) {
    host().addClient(1, "A", "J");
    host().addTotals(1);
    host().addLine(1, "3", 10);
    host().addShare(1, 10);
    Window& window = makeWindow();
    openForClient(1);

    dm().Tbl_Pga_Monumenten.edit();
    EXPECT_EQ(window.expenseBar->panel(0).text, "Wijzigen");
    dm().Tbl_Pga_Monumenten.cancel();
    EXPECT_EQ(window.expenseBar->panel(0).text, "Bladeren");

    // The totals source reports the state of the expense table, not its own.
    window.expenseBar->setPanelText(0, "-");
    // The dash placed in the panel proves that the word is written anew. The expense table is
    // browsing while the totals row is being edited, so the totals table's own state would have
    // given Wijzigen.
    dm().Tbl_Totalen.edit();
    EXPECT_EQ(window.expenseBar->panel(0).text, "Bladeren");
    dm().Tbl_Totalen.cancel();

    dm().Tbl_Pga_MonumentenAlg.edit();
    EXPECT_EQ(window.shareBar->panel(0).text, "Wijzigen");
    // The share page has its own bar; editing the share must leave the word on the expense bar
    // alone.
    EXPECT_EQ(window.expenseBar->panel(0).text, "Bladeren");
    dm().Tbl_Pga_MonumentenAlg.cancel();
    EXPECT_EQ(window.shareBar->panel(0).text, "Bladeren");
}
