// How the statement's rows fall onto pages, with plain numbers for the heights.

#include "report/Pagination.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using report::LayoutMetrics;
using report::LayoutPage;
using report::RowKind;
using report::Statement;
using report::StatementLine;
using report::UncategorisedSection;

Statement withLines(std::array<int, 5> counts) {
    Statement s;
    for (int section = 0; section <= UncategorisedSection; ++section) {
        auto& lines = section == UncategorisedSection ? s.uncategorised
                                                      : s.lines[static_cast<std::size_t>(section)];
        for (int i = 0; i < counts[static_cast<std::size_t>(section)]; ++i)
            // Every seventh description runs to two lines of text.
            lines.push_back({1, i % 7 == 3 ? "lang" : "kort", {}, {}});
    }
    return s;
}

LayoutMetrics metrics(double room) {
    LayoutMetrics m;
    m.firstPageBody = room - 20; // the client's details take room on the first page
    m.laterPageBody = room;
    m.heading = 6;
    m.columnHeader = 5;
    m.subtotal = 7;
    m.noLines = 8;
    m.gap = 4;
    m.summary = 30;
    m.lineHeight = [](const StatementLine& l) {
        return l.description == "lang" ? 18.0 : 10.0;
    };
    return m;
}

// Everything the layout promises, checked on one result; the failure names the page and row.
void expectSoundLayout(const Statement& s, const LayoutMetrics& m,
                       const std::vector<LayoutPage>& pages, const std::string& what) {
    ASSERT_FALSE(pages.empty()) << what;
    int section = 0;
    int nextLine = 0;
    int summaries = 0;
    auto advance = [&] {
        while (section <= UncategorisedSection &&
               nextLine == static_cast<int>(report::sectionLines(s, section).size())) {
            ++section;
            nextLine = 0;
        }
    };
    advance();
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const LayoutPage& page = pages[p];
        const std::string where = what + ", page " + std::to_string(p + 1);
        ASSERT_FALSE(page.empty()) << where;
        double height = 0;
        for (const auto& row : page)
            height += row.height;
        EXPECT_LE(height, (p == 0 ? m.firstPageBody : m.laterPageBody) + 1e-9) << where;
        EXPECT_NE(page.back().kind, RowKind::Heading) << where;
        EXPECT_NE(page.back().kind, RowKind::ColumnHeader) << where;

        int shownSection = -1; // the section whose heading stands above the rows on this page
        for (std::size_t r = 0; r < page.size(); ++r) {
            const auto& row = page[r];
            const std::string at = where + ", row " + std::to_string(r + 1);
            switch (row.kind) {
            case RowKind::Heading:
                EXPECT_EQ(row.section, section) << at;
                EXPECT_EQ(row.continued, nextLine > 0) << at;
                ASSERT_LT(r + 1, page.size()) << at;
                EXPECT_EQ(page[r + 1].kind, RowKind::ColumnHeader) << at;
                shownSection = row.section;
                break;
            case RowKind::Line:
                EXPECT_EQ(row.section, shownSection) << at << ": a line without its header";
                EXPECT_EQ(row.section, section) << at;
                EXPECT_EQ(row.line, nextLine) << at;
                ++nextLine;
                if (row.section != UncategorisedSection &&
                    nextLine == static_cast<int>(report::sectionLines(s, section).size())) {
                    ASSERT_LT(r + 1, page.size()) << at << ": the subtotal left its last line";
                    EXPECT_EQ(page[r + 1].kind, RowKind::Subtotal) << at;
                }
                if (row.section == UncategorisedSection)
                    advance(); // no subtotal: the section ends with its last line
                break;
            case RowKind::Subtotal:
                EXPECT_EQ(row.section, section) << at;
                advance();
                break;
            case RowKind::Summary:
                ++summaries;
                EXPECT_EQ(p + 1, pages.size()) << at;
                EXPECT_EQ(r + 1, page.size()) << at;
                break;
            case RowKind::NoLines:
                EXPECT_FALSE(s.hasLines()) << at;
                break;
            case RowKind::ColumnHeader:
            case RowKind::Gap:
                break;
            }
        }
    }
    EXPECT_EQ(section, UncategorisedSection + 1) << what << ": lines left unplaced";
    EXPECT_EQ(summaries, 1) << what;
}

TEST(Pagination, EveryPageSizeKeepsHeadersSubtotalsAndTheCalculationTogether) {
    const std::pair<const char*, std::array<int, 5>> statements[] = {
        {"one long category", {60, 0, 0, 0, 0}},
        {"all sections", {9, 4, 1, 12, 3}},
        {"one line each", {1, 1, 1, 1, 1}},
        {"no lines", {0, 0, 0, 0, 0}},
    };
    // Every room from just enough for a heading with its longest line and subtotal to more than
    // all of it, so each break falls once on every kind of row.
    for (const auto& [name, counts] : statements) {
        const Statement s = withLines(counts);
        for (double room = 56; room <= 260; room += 1) {
            const LayoutMetrics m = metrics(room);
            expectSoundLayout(s, m, report::paginate(s, m),
                              std::string(name) + " in " + std::to_string(int(room)));
        }
    }
}

TEST(Pagination, ExactFitsUseThePageAndTheCalculationMovesOnWhole) {
    // Heading 6 + column header 5 + 4 lines of 10 + subtotal 7 = 58: exactly the first page.
    const Statement s = withLines({4, 0, 0, 0, 0}); // "lang" is line 3: 18 instead of 10
    LayoutMetrics m = metrics(0);
    m.firstPageBody = 6 + 5 + 10 + 10 + 10 + 18 + 7;
    m.laterPageBody = 100;
    auto pages = report::paginate(s, m);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].back().kind, RowKind::Subtotal); // no room for the gap: none is placed
    EXPECT_EQ(pages[1].size(), 1u);
    EXPECT_EQ(pages[1].front().kind, RowKind::Summary);

    // One unit less and the last line goes over with its subtotal under a continued heading.
    m.firstPageBody -= 1;
    pages = report::paginate(s, m);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_GE(pages[1].size(), 4u);
    EXPECT_TRUE(pages[1][0].continued);
    EXPECT_EQ(pages[1][2].line, 3);
    EXPECT_EQ(pages[1][3].kind, RowKind::Subtotal);
}

TEST(Pagination, ARowHigherThanAPageStillGetsOne) {
    const Statement s = withLines({2, 0, 0, 0, 0});
    LayoutMetrics m = metrics(10);
    m.summary = 500;
    const auto pages = report::paginate(s, m);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back().size(), 1u);
    EXPECT_EQ(pages.back().front().kind, RowKind::Summary);
}

} // namespace
