// "Afdrukken..." in the real window through vesk-host: the preview is recorded and its document
// saved (the script's pdf command), so the statement is read back as a user would read it.

#include "LibraryRun.h"
#include "PdfText.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using e2e::at;
using e2e::Outcome;

class Printing : public e2e::LibraryRun {};

TEST_F(Printing, WhatTheUserTypedIsStoredBeforeTheStatementIsMade) {
    const std::string first = dir().str() + "/typed-line.pdf";
    const std::string second = dir().str() + "/typed-share.pdf";
    // A line left open in the cell editor, printed with the shortcut; then a share typed on the
    // share page, printed from the menu.
    const Outcome o = run({{"1", "key Insert\ntype 2\nkey Enter\ntype 2\nkey Enter\n"
                                 "type Getypte regel\nkey Enter\ntype 900\n"
                                 "pdf " +
                                     first +
                                     "\nkey Ctrl+P\n"
                                     "tab 1\nkey End\nkey Backspace\nkey Backspace\ntype 25\n"
                                     "pdf " +
                                     second + "\nclick Afdrukken1\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("message").empty()) << o.out;
    const auto previews = o.events("preview");
    ASSERT_EQ(previews.size(), 2u) << o.out;
    EXPECT_EQ(str(at(previews[0], {"title"})), "Specificatie uitgaven voor monumentenpanden 2013");
    EXPECT_EQ(num(at(previews[0], {"pages"})), 1);
    EXPECT_EQ(str(at(previews[0], {"file"})), first);

    const std::string withLine = pdftext::text(first);
    for (const char* row : {"2 Getypte regel 900", "Totaal categorie 2 4.000",
                            "Aftrek uitgaven voor monumentenpanden 8.325", "Partner (40 %) 3.330"})
        EXPECT_TRUE(pdftext::hasRow(withLine, row)) << row << "\n" << withLine;
    // The sums were brought up to date with the line, so the stored totals agree.
    EXPECT_EQ(withLine.find("Let op"), std::string::npos) << withLine;

    const std::string withShare = pdftext::text(second);
    for (const char* row :
         {"Aandeel partner 25 %", "Belastingplichtige (75 %) 6.244", "Partner (25 %) 2.081"})
        EXPECT_TRUE(pdftext::hasRow(withShare, row)) << row << "\n" << withShare;
}

TEST_F(Printing, WithoutAClientThereIsNothingToPrint) {
    const std::string pdf = dir().str() + "/nobody.pdf";
    const Outcome o = run({{"99", "pdf " + pdf + "\nkey Ctrl+P\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("preview").empty()) << o.out;
    EXPECT_FALSE(std::filesystem::exists(pdf));
    // The menu item is greyed out.
    const Outcome menu = run({{"99", "click Afdrukken1\n"}});
    EXPECT_EQ(menu.status, 2);
    EXPECT_NE(menu.err.find("\"Afdrukken1\" is disabled"), std::string::npos) << menu.err;
}

} // namespace
