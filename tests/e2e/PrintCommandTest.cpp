// vesk-host print: the client's statement as a PDF, run as the program.

#include "HostProcess.h"
#include "PdfText.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

using e2e::runHost;
using e2e::TempDir;

// Dumps the database before and after two prints and compares the texts, so a print that altered
// the dumped data fails at the end. The first print goes through a shell to control its
// environment, the second through runHost to check its output.
TEST(VeskHostPrint, WritesTheDemoClientsStatementWithoutADisplayAndChangesNothing) {
    TempDir dir;
    const std::string db = dir.str() + "/host";
    ASSERT_EQ(runHost({"init", db}).status, 0);
    const std::string before = runHost({"dump", db}).out;

    // No display and no platform chosen: the command picks the offscreen one itself.
    const std::string pdf = dir.str() + "/jan.pdf";
    const std::string out = dir.str() + "/out.txt";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                std::string(VESK_HOST_PROGRAM) + "' print '" + db +
                                "' --client 1 --pdf '" + pdf + "' >'" + out + "'";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code; WEXITSTATUS means something only once
    // WIFEXITED holds, so this check has to stop the test.
    ASSERT_TRUE(WIFEXITED(raw));
    ASSERT_EQ(WEXITSTATUS(raw), 0);

    const std::string text = pdftext::text(pdf);
    // The dot groups thousands: 40 % of 7.425 is 2.970, the partner's share.
    for (const char* row : {"Belastingplichtige Jan de Vries",
                            "Fiscale partner Anna de Vries-Bakker", "Totaal categorie 1 6.125",
                            "Aftrek uitgaven voor monumentenpanden 7.425", "Partner (40 %) 2.970"})
        EXPECT_TRUE(pdftext::hasRow(text, row)) << row << "\n" << text;
    EXPECT_EQ(text.find("Tuinmuur"), std::string::npos); // the partner's own line

    // The PDF from the first print still lies at this path, so this run must also cope with an
    // existing file.
    const e2e::Outcome again = runHost({"print", db, "--client", "1", "--pdf", pdf});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out,
              "{\"event\":\"print\",\"client\":1,\"pages\":1,\"file\":\"" + pdf + "\"}\n");
    EXPECT_EQ(runHost({"dump", db}).out, before);
}

TEST(VeskHostPrint, SaysWhyItCannotPrint) {
    TempDir dir;
    const std::string db = dir.str() + "/host";
    ASSERT_EQ(runHost({"init", db}).status, 0);
    const std::string damaged = dir.str() + "/damaged";
    std::filesystem::create_directories(damaged);
    dir.file("damaged/vesk.sqlite", "this is no database at all, just some text");
    const std::string pdf = dir.str() + "/x.pdf";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 goes with a faulty command line or an absent database, status 1 with an unknown
    // client, a damaged database or an unwritable target.
    const Case cases[] = {
        {{"print", db, "--client", "99", "--pdf", pdf}, 1, "no client 99"},
        {{"print", dir.str() + "/none", "--client", "1", "--pdf", pdf}, 2, "no host database"},
        {{"print", damaged, "--client", "1", "--pdf", pdf}, 1, "damaged"},
        {{"print", db, "--client", "1", "--pdf", dir.str() + "/no/such/folder.pdf"},
         1,
         "cannot write"},
        {{"print", db, "--client", "1"}, 2, "--pdf FILE is required"},
        {{"print", db, "--pdf", pdf}, 2, "--client ID is required"},
        {{"print", db, "--client", "een", "--pdf", pdf}, 2, "bad number"},
        {{"print", db, "--client", "1", "--pdf", pdf, "--copies", "2"}, 2, "unknown option"},
    };
    for (const Case& c : cases) {
        const e2e::Outcome o = runHost(c.args);
        EXPECT_EQ(o.status, c.status) << c.message << ": " << o.err;
        // A failure here ends the whole test, leaving later cases unrun, whereas the EXPECT checks
        // let the loop go on.
        ASSERT_EQ(o.errLines().size(), 1u) << c.message << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty()) << o.out;
        // Nearly all cases share this path, so a file left by one also fails those after it. The
        // unwritable case names another target.
        EXPECT_FALSE(std::filesystem::exists(pdf)) << c.message;
    }
}

} // namespace
