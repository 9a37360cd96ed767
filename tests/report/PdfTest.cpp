// The statement as a PDF file, read back with pdftotext: the figures a reader finds on paper.

#include "PdfText.h"
#include "ReportFixture.h"
#include "report/StatementPrinter.h"

#include <gtest/gtest.h>
#include <regex>

// Writes the client's statement to a PDF and returns the text pdftotext finds, one string per
// page. The checks do not stop the test, so a failed write is reported with its error text and the
// caller's own checks still run.
std::vector<std::string> ReportTest::printedPages(int clientId) {
    const report::Statement statement = load(clientId);
    const std::string path = file("client-" + std::to_string(clientId) + ".pdf");
    QString error;
    const int pages = report::writeStatementPdf(statement, QString::fromStdString(path), &error);
    EXPECT_GT(pages, 0) << error.toStdString();
    std::vector<std::string> text = pdftext::pages(path);
    // The page count the writer returns must match the pages really in the file.
    EXPECT_EQ(static_cast<int>(text.size()), pages);
    return text;
}

namespace {

std::string joined(const std::vector<std::string>& pages) {
    std::string all;
    for (const std::string& page : pages)
        all += page;
    return all;
}

// Expected rows are matched by pdftext::hasRow, absent texts by a plain search in the whole
// document.
struct ClientCase {
    int id;
    std::vector<std::string> rows;   // rows the document has, blanks squeezed
    std::vector<std::string> absent; // texts it must not have anywhere
};

// Sets up clients that each bring out different rules, prints every one and compares the printed
// rows. For client 1 the deduction is 6.125 + 3.100 - 1.200 - 600 = 7.425, since categories 3 and
// 4 are subsidies and are taken off. The partner's 40 % is 2.970, which leaves 4.455.
TEST_F(ReportTest, EachClientsFiguresStandOnThePage) {
    // All four categories, a partner, lines of the partner's and of another client's.
    addClientWithAllCategories();
    auto& fx = host();
    // Belongs to client 2, so it must not turn up in the statement of client 1.
    fx.addLine(2, "1", 999, "1", 1, "Van een andere klant");
    // Subsidies above the costs, a quarter for the partner.
    fx.addClient(5, "Sanne Bakker", "J", "Joost Mulder");
    // 800 - 1500 gives -700, and the result is not cut off at zero: the partner's quarter is -175
    // and the other three quarters are -525.
    fx.addLine(5, "1", 800, "1", 1, "Houtrot raampartij");
    fx.addLine(5, "3", 1500, "1", 1, "Subsidie restauratie");
    fx.addShare(5, 25);
    fx.addTotals(5);
    // Makes the stored sums agree with the lines, so the document carries no "Let op" warning. An
    // UPDATE changes only rows that exist, so it has to follow addTotals.
    fx.db().exec("UPDATE Tot_Pga SET MONUM_CAT1 = 800, MONUM_SUBS_CAT1 = 1500 WHERE ID = 5");
    // A share with a fraction, amounts with cents, a line without a category, no totals row.
    fx.addClient(6, "Kees van den Berg", "N");
    // 1000.5 + 0.5 = 1001, and the 80 without a category stays out of it. Since some amounts have
    // cents, whole amounts are printed with two decimals too, as in 80,00. The partner's 12.5 % is
    // 125.125 and the rest 875.875; they appear as 125,12 and 875,88, which still add up to
    // 1.001,00.
    fx.addLine(6, "2", 1000.5, "1", 3, "Herstel kap");
    fx.addLine(6, "2", 0.5, "1", 3, "Spijkers");
    fx.addLine(6, "", 80, "1", 3, "Nog in te delen");
    fx.addShare(6, 12.5);
    // Stored sums that the lines no longer give.
    fx.addClient(7, "Petra Jansen", "N");
    // The lines give 2300 while the stored sum is set to 2000 below. The statement must print the
    // figure from the lines and mention the stored one only in its warning; the 890 comes back as
    // the threshold for category 1.
    fx.addLine(7, "1", 2300, "1", 1, "Restauratie trapgevel");
    fx.addTotals(7, 890);
    fx.db().exec("UPDATE Tot_Pga SET MONUM_CAT1 = 2000 WHERE ID = 7");
    // Nothing at all.
    fx.addClient(8, "Marieke Visser", "j", "Bram Visser");

    // Client 8 has a partner's name but a lowercase "j", and the statement is expected to show no
    // partner. With no lines at all there is no column header either, yet the calculation is still
    // printed with zeros.
    const ClientCase cases[] = {
        {1,
         {"Specificatie uitgaven voor monumentenpanden 2013",
          "Belastingplichtige Jan de Vries",
          "Klantnummer 1",
          "Fiscale partner Anna de Vries-Bakker",
          "Categorie 1 - Onderhoudskosten e.d. voor eigen woning (box I)",
          "Woning Omschrijving Bedrag",
          "1 Herstel rieten dak 4.250",
          "1 Schilderwerk kozijnen 1.875",
          "Totaal categorie 1 6.125",
          "2 Voegwerk gevel pakhuis 3.100",
          "Totaal categorie 2 3.100",
          "Totaal categorie 3 1.200",
          "Totaal categorie 4 600",
          "Onderhoudskosten e.d. voor eigen woning (box I), categorie 1 6.125",
          "Af: ontvangen subsidie monumentenpand box III, categorie 4 600",
          "Aftrek uitgaven voor monumentenpanden 7.425",
          "Op basis van het inkomen bedraagt de drempel voor categorie 1 1.480",
          "Op basis van het inkomen bedraagt de drempel voor categorie 2 520",
          "Aandeel partner 40 %",
          "Belastingplichtige (60 %) 4.455",
          "Partner (40 %) 2.970",
          "Jan de Vries, klantnummer 1 Pagina 1 van 1"},
         {"Tuinmuur", "Van een andere klant", "Let op"}},
        {5,
         {"Totaal categorie 1 800", "Totaal categorie 3 1.500",
          "Aftrek uitgaven voor monumentenpanden -700", "Belastingplichtige (75 %) -525",
          "Partner (25 %) -175"},
         {"Let op"}},
        {6,
         {"Fiscale partner geen", "3 Herstel kap 1.000,50", "3 Spijkers 0,50",
          "Totaal categorie 2 1.001,00", "Zonder geldige categorie (telt niet mee in de aftrek)",
          "3 Nog in te delen 80,00", "Aftrek uitgaven voor monumentenpanden 1.001,00",
          "Aandeel partner 12,5 %", "Belastingplichtige (87,5 %) 875,88",
          "Partner (12,5 %) 125,12"},
         {"Categorie 1 -"}},
        {7,
         {"Totaal categorie 1 2.300", "Aftrek uitgaven voor monumentenpanden 2.300",
          "Op basis van het inkomen bedraagt de drempel voor categorie 1 890"},
         {}},
        {8,
         {"Fiscale partner geen", "Er zijn geen uitgaven voor monumentenpanden opgegeven.",
          "Aftrek uitgaven voor monumentenpanden 0", "Partner (0 %) 0"},
         {"Woning Omschrijving Bedrag"}},
    };
    // Every client is printed afresh; a failure shows the client, the row and, for a missing row,
    // the full text.
    for (const ClientCase& c : cases) {
        const std::string text = joined(printedPages(c.id));
        for (const std::string& row : c.rows)
            EXPECT_TRUE(pdftext::hasRow(text, row)) << "client " << c.id << ": " << row << "\n"
                                                    << text;
        for (const std::string& absent : c.absent)
            EXPECT_EQ(text.find(absent), std::string::npos) << "client " << c.id << ": " << absent;
    }

    // The stale and the missing totals are said in words, with what the stored sums give.
    const std::string stale = joined(printedPages(7));
    EXPECT_NE(stale.find("wijken af van de regels"), std::string::npos) << stale;
    // The sentence may wrap between "aftrek" and the amount, so each run of white space is
    // squeezed to one blank before the search.
    EXPECT_NE(std::regex_replace(stale, std::regex("\\s+"), " ").find("aftrek 2.000."),
              std::string::npos)
        << stale;
    EXPECT_NE(joined(printedPages(6)).find("nog geen totalen opgeslagen"), std::string::npos);
}

// Prints 140 numbered lines, 70 in category 1, 50 in category 2 and 20 in category 3, and follows
// their numbers across the pages. That shows whether a line is lost, repeated or moved, and
// whether each page repeats its headers.
TEST_F(ReportTest, ALongClientRunsOnWithHeadersRepeatedAndNumberedPages) {
    auto& fx = host();
    fx.addClient(3, "Pieter Smit", "N");
    fx.addTotals(3);
    long long sum1 = 0;
    const int count = 140;
    for (int i = 1; i <= count; ++i) {
        const int category = i <= 70 ? 1 : (i <= 120 ? 2 : 3);
        const int amount = 1000 + 7 * i;
        if (category == 1)
            sum1 += amount;
        fx.addLine(3, std::to_string(category), amount, "1", 1,
                   "Regel " + std::to_string(i) + " herstel");
    }

    const std::vector<std::string> pages = printedPages(3);
    ASSERT_GE(pages.size(), 3u);
    const std::string total = std::to_string(pages.size());
    // Number of the last line met, carried over from page to page; each next line must be exactly
    // one higher.
    int seen = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto rows = pdftext::rows(pages[p]);
        const std::string where = "page " + std::to_string(p + 1);
        EXPECT_TRUE(pdftext::hasRow(pages[p], "Pieter Smit, klantnummer 3 Pagina " +
                                                  std::to_string(p + 1) + " van " + total))
            << where << "\n"
            << pages[p];
        // Starts again on every page, so a header on an earlier page does not count for the lines
        // on this one.
        bool header = false;
        int firstOnPage = 0;
        for (const std::string& row : rows) {
            if (row == "Woning Omschrijving Bedrag")
                header = true;
            // Takes the line number and the amount from a row. Amounts run from 1.007 to 1.980, so
            // the pattern has to accept the thousands dot.
            static const std::regex line("1 Regel (\\d+) herstel ([0-9.]+)");
            std::smatch m;
            if (std::regex_match(row, m, line)) {
                EXPECT_TRUE(header) << where << ": a line above the column header: " << row;
                EXPECT_EQ(std::stoi(m[1]), seen + 1) << where << ": lines out of order or lost";
                seen = std::stoi(m[1]);
                if (firstOnPage == 0)
                    firstOnPage = seen;
            }
        }
        // A category that began on an earlier page says so under its repeated heading.
        const bool categoryGoesOn = firstOnPage > 1 && firstOnPage != 71 && firstOnPage != 121;
        EXPECT_EQ(pages[p].find("(vervolg)") != std::string::npos, categoryGoesOn) << where << "\n"
                                                                                   << pages[p];
    }
    // The steps of one above prove the order; this proves that the last line was reached too.
    EXPECT_EQ(seen, count);
    // The subtotal is the sum of the lines printed above it.
    std::string expected = std::to_string(sum1);
    // Puts the thousands dot three digits from the end. The 70 amounts add up to 70 * 1000 + 7 *
    // 2485 = 87395, printed as 87.395.
    expected.insert(expected.size() - 3, ".");
    EXPECT_TRUE(pdftext::hasRow(joined(pages), "Totaal categorie 1 " + expected));
}

// The "nope" folder is not created here, so the file cannot be opened. The writer must then return
// 0 pages and fill in the error text.
TEST_F(ReportTest, AFileThatCannotBeWrittenIsReported) {
    host().addClient(1, "Jan de Vries", "J");
    QString error;
    EXPECT_EQ(
        report::writeStatementPdf(load(1), QString::fromStdString(file("nope/x.pdf")), &error), 0);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
