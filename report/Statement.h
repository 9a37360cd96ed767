#pragma once

// The print report of one client ("Specificatie uitgaven voor monumentenpanden 2013"): what it
// shows, read from the stored data through the engine, and the figures derived from it.
//
// Every figure of the document comes from the lines it lists: the category totals are the sums
// of the lines printed under them, the deduction is derived from those totals, and the split
// between declarant and partner adds up to the deduction. The stored totals row is only
// compared: when it is missing or its sums differ from the lines, the document says so and
// prints the deduction that the stored sums give, next to its own.

#include "platform/db/Currency.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::db {
class Session;
}

namespace report {

using platform::db::Currency;

inline constexpr const char* StatementTitle = "Specificatie uitgaven voor monumentenpanden 2013";

// The four categories of an expense line ("1" to "4"): two of costs, two of subsidies.
inline constexpr int CategoryCount = 4;

// The category's name as the statement prints it, for 1 to 4.
const char* categoryName(int category);

// One of the declarant's expense lines, in the order in which they were entered.
struct StatementLine {
    std::optional<std::int64_t> dwelling; // WONING; empty when not filled in
    std::string description;              // OMSCHRIJVING
    Currency amount;                      // BEDRAG; empty reads 0
    std::string category; // CAT as stored; only kept for lines outside the four categories
};

struct Statement {
    std::int32_t clientId = 0;
    std::string name;           // CORRESP_NAAM
    bool fiscalPartner = false; // FISCAAL_PARTNER is "J", as the toolbar banner reads it
    std::string partnerName;    // P_NAAM

    // The declarant's lines (AANGEVER "1") by category, index 0 for CAT "1".
    std::array<std::vector<StatementLine>, CategoryCount> lines;
    // Lines whose CAT is empty or none of "1" to "4": listed, but in no sum, as in the totals
    // that the window computes.
    std::vector<StatementLine> uncategorised;

    Currency threshold1; // DR_MONUM_CAT1, shown as the window's memo shows it; subtracted nowhere
    Currency threshold2; // DR_MONUM_CAT2
    Currency partnerPercent; // AANDEELPARTNER of the declarant's share record; none reads 0

    // The four sums of the client's stored totals row (MONUM_CAT1, MONUM_CAT2, MONUM_SUBS_CAT1,
    // MONUM_SUBS_CAT2); empty when the client has no totals row.
    std::optional<std::array<Currency, CategoryCount>> storedTotals;

    // Derived by computeFigures().
    std::array<Currency, CategoryCount> totals{}; // the sums of the listed lines
    Currency deduction;                           // costs (1, 2) less subsidies (3, 4)
    Currency partnerPart;      // the deduction times the share, rounded to what the amounts show
    Currency declarantPart;    // the rest of the deduction, so the two always add up
    Currency declarantPercent; // 100 less the partner's share
    bool storedTotalsStale = false; // no stored totals row, or its sums are not the lines' sums
    Currency storedDeduction;       // what the stored sums give (0 without a row)
    // Digits after the decimal comma that every amount of the document shows: 0 (the window's
    // "#,0") unless a stored amount has cents, then 2, or 4 for smaller fractions, so that a
    // printed total is always the sum of the printed lines.
    int decimals = 0;

    bool hasLines() const;
};

// Derives the totals, the deduction, the split and the stale mark from what was read.
// ERangeError, saying in Dutch that the document cannot be made, when a sum leaves the range of
// an amount (checked arithmetic: nothing wraps).
void computeFigures(Statement& statement);

// Reads the statement of one client from the tables of an alias (by default the host's
// "VESK13") and derives its figures. Empty when the client table has no such client. Errors of
// the engine travel on; a stored number that is no amount is an ERangeError naming its line.
std::optional<Statement> loadStatement(std::int32_t clientId, platform::db::Session& session,
                                       const std::string& alias = "VESK13");

// An amount as the statement prints it: "." between thousands, "," before the decimals, a
// leading "-" when negative; rounded (halves away from zero) to the given decimals.
std::string amountText(Currency value, int decimals);
// A percentage without trailing zeros: "40", "12,5".
std::string percentText(Currency value);

} // namespace report
