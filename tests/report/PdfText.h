#pragma once

// Reading a PDF back the way a user's viewer would extract it: pdftotext of poppler-utils
// (scripts/install-deps installs it).

#include <string>
#include <vector>

namespace pdftext {

// The text of every page, in reading order with the layout kept (`pdftotext -layout`).
// std::runtime_error when pdftotext is missing or fails.
std::vector<std::string> pages(const std::string& pdf);

// The text of all pages, one after the other.
std::string text(const std::string& pdf);

// The lines of a text with every run of blanks made one blank and the ends trimmed, so a row of
// the document reads "Totaal categorie 1 6.125" whatever its column widths.
std::vector<std::string> rows(const std::string& text);

// Whether one of the rows is exactly this text.
bool hasRow(const std::string& text, const std::string& row);

} // namespace pdftext
