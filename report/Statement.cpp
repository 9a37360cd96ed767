/*
 * Builds the statement of one client from four tables and turns its amounts into text.
 * loadStatement positions the client table, reads the linked tables through it, sorts the lines by
 * category and finally calls computeFigures. That step relies on the lines, thresholds, partner
 * percentage and stored totals being filled in, and picks the number of decimals that also sets
 * the rounding of the split. amountText and percentText work on single values. Range errors from
 * the amounts are rethrown by cannotMake with a Dutch reason in front.
 */
#include "report/Statement.h"

#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace report {

using platform::db::DataSource;
using platform::db::Field;
using platform::db::FieldType;
using platform::db::Table;

namespace {

// With 4 - decimals as argument this is the number of currency units in the smallest amount shown:
// 100 for two decimals, 10000 for none.
constexpr std::int64_t powerOfTen(int digits) {
    std::int64_t p = 1;
    for (int i = 0; i < digits; ++i)
        p *= 10;
    return p;
}

// The digits after the decimal comma that an amount needs to be shown exactly: 0, 2 or 4.
int decimalsNeeded(Currency value) {
    // A unit is a ten-thousandth. 12,50 leaves 5000, a multiple of 100, so 2 digits do; 0,1250
    // leaves 1250 and needs 4. A negative remainder passes the same tests.
    const std::int64_t fraction = value.units() % Currency::Scale;
    if (fraction == 0)
        return 0;
    return fraction % 100 == 0 ? 2 : 4;
}

// The deduction the four sums give: costs of categories 1 and 2 less the subsidies of 3 and 4.
Currency deductionOf(const std::array<Currency, CategoryCount>& sums) {
    return sums[0] + sums[1] - sums[2] - sums[3];
}

// What cannot be shown as an amount stops the document with the reason first, in Dutch, and
// the engine's text after it.
[[noreturn]] void cannotMake(const std::string& reason, const platform::Exception& error) {
    throw platform::ERangeError("De specificatie kan niet worden opgemaakt: " + reason + "\n" +
                                error.message());
}

std::string groupedDigits(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right so that inserted dots do not shift the positions still to come: 1234567
    // gets a dot at 4, then at 1, giving 1.234.567. The position is signed because it drops below
    // zero for short numbers.
    for (auto pos = static_cast<std::ptrdiff_t>(digits.size()) - 3; pos > 0; pos -= 3)
        digits.insert(static_cast<std::size_t>(pos), 1, '.');
    return digits;
}

// An empty field counts as zero. A stored number that is no valid amount raises ERangeError, which
// loadStatement catches to name the culprit.
Currency currencyOf(const Field& field) {
    return field.isNull() ? Currency{} : field.asCurrency();
}

Field& money(Table& table, const char* name) {
    return table.addField(name, FieldType::Currency);
}

} // namespace

// A number outside 1 to 4 gives an empty string, not a null pointer.
const char* categoryName(int category) {
    switch (category) {
    case 1:
        return "Onderhoudskosten e.d. voor eigen woning (box I)";
    case 2:
        return "Onderhoudskosten e.d. voor monumentenpand in box III";
    case 3:
        return "Ontvangen subsidie monumentenpand box I";
    case 4:
        return "Ontvangen subsidie monumentenpand box III";
    default:
        return "";
    }
}

bool Statement::hasLines() const {
    return !uncategorised.empty() ||
           std::any_of(lines.begin(), lines.end(), [](const auto& l) { return !l.empty(); });
}

// Derives the figures from the loaded data and overwrites earlier results, so it can run again
// after a change. Uncategorised lines influence the number of decimals but enter no total.
void computeFigures(Statement& s) {
    s.decimals = 0;
    // The most demanding amount decides for the whole document: one line of 0,1250 puts every
    // amount at four decimals. Sums need no check of their own, since adding amounts creates no
    // further digits.
    auto need = [&s](Currency value) {
        s.decimals = std::max(s.decimals, decimalsNeeded(value));
    };
    for (const auto& lines : s.lines)
        for (const StatementLine& line : lines)
            need(line.amount);
    for (const StatementLine& line : s.uncategorised)
        need(line.amount);
    need(s.threshold1);
    need(s.threshold2);

    // Checked arithmetic: a total beyond the range of an amount is refused, never wrapped.
    try {
        for (std::size_t c = 0; c < CategoryCount; ++c) {
            Currency total;
            for (const StatementLine& line : s.lines[c])
                total += line.amount;
            s.totals[c] = total;
        }
        s.deduction = deductionOf(s.totals);

        // The partner's part is rounded to what the document shows, an exact half to the even
        // neighbour as the totals dataset rounds its split; the declarant has the rest, so the
        // two printed parts always add up to the printed deduction.
        const std::int64_t step = powerOfTen(4 - s.decimals);
        // Dividing by a hundred percent times the step yields the partner's part counted in shown
        // steps, so rounding happens once, at the last visible digit. With a deduction of 1.001,
        // 50 percent and no decimals, 500,5 steps become 500.
        const Currency stepsOfHundred =
            Currency::fromUnits(Currency::fromWhole(100).units() * step);
        const Currency partnerSteps =
            Currency::mulDivHalfEven(s.deduction, s.partnerPercent, stepsOfHundred);
        // Turns the steps back into units, a whole multiplication without further rounding. In the
        // example the partner gets 500 and the declarant 501.
        s.partnerPart = Currency::mulDivHalfEven(partnerSteps, Currency::fromUnits(step),
                                                 Currency::fromUnits(1));
        s.declarantPart = s.deduction - s.partnerPart;
        s.declarantPercent = Currency::fromWhole(100) - s.partnerPercent;
    } catch (const platform::ERangeError& error) {
        cannotMake("de bedragen zijn samen te groot.", error);
    }

    // Missing stored totals count as stale too; otherwise a difference in any of the four sums is
    // enough.
    s.storedTotalsStale = !s.storedTotals || *s.storedTotals != s.totals;
    s.storedDeduction = Currency{};
    if (s.storedTotals) {
        // Caught separately from the computed sums, so the message can say that the stored totals
        // are at fault.
        try {
            s.storedDeduction = deductionOf(*s.storedTotals);
        } catch (const platform::ERangeError& error) {
            cannotMake("de opgeslagen totalen zijn samen te groot.", error);
        }
    }
}

// Returns no value when the client does not exist, and throws ERangeError with a Dutch message
// when a number cannot be an amount.
std::optional<Statement> loadStatement(std::int32_t clientId, platform::db::Session& session,
                                       const std::string& alias) {
    // Tables of their own, read-only, linked to the client as the window links its tables: every
    // step is a look-up on the client's key, whatever the size of the tables.
    Table clients("Rpt_Belastingplichtige", &session);
    // The field references follow the current record of their table, so they are read after the
    // table has been positioned.
    Field& clientName = clients.addField("CORRESP_NAAM", FieldType::String, 30);
    Field& partnerName = clients.addField("P_NAAM", FieldType::String, 30);
    Field& fiscalPartner = clients.addField("FISCAAL_PARTNER", FieldType::String, 1);
    clients.addField("ID", FieldType::AutoInc);
    clients.setTableName("Belplichtige.db");
    DataSource clientSource("Rpt_DtSrc_Belastingplichtige", &clients);

    Table lines("Rpt_Pga_Monumenten", &session);
    lines.addField("ID", FieldType::Integer);
    Field& category = lines.addField("CAT", FieldType::String, 1);
    Field& dwelling = lines.addField("WONING", FieldType::Integer);
    Field& description = lines.addField("OMSCHRIJVING", FieldType::String, 70);
    Field& amount = money(lines, "BEDRAG");
    lines.addField("AANGEVER", FieldType::String, 1);
    lines.setTableName("Pga_Monumenten");

    Table share("Rpt_Pga_MonumentenAlg", &session);
    share.addField("ID", FieldType::Integer);
    Field& percent = money(share, "AANDEELPARTNER");
    share.addField("AANGEVER", FieldType::String, 1);
    share.setTableName("Pga_MonumentenAlg");

    Table totals("Rpt_Totalen", &session);
    totals.addField("ID", FieldType::Integer);
    // The order must match the categories: two costs, then two subsidies. computeFigures compares
    // these with its own totals by position, and deductionOf subtracts the last two.
    Field* const sums[CategoryCount] = {&money(totals, "MONUM_CAT1"), &money(totals, "MONUM_CAT2"),
                                        &money(totals, "MONUM_SUBS_CAT1"),
                                        &money(totals, "MONUM_SUBS_CAT2")};
    Field& threshold1 = money(totals, "DR_MONUM_CAT1");
    Field& threshold2 = money(totals, "DR_MONUM_CAT2");
    totals.setTableName("Tot_Pga");

    for (Table* table : {&clients, &lines, &share, &totals}) {
        table->setDatabaseName(alias);
        table->setReadOnly(true);
    }

    // The client must be found first, because the linked tables take their key from its current
    // record. An unknown client ends here, before the other tables are opened.
    clients.open();
    if (!clients.findKey({platform::db::Value{std::int64_t{clientId}}}))
        return std::nullopt;

    const std::pair<Table*, const char*> links[] = {
        {&lines, "Index_Pga_Monumenten"},
        {&share, "Index_Pga_MonumentenAlg"},
        {&totals, "Index_Totalen"},
    };
    for (const auto& [table, indexName] : links) {
        table->setIndexName(indexName);
        table->setMasterSource(&clientSource);
        table->setMasterFields("ID");
    }
    // Restricts lines and share to the records with Aangever 1. The totals table declares no such
    // field and stays unfiltered.
    for (Table* declarantOnly : {&lines, &share}) {
        declarantOnly->setFilter("Aangever = 1");
        declarantOnly->setFiltered(true);
    }
    // Opened last, once index, link and filter are in place.
    for (const auto& link : links)
        link.first->open();

    Statement s;
    s.clientId = clientId;
    s.name = clientName.asString();
    s.partnerName = partnerName.asString();
    // Only exactly "J" counts as having a fiscal partner; any other content means no.
    s.fiscalPartner = fiscalPartner.asString() == "J";

    for (lines.first(); !lines.eof(); lines.next()) {
        StatementLine line;
        if (!dwelling.isNull())
            line.dwelling = dwelling.asInteger();
        // Read before the amount, so that the message below can name the line it concerns.
        line.description = description.asString();
        try {
            line.amount = currencyOf(amount);
        } catch (const platform::ERangeError& error) {
            cannotMake("het bedrag van de regel \"" + line.description + "\" is te groot.", error);
        }
        const std::string cat = category.asString();
        // The length test comes first, so an empty category is not indexed. "3" goes to index 2;
        // "5", "12" or an empty text goes to the uncategorised lines with the original text kept.
        if (cat.size() == 1 && cat[0] >= '1' && cat[0] <= '4') {
            s.lines[static_cast<std::size_t>(cat[0] - '1')].push_back(std::move(line));
        } else {
            line.category = cat;
            s.uncategorised.push_back(std::move(line));
        }
    }
    try {
        // Without a share record the percentage keeps its default. Without a totals record
        // storedTotals stays empty, which computeFigures reports as stale, and the thresholds keep
        // their defaults.
        if (!share.isEmpty())
            s.partnerPercent = currencyOf(percent);
        if (!totals.isEmpty()) {
            std::array<Currency, CategoryCount> stored{};
            for (int c = 0; c < CategoryCount; ++c)
                stored[static_cast<std::size_t>(c)] = currencyOf(*sums[c]);
            s.storedTotals = stored;
            s.threshold1 = currencyOf(threshold1);
            s.threshold2 = currencyOf(threshold2);
        }
    } catch (const platform::ERangeError& error) {
        cannotMake("het aandeel, de totalen of de drempels van deze klant bevatten een getal dat "
                   "geen bedrag kan zijn.",
                   error);
    }
    // Runs last, since it needs everything read above.
    computeFigures(s);
    return s;
}

// Takes 0 to 4 decimals. For 1234,5678 at two decimals, 12345678 units divided by 100 give 123456
// with 78 left; that rounds up to 123457 and prints as 1.234,57.
std::string amountText(Currency value, int decimals) {
    const std::int64_t step = powerOfTen(4 - decimals);
    std::int64_t units = value.units();
    // Round to the shown digits, an exact half away from zero, as the window's "#,0" does.
    std::int64_t rounded = units / step;
    // Division truncates towards zero and the remainder has the sign of the amount, hence the
    // absolute value here and the step away from zero below. At four decimals the remainder is 0
    // and nothing changes.
    const std::int64_t rest = units % step;
    if (std::llabs(rest) * 2 >= step)
        rounded += units < 0 ? -1 : 1;
    // Taken from the rounded number, so -0,004 at two decimals prints as 0,00 without a minus
    // sign.
    const bool negative = rounded < 0;
    // Negated as unsigned, because the most negative 64-bit value has no positive counterpart.
    const std::uint64_t magnitude = negative
                                        ? std::uint64_t{0} - static_cast<std::uint64_t>(rounded)
                                        : static_cast<std::uint64_t>(rounded);
    const std::uint64_t scale = static_cast<std::uint64_t>(powerOfTen(decimals));
    std::string text = (negative ? "-" : "") + groupedDigits(magnitude / scale);
    if (decimals > 0) {
        std::string fraction = std::to_string(magnitude % scale);
        // Restores leading zeros: a fraction of 5 at two decimals becomes 05.
        fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
        text += "," + fraction;
    }
    return text;
}

// Formats with four decimals and strips the trailing zeros: 33,3300 becomes 33,33. The comma stops
// the stripping before the whole part, so 100,0000 becomes "100," and then 100.
std::string percentText(Currency value) {
    std::string text = amountText(value, 4);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == ',')
        text.pop_back();
    return text;
}

} // namespace report
