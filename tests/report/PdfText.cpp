/*
 * Gets the text of a PDF by running the external pdftotext program and reading back the file it
 * writes beside the PDF, so that folder must be writable. The page texts can be joined into one,
 * and a text can be cut into rows with single blanks, which is the form the row lookup compares
 * against.
 */
#include "PdfText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace pdftext {

std::vector<std::string> pages(const std::string& pdf) {
    const std::string out = pdf + ".txt";
    std::string program = "pdftotext";
    std::string layout = "-layout";
    std::string in = pdf;
    std::string target = out;
    // posix_spawnp takes pointers to mutable characters, hence the local string copies; the null
    // pointer ends the list.
    char* argv[] = {program.data(), layout.data(), in.data(), target.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start pdftotext (scripts/install-deps installs "
                                 "poppler-utils)");
    int status = 0;
    // Reading before the program has ended could find the output missing or half written.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("pdftotext could not read " + pdf);
    std::ifstream file(out, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::filesystem::remove(out);

    // pdftotext ends every page with a form feed.
    std::vector<std::string> result;
    std::string::size_type start = 0;
    // "a\fb\f" gives "a" and "b"; text after the last form feed belongs to no page and is dropped.
    for (auto end = text.find('\f'); end != std::string::npos; end = text.find('\f', start)) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string text(const std::string& pdf) {
    std::string all;
    for (const std::string& page : pages(pdf))
        all += page;
    return all;
}

std::vector<std::string> rows(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string row;
        for (char c : line) {
            // Skips leading blanks and repeats, so "  a   b " becomes "a b " and loses its last
            // blank below.
            if (c == ' ' && (row.empty() || row.back() == ' '))
                continue;
            row += c;
        }
        if (!row.empty() && row.back() == ' ')
            row.pop_back();
        if (!row.empty())
            result.push_back(row);
    }
    return result;
}

// The row must itself be written with single blanks, or it cannot match.
bool hasRow(const std::string& text, const std::string& row) {
    const auto all = rows(text);
    return std::find(all.begin(), all.end(), row) != all.end();
}

} // namespace pdftext
