// "Afdrukken..." in the real window through vesk-host: the preview is recorded and its document
// saved (the script's pdf command), so the statement is read back as a user would read it. And
// vesk-host's own print command, which paints the same statement without a window.

#include "LibraryRun.h"
#include "PdfText.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using e2e::at;
using e2e::Outcome;

class Printing : public e2e::LibraryRun {
protected:
    // A path as the host program reports it: as given on Linux; on Wine's Z: drive, in Qt's
    // spelling with forward slashes, for the Windows build.
    static bool sameFile(const std::string& reported, const std::string& path) {
        return reported == (e2e::windowsHost() ? "Z:" + path : path);
    }
};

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
    EXPECT_TRUE(sameFile(str(at(previews[0], {"file"})), first)) << o.out;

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

// vesk-host print writes the client's statement with its text, or fails when no font can be
// found, since a document without glyphs would look printed and say nothing. On Windows the
// offscreen platform finds fonts only in a folder it is told of: the system's font folder unless
// the caller names one. (Wine keeps no font files there, drawing with its own, so under Wine that
// folder gives none.)
TEST_F(Printing, ThePrintCommandWritesTheTextOrFailsWithoutAFont) {
    std::filesystem::create_directories(dir().path() / "no-fonts");
    const std::string noFontconfig =
        dir().file("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    struct Case {
        const char* what;
        e2e::Environment environment;
        const char* failure; // what stderr says, or nullptr when the statement is written
    };
    std::vector<Case> cases = {
        {"the fonts of the test run", {}, nullptr},
        {"no font at all",
         {{"QT_QPA_FONTDIR", e2e::hostPath(dir().path() / "no-fonts")},
          {"FONTCONFIG_FILE", noFontconfig}},
         "no font found"},
    };
    if (e2e::windowsHost())
        cases.push_back({"the system's font folder", {{"QT_QPA_FONTDIR", ""}}, "\\Fonts)"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pdf = dir().str() + "/statement.pdf";
        std::filesystem::remove(pdf);
        const Outcome o = e2e::runProgram(
            e2e::hostProgram(), {"print", db(), "--client", "1", "--pdf", pdf}, c.environment);
        if (c.failure == nullptr) {
            ASSERT_EQ(o.status, 0) << o.err;
            const std::vector<hostdb::json::Value> printed = o.events("print");
            ASSERT_EQ(printed.size(), 1u) << o.out;
            EXPECT_EQ(num(at(printed[0], {"pages"})), 1);
            const std::string text = pdftext::text(pdf);
            for (const char* row :
                 {"Belastingplichtige Jan de Vries", "Aftrek uitgaven voor monumentenpanden 7.425"})
                EXPECT_TRUE(pdftext::hasRow(text, row)) << row << "\n" << text;
        } else {
            EXPECT_EQ(o.status, 1) << o.err;
            ASSERT_EQ(o.errLines().size(), 1u) << o.err;
            EXPECT_NE(o.err.find(c.failure), std::string::npos) << o.err;
            EXPECT_TRUE(o.out.empty()) << o.out;
            EXPECT_FALSE(std::filesystem::exists(pdf));
        }
    }
}

} // namespace
