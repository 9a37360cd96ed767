#pragma once

// How the statement's rows fall onto pages. Kept apart from the painting so the rules can be
// checked with plain numbers: a category's heading and column header never stand alone at the
// foot of a page, a category that runs on to the next page repeats them there (marked as
// continued), its subtotal stays with its last line, and the calculation block is never split.

#include "report/Statement.h"

#include <functional>
#include <vector>

namespace report {

// Sections 0 to 3 are the categories 1 to 4; the lines without a valid category come last.
inline constexpr int UncategorisedSection = CategoryCount;

enum class RowKind {
    Heading,      // the section's title ("Categorie 1 - ...")
    ColumnHeader, // Woning, Omschrijving, Bedrag
    Line,         // one expense line
    Subtotal,     // the category's total
    NoLines,      // the text shown for a client without lines
    Gap,          // space between sections
    Summary,      // the calculation: totals, deduction, thresholds, split
};

struct LayoutRow {
    RowKind kind;
    int section = -1;       // for Heading, ColumnHeader, Line and Subtotal
    int line = -1;          // for Line: index into the section's lines
    bool continued = false; // for Heading: the section began on an earlier page
    double height = 0;
};

using LayoutPage = std::vector<LayoutRow>;

// Heights in any one unit. The first page has less room for rows: the client's details stand
// above them.
struct LayoutMetrics {
    double firstPageBody = 0;
    double laterPageBody = 0;
    double heading = 0;
    double columnHeader = 0;
    double subtotal = 0;
    double noLines = 0;
    double gap = 0;
    double summary = 0;
    std::function<double(const StatementLine&)> lineHeight;
};

const std::vector<StatementLine>& sectionLines(const Statement& statement, int section);

std::vector<LayoutPage> paginate(const Statement& statement, const LayoutMetrics& metrics);

} // namespace report
