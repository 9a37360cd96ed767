// The window on a real X server under a real window manager, where the frame is the window
// manager's and its size is known only once the window is mapped: Xvfb with openbox, a task bar
// of 40 pixels kept free at the bottom (openbox's margin), the real library through vesk-host
// on Qt's xcb platform. Each case starts its own server and window manager and stops them.
//
// What a user must be able to do there: see the whole frame within the screen's free area, reach
// the page tabs at the bottom with the mouse, and close the window with the title bar's close
// button, with and without the host's position, at 800 x 600 and 1280 x 1024, scaled by two, and
// with a registry placement no screen can hold. And the host simulator's own boxes of an
// interactive run, which the user answers there.

#include "LibraryRun.h"
#include "tests/support/RegistryText.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using e2e::at;
using e2e::Outcome;
using hostdb::json::Value;
using namespace std::chrono_literals;

// What a command printed (no shell quoting needed: the tests pass numbers and plain words).
std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        pclose(pipe);
    }
    return out;
}

// The numbers in a text, in order ("_NET_WORKAREA(CARDINAL) = 0, 0, 800, 560" gives 0 0 800 560).
std::vector<long> numbersIn(const std::string& text, std::size_t from = 0) {
    std::vector<long> numbers;
    std::size_t i = from;
    while (i < text.size()) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) ||
            (text[i] == '-' && i + 1 < text.size() &&
             std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            std::size_t used = 0;
            numbers.push_back(std::stol(text.substr(i), &used));
            i += used;
        } else {
            ++i;
        }
    }
    return numbers;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& display, int keepFd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!display.empty())
            setenv("DISPLAY", display.c_str(), 1);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd)
                close(fd);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// An X server of the given size with openbox running on it, a task bar's height kept free.
class XSession {
public:
    XSession(int width, int height, const std::string& folder) {
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("pipe");
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                         std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                         "tcp", "-noreset"},
                        "", ready[1]);
        close(ready[1]);
        // Xvfb writes its display number once it takes connections.
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start (is it installed?)");
        display_ = ":" + number;

        const std::string config = folder + "/openbox-rc.xml";
        std::FILE* rc = std::fopen(config.c_str(), "w");
        std::fputs("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                   "<margins><top>0</top><bottom>40</bottom><left>0</left><right>0</right>"
                   "</margins></openbox_config>\n",
                   rc);
        std::fclose(rc);
        manager_ = spawn({"openbox", "--sm-disable", "--config-file", config}, display_);
        // The window manager is up once it has published its work area.
        for (int i = 0; i < 100 && workArea().size() < 4; ++i)
            std::this_thread::sleep_for(100ms);
        if (workArea().size() < 4)
            throw std::runtime_error("openbox did not start (is it installed?)");
    }
    ~XSession() {
        stop(manager_);
        stop(server_);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& display() const { return display_; }
    std::string x(const std::string& command) const {
        return capture("DISPLAY=" + display_ + " " + command);
    }
    // left, top, width, height of the area free of the task bar
    std::vector<long> workArea() const {
        std::vector<long> area = numbersIn(x("xprop -root _NET_WORKAREA"));
        area.resize(std::min<std::size_t>(area.size(), 4));
        return area;
    }

private:
    std::string display_;
    pid_t server_ = -1;
    pid_t manager_ = -1;
};

// The outer rectangle of the window titled so, frame included, as the X server has it; empty
// while it is not mapped or not framed.
struct Frame {
    long left = 0, top = 0, width = 0, height = 0;
    long clientLeft = 0, clientTop = 0; // the client area's top-left corner on the screen
    long titleHeight = 0;
};

std::optional<Frame> frameOf(const XSession& x, const std::string& title) {
    const std::vector<long> ids = numbersIn(x.x("xdotool search --name '^" + title + "$'"));
    if (ids.empty())
        return std::nullopt;
    const std::string id = std::to_string(ids.front());
    const std::string info = x.x("xwininfo -id " + id);
    const auto value = [&](const std::string& label) {
        const std::size_t at = info.find(label);
        const std::vector<long> n =
            at == std::string::npos ? std::vector<long>{} : numbersIn(info, at + label.size());
        return n.empty() ? -1L : n.front();
    };
    const std::string extentsText = x.x("xprop -id " + id + " _NET_FRAME_EXTENTS");
    const std::vector<long> extents =
        numbersIn(extentsText, std::min(extentsText.size(), extentsText.find('=')));
    if (extents.size() != 4 || info.find("IsViewable") == std::string::npos)
        return std::nullopt;
    Frame f;
    f.clientLeft = value("Absolute upper-left X:");
    f.clientTop = value("Absolute upper-left Y:");
    // _NET_FRAME_EXTENTS: left, right, top, bottom
    f.left = f.clientLeft - extents[0];
    f.top = f.clientTop - extents[2];
    f.width = value("Width:") + extents[0] + extents[1];
    f.height = value("Height:") + extents[2] + extents[3];
    f.titleHeight = extents[2];
    return f;
}

struct Case {
    const char* name;
    int screenWidth, screenHeight;
    int scale;
    int left, top;        // the host's position
    std::string registry; // values of the window-settings key, or none
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

class RealWindow : public e2e::LibraryRun, public ::testing::WithParamInterface<Case> {
protected:
    // The events printed so far, once there are `count` state events; waits up to a minute.
    static std::vector<Value> statesOnceThere(e2e::HostChild& host, std::size_t count) {
        for (int i = 0; i < 600 && host.running(); ++i) {
            std::vector<Value> states;
            for (const Value& e : host.eventsSoFar())
                if (str(at(e, {"event"})) == "state")
                    states.push_back(e);
            if (states.size() >= count)
                return states;
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }
};

TEST_P(RealWindow, TheFrameFitsTheTabsAndTheCloseButtonWork) {
    const Case& c = GetParam();
    const XSession x(c.screenWidth, c.screenHeight, dir().str());
    const std::vector<long> area = x.workArea();
    ASSERT_EQ(area, (std::vector<long>{0, 0, c.screenWidth, c.screenHeight - 40}));

    std::vector<std::string> args = {
        "run",       db(),
        "--library", e2e::library(),
        "--client",  "1",
        "--script",  dir().file("script.txt", "wait 1500\nstate\nwait 2500\nstate\nwait 30000\n"),
        "--left",    std::to_string(c.left),
        "--top",     std::to_string(c.top)};
    if (!c.registry.empty()) {
        args.push_back("--registry");
        args.push_back(dir().file("registry.reg", testsupport::windowInfoExport(c.registry)));
    }
    e2e::HostChild host(args, {{"DISPLAY", x.display()},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"QT_SCALE_FACTOR", std::to_string(c.scale)}});

    const std::vector<Value> first = statesOnceThere(host, 1);
    ASSERT_EQ(first.size(), 1u) << host.finishWithin(60s).err;
    const std::optional<Frame> frame = frameOf(x, "Uitgaven voor monumentenpanden");
    ASSERT_TRUE(frame.has_value());

    // The whole frame lies on the free area: the tab row at the bottom and the close button at
    // the top right are on the screen.
    EXPECT_GE(frame->left, area[0]);
    EXPECT_GE(frame->top, area[1]);
    EXPECT_LE(frame->left + frame->width, area[0] + area[2]);
    EXPECT_LE(frame->top + frame->height, area[1] + area[3]);
    // Held at the host's position, which leaves room on these screens (scaled, a frame of odd
    // width is rounded to a device pixel either way).
    EXPECT_LE(std::labs(frame->left - c.left * c.scale), c.scale - 1) << frame->left;
    EXPECT_LE(std::labs(frame->top - c.top * c.scale), c.scale - 1) << frame->top;

    // A click on the tab of the third page, at the bottom of the page control, selects it.
    const Value& pages = at(first[0], {"geometry", "PageControl1"});
    ASSERT_TRUE(pages.is_array() && pages.size() == 4) << host.finishWithin(60s).out;
    const double tabWidth = num(at(first[0], {"tabs", "width"}));
    const double tabHeight = num(at(first[0], {"tabs", "height"}));
    const long tabX =
        frame->clientLeft + static_cast<long>((pages[0].get<double>() + 2.5 * tabWidth) * c.scale);
    const long tabY =
        frame->clientTop +
        static_cast<long>((pages[1].get<double>() + pages[3].get<double>() - tabHeight / 2) *
                          c.scale);
    x.x("xdotool mousemove " + std::to_string(tabX) + " " + std::to_string(tabY) + " click 1");
    const std::vector<Value> both = statesOnceThere(host, 2);
    ASSERT_EQ(both.size(), 2u) << host.finishWithin(60s).err;
    EXPECT_EQ(num(at(both[1], {"page"})), 2)
        << "clicked at " << tabX << "," << tabY << " in the frame at " << frame->left << ","
        << frame->top << " " << frame->width << "x" << frame->height << "; before the click "
        << hostdb::json::write(at(first[0], {"window"}))
        << hostdb::json::write(at(first[0], {"tabs"})) << ", after it "
        << hostdb::json::write(at(both[1], {"window"}));

    // The title bar's close button closes the window long before the script would.
    const auto clicked = std::chrono::steady_clock::now();
    x.x("xdotool mousemove " + std::to_string(frame->left + frame->width - 10) + " " +
        std::to_string(frame->top + frame->titleHeight / 2) + " click 1");
    for (int i = 0; i < 100 && host.running(); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, 10s);
    const Outcome o = host.finishWithin(60s);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 1u) << o.out;
    EXPECT_TRUE(at(results[0], {"host_window_visible"}).get<bool>());
    EXPECT_EQ(finalTotal(results[0], "B_Totalen.DB"), 7425);
    EXPECT_TRUE(o.events("message").empty()) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, RealWindow,
    ::testing::Values(
        Case{"800x600", 800, 600, 1, 0, 0, ""}, Case{"800x600_at_100_80", 800, 600, 1, 100, 80, ""},
        Case{"1280x1024_at_100_80", 1280, 1024, 1, 100, 80, ""},
        Case{"1280x1024_scaled_by_two_at_100_80", 1280, 1024, 2, 100, 80, ""},
        Case{"800x600_the_largest_registry_values", 800, 600, 1, 100, 80,
             "\"Left\"=dword:7fffffff\r\n\"Top\"=dword:7fffffff\r\n\"Width\"=dword:7fffffff\r\n"
             "\"Height\"=dword:7fffffff"},
        Case{"800x600_no_size_in_the_registry", 800, 600, 1, 100, 80,
             "\"Width\"=dword:00000000\r\n\"Height\"=dword:ffffffff"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The id of the window titled so once it is on the screen (mapped), or empty after half a minute.
std::string viewableWindow(const XSession& x, const std::string& title) {
    for (int i = 0; i < 300; ++i) {
        const std::vector<long> ids =
            numbersIn(x.x("xdotool search --onlyvisible --name '^" + title + "$'"));
        if (!ids.empty())
            return std::to_string(ids.front());
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// An interactive run (no script): the host simulator shows the library's boxes to the user
// itself. They are titled as the library titles its boxes, and Escape answers them as it does
// there: the one button of an error box, Cancel where the box has it.
class InteractiveBoxes : public e2e::LibraryRun {};

TEST_F(InteractiveBoxes, AreTitledAsTheLibrarysAndEscapeAnswersThem) {
    const XSession x(1024, 768, dir().str());
    const e2e::Environment real = {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}};
    struct BoxCase {
        const char* client;
        const char* keyInWindow; // pressed in the window first, or nothing
        const char* boxTitle;
        const char* kind;
        const char* answer;
    };
    const BoxCase cases[] = {
        // A client that is not there: the error comes before the window.
        {"99", nullptr, "Fout", "error", "OK"},
        // Delete asks first; Escape keeps the line.
        {"1", "Delete", "Bevestigen", "confirmation", "Cancel"},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.boxTitle);
        e2e::HostChild host({"run", db(), "--library", e2e::library(), "--client", c.client}, real);
        if (c.keyInWindow != nullptr) {
            const std::string window = viewableWindow(x, "Uitgaven voor monumentenpanden");
            ASSERT_FALSE(window.empty()) << host.finishWithin(1s).err;
            x.x("xdotool windowactivate --sync " + window + " key " + c.keyInWindow);
        }
        const std::string box = viewableWindow(x, c.boxTitle);
        ASSERT_FALSE(box.empty()) << "no box titled " << c.boxTitle << host.finishWithin(1s).out;
        x.x("xdotool windowactivate --sync " + box + " key Escape");

        // The box is gone and the window takes keys again: F12 closes it.
        const std::string window = viewableWindow(x, "Uitgaven voor monumentenpanden");
        ASSERT_FALSE(window.empty()) << host.finishWithin(1s).err;
        x.x("xdotool windowactivate --sync " + window + " key F12");
        const Outcome o = host.finishWithin(30s);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::vector<Value> messages = o.events("message");
        ASSERT_EQ(messages.size(), 1u) << o.out;
        EXPECT_EQ(str(at(messages[0], {"kind"})), c.kind);
        EXPECT_EQ(str(at(messages[0], {"answer"})), c.answer);
        const std::vector<Value> results = o.events("result");
        ASSERT_EQ(results.size(), 1u) << o.out;
        if (std::string(c.client) == "1") {
            // Nothing deleted: the seven lines of the demo client, the partner's included.
            EXPECT_EQ(at(results[0], {"tables", "Pga_Monumenten"}).size(), 7u);
        }
    }
}

} // namespace
