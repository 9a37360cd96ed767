// The window's furniture and layout through the real library: the geometry after resizing, read
// back from the state event, the title banner, the calculator buttons and the delete button.

#include "LibraryRun.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using e2e::arrayOf;
using e2e::at;
using e2e::Outcome;
using e2e::runHost;
using hostdb::json::Value;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "[" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "]";
}

std::string text(const Value& v) {
    return v.is_string() ? v.get<std::string>() : "<not text>";
}

int toInt(const Value& v) {
    return v.is_number() ? static_cast<int>(v.get<double>()) : -99999;
}

Rect rectOf(const Value& state, const char* name) {
    const Value& g = at(state, {"geometry", name});
    if (!g.is_array() || g.size() != 4)
        return {-1, -1, -1, -1};
    return {toInt(g[0]), toInt(g[1]), toInt(g[2]), toInt(g[3])};
}

// How the resizer scales one edge at design position `design`.
int edge(int design, double scale) {
    return static_cast<int>(std::lround(design * scale));
}

// Rounds away from zero, a whole number staying as it is.
long roundUp(double v) {
    const double nearest = std::round(v);
    if (std::fabs(v - nearest) <= 1e-9)
        return static_cast<long>(nearest);
    return static_cast<long>(v > 0 ? std::ceil(v) : std::floor(v));
}

// A window of the given outer size, checked in every respect the resize rules fix. `screen` is
// the screen's width (it sets the grid's margin).
void expectLayout(const Value& state, int outerW, int outerH, int screen) {
    SCOPED_TRACE("window " + std::to_string(outerW) + "x" + std::to_string(outerH) + ", page " +
                 std::to_string(toInt(at(state, {"page"}))));
    ASSERT_EQ(toInt(at(state, {"window", "width"})), outerW);
    ASSERT_EQ(toInt(at(state, {"window", "height"})), outerH);
    const int cw = toInt(at(state, {"window", "client_width"}));
    const int ch = toInt(at(state, {"window", "client_height"}));
    // The design client area, menu bar included.
    const double sx = cw / 632.0;
    const double sy = ch / 439.0;

    // Menu, toolbar at its own height right under it, the page control filling the rest.
    const Rect menu = rectOf(state, "MainMenu1");
    const Rect tool = rectOf(state, "ToolBar");
    const Rect pages = rectOf(state, "PageControl1");
    EXPECT_EQ(menu.x, 0);
    EXPECT_EQ(menu.y, 0);
    EXPECT_EQ(menu.w, cw);
    EXPECT_EQ(tool, (Rect{0, menu.bottom(), cw, 42}));
    EXPECT_EQ(pages, (Rect{0, tool.bottom(), cw, ch - tool.bottom()}));
    EXPECT_NE(text(at(state, {"toolbar", "title"})), "<not text>");

    EXPECT_EQ(toInt(at(state, {"tabs", "width"})), (outerW - 12) / 3);

    // Every page has the page control's page area, also those not on screen.
    const Rect sheet = rectOf(state, "TabSheet_Monument");
    EXPECT_EQ(rectOf(state, "TabSheet_Aandeel"), sheet);
    EXPECT_EQ(rectOf(state, "TabSheet_Overzicht"), sheet);
    EXPECT_GE(sheet.y, pages.y);
    EXPECT_LE(sheet.bottom(), pages.bottom());

    // Each status bar along the bottom of its page, as wide as the page, at the scaled height.
    const int barHeight = std::max(1, static_cast<int>(21 * sy + 0.5));
    for (const char* name : {"StatusBar_Monumenten", "StatusBar_Aandeel", "StatusBar_Overzicht"}) {
        EXPECT_EQ(rectOf(state, name),
                  (Rect{sheet.x, sheet.bottom() - barHeight, sheet.w, barHeight}))
            << name;
    }
    const Rect bar = rectOf(state, "StatusBar_Monumenten");

    // The grid fills the page above the memo, which sits on the status bar.
    const Rect grid = rectOf(state, "DBGrid_Monumenten");
    const Rect memo = rectOf(state, "MemoMonumenten");
    EXPECT_EQ(grid.x, sheet.x);
    EXPECT_EQ(grid.y, sheet.y);
    EXPECT_EQ(grid.w, sheet.w - 2 * (screen / 640));
    EXPECT_EQ(grid.h, sheet.h - memo.h - bar.h - 5);
    EXPECT_EQ(memo.bottom(), bar.y);
    EXPECT_LT(grid.bottom(), memo.y);

    // The columns follow the grid's width before the layout set it (the resizer's scaled 624):
    // 6, 10 and 12 percent rounded up, the description the rest, then all four shrunk alike by
    // the fit to the width without scroll bar and border.
    const int before = edge(624, sx);
    const long designed[4] = {roundUp(before * 0.06), roundUp(before * 0.10), 0,
                              roundUp(before * 0.12)};
    const long rest = before - designed[0] - designed[1] - designed[3];
    const Value& columns = at(state, {"grid", "columns"});
    ASSERT_TRUE(columns.is_array());
    ASSERT_EQ(columns.size(), 4u);
    const long shrink = designed[0] - toInt(columns[0].at("width"));
    EXPECT_GE(shrink, 5); // the scroll bar and the border take 20 pixels or more
    for (int i = 0; i < 4; ++i) {
        const long expected = (i == 2 ? rest : designed[i]) - shrink;
        EXPECT_EQ(toInt(columns[static_cast<std::size_t>(i)].at("width")), expected)
            << "column " << i;
    }

    // The other two pages: the panels fill their page above the status bar (and Panel_Info).
    const Rect share = rectOf(state, "Panel_Aandeel");
    EXPECT_EQ(share.y, sheet.y);
    EXPECT_EQ(share.bottom(), rectOf(state, "StatusBar_Aandeel").y);
    const Rect info = rectOf(state, "Panel_Info");
    const Rect overview = rectOf(state, "Panel_Overzicht");
    EXPECT_EQ(overview.h, sheet.h - info.h - barHeight);
    EXPECT_GE(overview.y, info.bottom());
    EXPECT_LE(overview.bottom(), rectOf(state, "StatusBar_Overzicht").y);
    const Rect note = rectOf(state, "RichEdit1");
    EXPECT_LE(note.bottom(), overview.bottom()) << "the note under the totals is cut off";

    // The controls on the panels keep their design places, scaled edge by edge.
    EXPECT_EQ(rectOf(state, "DBEdit4"),
              (Rect{sheet.x + edge(126, sx), sheet.y + edge(23, sy), edge(247, sx) - edge(126, sx),
                    edge(44, sy) - edge(23, sy)}));
    // The overview panel starts under the information strip's height (21 at design).
    const int panelX = sheet.x + edge(1, sx);
    const int panelY = sheet.y + info.h;
    EXPECT_EQ(overview.x, panelX);
    EXPECT_EQ(overview.y, panelY);
    EXPECT_EQ(rectOf(state, "DBEdit1"),
              (Rect{panelX + edge(178, sx), panelY + edge(24, sy), edge(299, sx) - edge(178, sx),
                    edge(45, sy) - edge(24, sy)}));
    // Labels: 13 high at design (top given), scaled, then snapped to 18, 35 or 40.
    const std::vector<std::pair<const char*, int>> labels = {
        {"Label3", 26}, {"Label4", 24}, {"Label5", 53}};
    ASSERT_EQ(at(state, {"labels"}).size(), labels.size());
    for (const auto& [name, top] : labels) {
        const int scaled = edge(top + 13, sy) - edge(top, sy);
        const int snapped = scaled <= 20 ? 18 : scaled <= 35 ? 35 : scaled <= 40 ? 40 : scaled;
        EXPECT_EQ(toInt(at(state, {"labels", name})), snapped) << name;
        EXPECT_EQ(rectOf(state, name).h, snapped) << name;
    }
}

class Layout : public e2e::LibraryRun {
protected:
    void resetDatabase() { ASSERT_EQ(runHost({"init", db(), "--demo", "--force"}).status, 0); }

    hostdb::json::Value dumpClient(const std::string& client) {
        const Outcome o = runHost({"dump", db(), "--client", client});
        EXPECT_EQ(o.status, 0) << o.err;
        return hostdb::json::parse(o.out);
    }
};

// Every size, every page: the geometry the state event reads back is the one the rules give,
// also for the pages that were not on screen while the window changed size. A window too small
// for anything (a grid narrower than 5 pixels) still lays out, and back at the design size
// nothing of the earlier sizes is left.
TEST_F(Layout, ResizingPlacesEveryControlOnEveryPage) {
    const std::vector<std::pair<int, int>> sizes = {
        {636, 443}, {1024, 768}, {800, 800}, {700, 500}, {636, 443}};
    std::string script = "state\n";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i + 1 == sizes.size())
            script += "resize 8 60\nstate\n";
        script += "resize " + std::to_string(sizes[i].first) + " " +
                  std::to_string(sizes[i].second) + "\n";
        script += "state\ntab 1\nstate\ntab 2\nstate\ntab 0\n";
    }
    const Outcome o = run({{"1", script}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 2 + 3 * sizes.size()) << o.out;
    EXPECT_TRUE(o.events("message").empty()) << o.out;

    // Unplaced by the registry, the window takes the screen's size.
    const int screen = toInt(at(states[0], {"window", "width"}));
    ASSERT_GT(screen, 0);
    std::size_t next = 1;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i + 1 == sizes.size()) {
            const Value& tiny = states[next++];
            EXPECT_EQ(toInt(at(tiny, {"window", "width"})), 8);
            EXPECT_LT(rectOf(tiny, "DBGrid_Monumenten").w, 5);
            const Value& columns = at(tiny, {"grid", "columns"});
            ASSERT_TRUE(columns.is_array());
            for (const Value& column : columns)
                EXPECT_GE(toInt(column.at("width")), 0);
        }
        for (std::size_t page = 0; page < 3; ++page) {
            const Value& state = states[next++];
            EXPECT_EQ(toInt(at(state, {"page"})), static_cast<int>(page));
            expectLayout(state, sizes[i].first, sizes[i].second, screen);
        }
    }
    // The design size gives the layout's own example: tab width 208 for an outer 636.
    EXPECT_EQ(toInt(at(states[1], {"tabs", "width"})), 208);
    EXPECT_EQ(rectOf(states[1], "DBEdit4"), (Rect{128, 85, 121, 21}));
}

// The banner by FISCAAL_PARTNER: exactly "J" is yellow with the partner title, "N", empty and
// "j" red with the single title; read afresh for every call, and still there after a message
// box has had the focus.
TEST_F(Layout, TheBannerFollowsTheClientsPartnerMark) {
    struct Case {
        const char* client;
        const char* mark;
        const char* color;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"1", "J", "#FFFF00", "BELASTINGPLICHTIGE & PARTNER"},
        {"2", "N", "#FF0000", "BELASTINGPLICHTIGE"},
        {"3", "(empty)", "#FF0000", "BELASTINGPLICHTIGE"},
        {"4", "j", "#FF0000", "BELASTINGPLICHTIGE"},
        {"5", "J", "#FFFF00", "BELASTINGPLICHTIGE & PARTNER"},
    };
    std::vector<std::pair<std::string, std::string>> calls;
    for (const Case& c : cases)
        calls.emplace_back(c.client, "state\nanswer Cancel\nkey Delete\nstate\n");
    const Outcome o = run(calls);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Value> states = o.events("state");
    ASSERT_EQ(states.size(), 2 * cases.size()) << o.out;
    ASSERT_EQ(o.events("message").size(), cases.size()) << o.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const Value& state : {states[2 * i], states[2 * i + 1]}) {
            EXPECT_EQ(str(at(state, {"toolbar", "color"})), cases[i].color) << cases[i].mark;
            EXPECT_EQ(str(at(state, {"toolbar", "title"})), cases[i].title) << cases[i].mark;
        }
    }
}

// The delete button deletes the current record of the page on screen without asking: an
// expense line on page 0, the share record on page 1, nothing on page 2 or in an empty table.
// What it deletes is written through, and the deduction handed over counts without it.
TEST_F(Layout, TheDeleteButtonWorksOnThePageOnScreen) {
    struct Case {
        const char* name;
        const char* client;
        const char* script;
        int linesGone;
        int sharesGone;
    };
    const std::vector<Case> cases = {
        {"expense page", "1", "state\nclick SpeedButton2\nstate\n", 1, 0},
        {"twice", "1", "state\nclick SpeedButton2\nclick SpeedButton2\nstate\n", 2, 0},
        {"share page", "1", "tab 1\nstate\nclick SpeedButton2\nstate\n", 0, 1},
        {"overview page", "1", "tab 2\nstate\nclick SpeedButton2\nstate\n", 0, 0},
        {"no lines", "2", "state\nclick SpeedButton2\nstate\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetDatabase();
        const Value before = dumpClient(c.client);
        const Outcome o = run({{c.client, c.script}});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(o.events("message").empty()) << o.out;
        const std::vector<Value> states = o.events("state");
        ASSERT_EQ(states.size(), 2u);
        const std::vector<Value> results = o.events("result");
        ASSERT_EQ(results.size(), 1u);
        const Value& result = results[0];

        const auto& linesBefore = arrayOf(at(before, {"Pga_Monumenten"}));
        const auto& linesAfter = arrayOf(at(result, {"tables", "Pga_Monumenten"}));
        const auto& sharesBefore = arrayOf(at(before, {"Pga_MonumentenAlg"}));
        const auto& sharesAfter = arrayOf(at(result, {"tables", "Pga_MonumentenAlg"}));
        EXPECT_EQ(linesBefore.size() - linesAfter.size(), static_cast<std::size_t>(c.linesGone));
        EXPECT_EQ(sharesBefore.size() - sharesAfter.size(), static_cast<std::size_t>(c.sharesGone));
        // Only the declarant's own records go; the partner's stay.
        for (const auto* rows : {&linesAfter, &sharesAfter}) {
            int partner = 0;
            for (const Value& row : *rows)
                partner += str(row.at("AANGEVER")) == "2" ? 1 : 0;
            int partnerBefore = 0;
            for (const Value& row : rows == &linesAfter ? linesBefore : sharesBefore)
                partnerBefore += str(row.at("AANGEVER")) == "2" ? 1 : 0;
            EXPECT_EQ(partner, partnerBefore);
        }
        if (c.linesGone == 1) {
            // The line under the cursor went, and the grid shows one line fewer.
            const Value& current = at(states[0], {"grid", "current", "row"});
            const auto& rows = arrayOf(at(states[0], {"grid", "rows"}));
            const std::string text =
                str(at(rows.at(static_cast<std::size_t>(toInt(current))), {"values"}).at(2));
            for (const Value& row : linesAfter)
                EXPECT_NE(str(row.at("OMSCHRIJVING")), text);
            EXPECT_EQ(at(states[1], {"grid", "rows"}).size(), rows.size() - 1);
            double costs = 0;
            for (const Value& row : linesAfter) {
                if (str(row.at("AANGEVER")) != "1")
                    continue;
                const std::string cat = str(row.at("CAT"));
                costs += (cat == "1" || cat == "2" ? 1 : -1) * num(row.at("BEDRAG"));
            }
            EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), costs);
            EXPECT_EQ(finalTotal(result, "P_Totalen.DB"), costs);
        }
    }
}

// The calculator buttons, with the system calculator found on the search path in a folder with
// blanks and the euro calculator in a current folder with blanks.
class Calculators : public Layout {
protected:
    void SetUp() override {
        if (e2e::windowsHost()) {
            GTEST_SKIP() << "Linux calculators; on Windows they are Calc.exe in the Windows folder";
        }
        Layout::SetUp();
        tools_ = dir().path() / "my calculators";
        euro_ = dir().path() / "euro map";
        fs::create_directories(tools_);
        fs::create_directories(euro_);
        const char* path = std::getenv("PATH");
        oldPath_ = path != nullptr ? std::optional<std::string>(path) : std::nullopt;
        oldCwd_ = fs::current_path();
        fs::current_path(euro_);
        setenv("PATH", tools_.c_str(), 1);
    }
    void TearDown() override {
        if (oldCwd_.empty()) {
            return;
        }
        fs::current_path(oldCwd_);
        if (oldPath_)
            setenv("PATH", oldPath_->c_str(), 1);
        else
            unsetenv("PATH");
    }

    // A program that notes that it ran, and how it was called, in `marker`.
    static void fakeProgram(const fs::path& program, const fs::path& marker) {
        std::ofstream(program) << "#!/bin/sh\necho \"$0|$#\" >> '" << marker.string() << "'\n";
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    }

    static std::string waitForFile(const fs::path& file) {
        for (int i = 0; i < 500 && !fs::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The launch events as "what program|arguments" / "topmost class".
    static std::vector<std::string> launches(const Outcome& o) {
        std::vector<std::string> list;
        for (const Value& e : o.events("launch")) {
            const std::string what = str(at(e, {"what"}));
            if (what == "topmost") {
                list.push_back("topmost " + str(at(e, {"window_class"})));
                continue;
            }
            std::string line = what + " " + str(at(e, {"program"}));
            for (const Value& a : arrayOf(at(e, {"arguments"})))
                line += "|" + str(a);
            list.push_back(line);
        }
        return list;
    }

    fs::path tools_, euro_;

private:
    std::optional<std::string> oldPath_;
    fs::path oldCwd_;
};

// Recorded: the system calculator button starts the first calculator found, by its path and
// with no arguments, then asks for its window on top; the euro calculator button asks for the
// open system calculator on top first, then starts "Calculator" in the current folder. Neither
// says anything.
TEST_F(Calculators, TheButtonsStartTheirProgramsInOrderByTheirPaths) {
    const fs::path marker = dir().path() / "ran";
    fakeProgram(tools_ / "xcalc", marker);
    fakeProgram(tools_ / "kcalc", marker);
    const std::string script = "click SpeedButton3\nclick SpeedButton1\nclose\n";
    const Outcome o = run({{"1", script}}, {"--record-launches"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("message").empty()) << o.out;
    const std::vector<std::string> expected = {
        "exec " + (tools_ / "kcalc").string(),
        "topmost kcalc",
        "topmost kcalc",
        "exec " + (euro_ / "Calculator").string(),
    };
    EXPECT_EQ(launches(o), expected);
    EXPECT_FALSE(fs::exists(marker)) << "a recorded launch ran";

    // Without any calculator on the path the system button does nothing at all, and the euro
    // button still tries its program.
    fs::remove(tools_ / "xcalc");
    fs::remove(tools_ / "kcalc");
    const Outcome none = run({{"1", script}}, {"--record-launches"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(none.events("message").empty()) << none.out;
    EXPECT_EQ(launches(none), std::vector<std::string>{"exec " + (euro_ / "Calculator").string()});
}

// Not recorded: the programs really start, from folders with blanks, with nothing but their own
// path on their command line; a missing euro calculator is named to the user.
TEST_F(Calculators, ProgramsInFoldersWithBlanksReallyStart) {
    const fs::path systemMarker = dir().path() / "system ran";
    const fs::path euroMarker = dir().path() / "euro ran";
    fakeProgram(tools_ / "xcalc", systemMarker);
    fakeProgram(euro_ / "Calculator", euroMarker);
    const Outcome o = run({{"1", "click SpeedButton3\nclick SpeedButton1\nclose\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.events("message").empty()) << o.out;
    EXPECT_EQ(waitForFile(systemMarker), (tools_ / "xcalc").string() + "|0\n");
    EXPECT_EQ(waitForFile(euroMarker), (euro_ / "Calculator").string() + "|0\n");

    fs::remove(euro_ / "Calculator");
    const Outcome missing = run({{"1", "click SpeedButton1\nclose\n"}});
    ASSERT_EQ(missing.status, 0) << missing.err;
    const std::vector<Value> messages = missing.events("message");
    ASSERT_EQ(messages.size(), 1u) << missing.out;
    EXPECT_EQ(str(at(messages[0], {"kind"})), "warning");
    const std::string named =
        "De eurocalculator is niet gevonden:\n" + (euro_ / "Calculator").string() + "\n";
    EXPECT_EQ(str(at(messages[0], {"text"})).substr(0, named.size()), named);
}

} // namespace
