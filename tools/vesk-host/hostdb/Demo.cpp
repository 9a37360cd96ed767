/*
 * Fills the host tables with clients to show or test on: loadDemo with a small fixed set, generate
 * with as many made-up ones as asked. loadDemo builds one JSON object keyed by table and passes it
 * to load, which checks it and stores it in one transaction. generate runs its own prepared
 * inserts within one transaction, a client at a time, and adds up the client's lines as they are
 * written so that the totals rows agree with them. All its numbers are drawn from one generator,
 * so adding or moving a draw changes what follows for a given seed.
 */
#include "HostDb.h"

#include <array>
#include <cmath>
#include <sqlite3.h>

namespace hostdb {

namespace {

using json::Value;

Value row(Value::initializer_list_t members) {
    return Value::object(members);
}

} // namespace

// The demo set; docs/harness.md says what each client shows. Totals and final totals are what
// the module would have left after its last run: the sums of the declarant's lines, and the
// deduction (costs less subsidies) in both final-totals rows.
void loadDemo(Database& db) {
    // FISCAAL_PARTNER comes in four forms here: "J", "N", lower-case "j" and empty. The empty text
    // is stored as null, because Statement::bind writes empty texts that way.
    Value clients = Value::array({
        row({{"ID", 1},
             {"CORRESP_NAAM", "Jan de Vries"},
             {"P_NAAM", "Anna de Vries-Bakker"},
             {"FISCAAL_PARTNER", "J"},
             {"GEBOORTEDATUM", "12-04-1961"}}),
        row({{"ID", 2},
             {"CORRESP_NAAM", "Petra Jansen"},
             {"FISCAAL_PARTNER", "N"},
             {"GEBOORTEDATUM", "03-11-1978"}}),
        row({{"ID", 3},
             {"CORRESP_NAAM", "Kees van den Berg"},
             {"FISCAAL_PARTNER", ""},
             {"GEBOORTEDATUM", "21-07-1955"}}),
        row({{"ID", 4},
             {"CORRESP_NAAM", "Marieke Visser"},
             {"P_NAAM", "Bram Visser"},
             {"FISCAAL_PARTNER", "j"},
             {"GEBOORTEDATUM", "30-01-1969"}}),
        row({{"ID", 5},
             {"CORRESP_NAAM", "Sanne Bakker"},
             {"P_NAAM", "Joost Mulder"},
             {"FISCAAL_PARTNER", "J"},
             {"GEBOORTEDATUM", "08-09-1983"}}),
    });
    // No NR is given, so load numbers the lines itself: in an empty table the 14 lines get 1 to 14
    // in the order written here.
    auto line = [](int id, const char* declarant, const char* cat, int dwelling,
                   const char* description, double amount) {
        return row({{"ID", id},
                    {"AANGEVER", declarant},
                    {"CAT", cat},
                    {"WONING", dwelling},
                    {"OMSCHRIJVING", description},
                    {"BEDRAG", amount}});
    };
    // Client 2 has no lines at all, client 4 has a negative amount, and the subsidies of client 5
    // exceed the declarant's costs.
    Value lines = Value::array({
        line(1, "1", "1", 1, "Herstel rieten dak", 4250),
        line(1, "1", "1", 1, "Schilderwerk kozijnen", 1875),
        line(1, "1", "2", 2, "Voegwerk gevel pakhuis", 3100),
        line(1, "1", "3", 1, "Subsidie Rijksdienst dakherstel", 1200),
        line(1, "1", "4", 2, "Provinciale subsidie gevel", 600),
        line(1, "2", "1", 1, "Tuinmuur (partner)", 950),
        line(1, "2", "2", 2, "Dakgoot pakhuis (partner)", 400),
        line(3, "1", "1", 1, "Restauratie trapgevel", 2300),
        line(3, "1", "3", 1, "Subsidie trapgevel", 300),
        line(4, "1", "2", 1, "Onderhoud molen", 1500),
        line(4, "1", "1", 1, "Correctie eerdere opgave", -250),
        line(5, "1", "1", 1, "Houtrot raampartij", 800),
        line(5, "1", "3", 1, "Subsidie restauratie", 1500),
        line(5, "2", "1", 1, "Glas-in-lood (partner)", 700),
    });
    // The table's key is ID with AANGEVER, so client 1 may have a row for each declarant; the two
    // percentages add up to 100.
    Value shares = Value::array({
        row({{"ID", 1}, {"AANDEELPARTNER", 40.0}, {"AANGEVER", "1"}}),
        row({{"ID", 1}, {"AANDEELPARTNER", 60.0}, {"AANGEVER", "2"}}),
        row({{"ID", 5}, {"AANDEELPARTNER", 25.0}, {"AANGEVER", "1"}}),
    });
    // Only lines with AANGEVER "1" count: for client 1, category 1 is 4250 + 1875 = 6125, without
    // the partner's 950. DR_TOTAAL is the sum of the two DR fields, 1480 + 520 = 2000. Clients 3
    // and 4 have no row here.
    Value totals = Value::array({
        row({{"ID", 1},
             {"MONUM_CAT1", 6125.0},
             {"MONUM_CAT2", 3100.0},
             {"MONUMENTEN_AANDEELPAR", 40.0},
             {"MONUM_SUBS_CAT1", 1200.0},
             {"MONUM_SUBS_CAT2", 600.0},
             {"DR_MONUM_CAT1", 1480.0},
             {"DR_MONUM_CAT2", 520.0},
             {"DR_TOTAAL", 2000.0}}),
        row({{"ID", 2}, {"DR_MONUM_CAT1", 890.0}, {"DR_MONUM_CAT2", 0.0}, {"DR_TOTAAL", 890.0}}),
        row({{"ID", 5},
             {"MONUM_CAT1", 800.0},
             {"MONUMENTEN_AANDEELPAR", 25.0},
             {"MONUM_SUBS_CAT1", 1500.0},
             {"DR_MONUM_CAT1", 2150.0},
             {"DR_MONUM_CAT2", 310.0},
             {"DR_TOTAAL", 2460.0}}),
    });
    // Costs less subsidies: 6125 + 3100 - 1200 - 600 = 7425 for client 1, and 800 - 1500 = -700
    // for client 5. The figures are written out by hand, so a changed line above has to be carried
    // through here too.
    Value finalTotals = Value::array({
        row({{"ID", 1}, {"PGA_MONUMENTEN", 7425.0}, {"PGA_ZIEKTEKOSTEN", 310.0}}),
        row({{"ID", 2}, {"PGA_ZIEKTEKOSTEN", 1250.0}}),
        row({{"ID", 3}}),
        row({{"ID", 5}, {"PGA_MONUMENTEN", -700.0}}),
    });
    // PGA_MONUMENTEN repeats the amounts of the other final-totals table; the remaining fields may
    // differ.
    Value partnerTotals = Value::array({
        row({{"ID", 1}, {"PGA_MONUMENTEN", 7425.0}, {"PGA_ZIEKTEKOSTEN", 0.0}}),
        row({{"ID", 2}}),
        row({{"ID", 3}}),
        row({{"ID", 5}, {"PGA_MONUMENTEN", -700.0}}),
    });
    // Client 4 is absent from this table as well, while client 2 has a row with a zero value, so
    // both situations occur in the set.
    Value dwellings = Value::array({
        row({{"ID", 1}, {"WOZ_CAT2", 485000.0}}),
        row({{"ID", 2}, {"WOZ_CAT2", 0.0}}),
        row({{"ID", 3}, {"WOZ_CAT2", 260000.0}}),
        row({{"ID", 5}, {"WOZ_CAT2", 390000.0}}),
    });
    Value box3 = Value::array({
        row({{"ID", 1}, {"BEZITBEGIN_CAT3", 312000.0}}),
        row({{"ID", 3}, {"BEZITBEGIN_CAT3", 0.0}}),
        row({{"ID", 5}, {"BEZITBEGIN_CAT3", 0.0}}),
    });
    // The keys are the names by which the desktop knows the tables; load ignores their case and
    // whatever follows the last dot.
    Value all = Value::object();
    all["Belplichtige.db"] = std::move(clients);
    all["Pga_Monumenten"] = std::move(lines);
    all["Pga_MonumentenAlg"] = std::move(shares);
    all["Tot_Pga"] = std::move(totals);
    all["B_Totalen.DB"] = std::move(finalTotals);
    all["P_Totalen.DB"] = std::move(partnerTotals);
    all["TotWoning.DB"] = std::move(dwellings);
    all["B3Totaal.DB"] = std::move(box3);
    // load checks the whole set before it writes a row. The client IDs are fixed, so a database
    // that already holds one of them makes the insert fail and nothing of the set is kept.
    load(db, all);
}

// ---------------------------------------------------------------------------------------------

namespace {

// SplitMix64: small, fast and the same on every platform (the standard distributions are not).
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed) {}
    std::uint64_t next() {
        // The state moves by a fixed step and the mixing works on a copy, so one output does not
        // disturb the sequence. The sum and the products are meant to overflow: unsigned
        // arithmetic wraps by definition.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A whole number in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high) {
        // Both ends belong to the range, hence the + 1: between(1, 3) has a span of 3, the
        // remainder is 0 to 2 and the result 1 to 3. The high end must not lie below the low one,
        // since a span of zero would divide by zero.
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int64_t>(next() % span);
    }
    // With 50 the numbers 1 to 50 give true and 51 to 100 false; 0 is never true and 100 always
    // is. It uses up one draw whatever the answer.
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    std::uint64_t state_;
};

// pick takes its range from the array's length, so adding a name to any of these lists changes
// which names a given seed produces.
constexpr std::array firstNames = {"Jan",   "Petra",  "Kees",  "Marieke", "Sanne", "Willem",
                                   "Anouk", "Bram",   "Femke", "Joost",   "Lieke", "Maarten",
                                   "Noor",  "Pieter", "Roos",  "Sjoerd",  "Tess",  "Wouter"};
constexpr std::array lastNames = {"de Vries", "Jansen", "van den Berg", "Visser",      "Bakker",
                                  "Smit",     "Mulder", "de Boer",      "Dijkstra",    "Bos",
                                  "Hendriks", "Vos",    "Peters",       "van Leeuwen", "Kok"};
constexpr std::array works = {"Herstel dak",      "Schilderwerk",     "Voegwerk gevel",
                              "Houtrot kozijnen", "Restauratie goot", "Onderhoud fundering",
                              "Glas-in-lood",     "Rieten kap",       "Trapgevel",
                              "Subsidie herstel"};

// The array must not be empty. std::ssize is signed, so taking one off the length gives the last
// index without unsigned arithmetic.
template <typename Array>
const char* pick(Random& random, const Array& names) {
    return names[static_cast<std::size_t>(random.between(0, std::ssize(names) - 1))];
}

// Keeps "no lines in this category" apart from a sum of zero: the first is stored as null, the
// second as 0.
void bindMoneyOrNull(Statement& s, int index, double value, bool present) {
    if (present)
        s.bind(index, value);
    else
        s.bindNull(index);
}

} // namespace

void generate(Database& db, const GenerateOptions& options) {
    // Zero is allowed for both: no clients leaves the tables as they were, and no lines gives
    // clients whose sums are all null.
    if (options.clients < 0 || options.lines < 0)
        throw Error("the numbers of clients and lines cannot be negative");
    Random random(options.seed);
    // A negative cache_size counts in KiB, so SQLite gets a 64 MiB page cache for the bulk insert.
    // The setting means nothing to a server and is left out there.
    if (!db.onServer())
        db.exec("PRAGMA cache_size=-65536");
    // Declared before the statements, so when an exception unwinds this function the statements
    // are released first and the rollback comes last.
    Transaction tx(db);
    // Each statement is prepared once and reset for every row, which spares parsing the SQL again.
    // Client IDs are given from 1 up, so the tables must not hold those clients already.
    Statement client(db, "INSERT INTO Belplichtige (ID, CORRESP_NAAM, P_NAAM, FISCAAL_PARTNER, "
                         "GEBOORTEDATUM) VALUES (?1, ?2, ?3, ?4, ?5)");
    Statement line(db, "INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, "
                       "BEDRAG) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    Statement share(db, "INSERT INTO Pga_MonumentenAlg (ID, AANDEELPARTNER, AANGEVER) "
                        "VALUES (?1, ?2, '1')");
    Statement totals(db, "INSERT INTO Tot_Pga (ID, MONUM_CAT1, MONUM_CAT2, MONUMENTEN_AANDEELPAR, "
                         "MONUM_SUBS_CAT1, MONUM_SUBS_CAT2, DR_MONUM_CAT1, DR_MONUM_CAT2, "
                         "DR_TOTAAL) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    // ?1 stands twice, so one bound value fills both NR and ID; the statement has two parameters,
    // not three.
    Statement bFinal(db, "INSERT INTO B_Totalen (NR, ID, PGA_MONUMENTEN) VALUES (?1, ?1, ?2)");
    Statement pFinal(db, "INSERT INTO P_Totalen (NR, ID, PGA_MONUMENTEN) VALUES (?1, ?1, ?2)");
    Statement dwelling(db, "INSERT INTO TotWoning (ID, WOZ_CAT2) VALUES (?1, ?2)");
    Statement box3(db, "INSERT INTO B3Totaal (ID, BEZITBEGIN_CAT3) VALUES (?1, ?2)");

    // Runs on across clients, because NR is the key of the whole table and not of one client's
    // lines.
    std::int64_t nr = 0;
    std::string description;
    for (std::int64_t id = 1; id <= options.clients; ++id) {
        const bool partner = random.chance(50);
        const std::string first = pick(random, firstNames);
        const std::string last = pick(random, lastNames);
        client.reset();
        client.bind(1, id);
        client.bind(2, std::string_view(first + " " + last));
        // A partner gets a first name of their own and the client's last name. Without one the
        // text is empty, which bind stores as null.
        const std::string partnerName =
            partner ? std::string(pick(random, firstNames)) + " " + last : std::string();
        client.bind(3, std::string_view(partnerName));
        client.bind(4, std::string_view(partner ? "J" : "N"));
        // Days run from 10 to 28 and months from 1 to 9 behind a fixed zero, so the text has the
        // full ten characters of the field, as in "17-04-1962", and is a real date in any month.
        const std::string born = std::to_string(random.between(10, 28)) + "-0" +
                                 std::to_string(random.between(1, 9)) + "-" +
                                 std::to_string(random.between(1930, 1995));
        client.bind(5, std::string_view(born));
        client.step();

        // Slots 0 to 3 stand for categories "1" to "4": the first two are costs, the last two
        // subsidies.
        std::array<double, 4> sums{};
        std::array<bool, 4> present{};
        for (int i = 0; i < options.lines; ++i) {
            const bool declarant = random.chance(90);
            const auto cat = static_cast<std::size_t>(random.between(0, 3));
            // Costs run from 50 to 12000 and subsidies from 25 to 3000, in whole units, so the
            // sums below are exact in a double.
            const double amount =
                static_cast<double>(cat < 2 ? random.between(50, 12000) : random.between(25, 3000));
            description = std::string(pick(random, works)) + " " + std::to_string(i + 1);
            line.reset();
            line.bind(1, ++nr);
            line.bind(2, id);
            line.bind(3, std::string_view(declarant ? "1" : "2"));
            // Slot 2 becomes the character '3'. The view is given its length of 1, and bind copies
            // the text, so the local buffer may go out of scope.
            const char catText[2] = {static_cast<char>('1' + cat), '\0'};
            line.bind(4, std::string_view(catText, 1));
            line.bind(5, random.between(1, 3));
            line.bind(6, std::string_view(description));
            line.bind(7, amount);
            line.step();
            // The partner's lines are stored but left out of the sums, which is the same rule the
            // demo set follows.
            if (declarant) {
                sums[cat] += amount;
                present[cat] = true;
            }
        }

        // With a partner the share is a multiple of ten from 0 to 100; without one it is 0 and no
        // number is drawn.
        const double percent = partner ? static_cast<double>(random.between(0, 10) * 10) : 0.0;
        share.reset();
        share.bind(1, id);
        share.bind(2, percent);
        share.step();

        totals.reset();
        totals.bind(1, id);
        bindMoneyOrNull(totals, 2, sums[0], present[0]);
        bindMoneyOrNull(totals, 3, sums[1], present[1]);
        totals.bind(4, percent);
        bindMoneyOrNull(totals, 5, sums[2], present[2]);
        bindMoneyOrNull(totals, 6, sums[3], present[3]);
        const auto dr1 = static_cast<double>(random.between(0, 4000));
        const auto dr2 = static_cast<double>(random.between(0, 4000));
        totals.bind(7, dr1);
        totals.bind(8, dr2);
        // The third amount is the sum of the other two, so the row is consistent in itself.
        totals.bind(9, dr1 + dr2);
        totals.step();

        // Categories without lines count as 0 here, even where their own total is stored as null.
        // Costs of 5000 with subsidies of 1200 give 3800, and the result may be negative.
        const double deduction = sums[0] + sums[1] - sums[2] - sums[3];
        // Both final-totals tables get the same deduction and have the same two parameters, so one
        // loop serves them.
        for (Statement* final : {&bFinal, &pFinal}) {
            final->reset();
            final->bind(1, id);
            final->bind(2, deduction);
            final->step();
        }
        dwelling.reset();
        dwelling.bind(1, id);
        dwelling.bind(2, static_cast<double>(random.between(150, 900) * 1000));
        dwelling.step();
        box3.reset();
        box3.bind(1, id);
        // About 60 clients in 100 get an amount from 50,000 to 700,000; the others get a stored 0,
        // not a null.
        box3.bind(2, random.chance(60) ? static_cast<double>(random.between(50, 700) * 1000) : 0.0);
        box3.step();
    }
    // Nothing is kept before this point: an exception earlier on leaves tx uncommitted and its
    // destructor rolls everything back.
    tx.commit();
}

} // namespace hostdb
