#include "report/Pagination.h"

namespace report {

const std::vector<StatementLine>& sectionLines(const Statement& statement, int section) {
    if (section == UncategorisedSection)
        return statement.uncategorised;
    return statement.lines.at(static_cast<std::size_t>(section));
}

namespace {

class Paginator {
public:
    explicit Paginator(const LayoutMetrics& m)
        : m_(m)
        , room_(m.firstPageBody) {
        pages_.emplace_back();
    }

    // Whether a block of this height fits below what the page holds. An empty page takes
    // anything: a block higher than a page goes on one of its own rather than nowhere.
    bool fits(double height) const { return pages_.back().empty() || height <= room_ + 1e-9; }

    void newPage() {
        pages_.emplace_back();
        room_ = m_.laterPageBody;
    }

    void place(LayoutRow row) {
        room_ -= row.height;
        pages_.back().push_back(row);
    }

    void placeSection(const Statement& s, int section) {
        const auto& lines = sectionLines(s, section);
        if (lines.empty())
            return;
        const bool subtotal = section != UncategorisedSection;
        auto lineBlock = [&](std::size_t i) {
            // The subtotal goes with the last line.
            return m_.lineHeight(lines[i]) + (subtotal && i + 1 == lines.size() ? m_.subtotal : 0);
        };
        if (!fits(m_.heading + m_.columnHeader + lineBlock(0)))
            newPage();
        placeHeader(section, false);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!fits(lineBlock(i))) {
                newPage();
                placeHeader(section, true);
            }
            place({RowKind::Line, section, static_cast<int>(i), false, m_.lineHeight(lines[i])});
        }
        if (subtotal)
            place({RowKind::Subtotal, section, -1, false, m_.subtotal});
        // Space between sections; at the foot of a page the page end is space enough.
        if (m_.gap <= room_)
            place({RowKind::Gap, -1, -1, false, m_.gap});
    }

    void placeSummary() {
        if (!fits(m_.summary))
            newPage();
        place({RowKind::Summary, -1, -1, false, m_.summary});
    }

    void placeNoLines() {
        place({RowKind::NoLines, -1, -1, false, m_.noLines});
        place({RowKind::Gap, -1, -1, false, m_.gap});
    }

    std::vector<LayoutPage> take() { return std::move(pages_); }

private:
    void placeHeader(int section, bool continued) {
        place({RowKind::Heading, section, -1, continued, m_.heading});
        place({RowKind::ColumnHeader, section, -1, false, m_.columnHeader});
    }

    const LayoutMetrics& m_;
    double room_;
    std::vector<LayoutPage> pages_;
};

} // namespace

std::vector<LayoutPage> paginate(const Statement& statement, const LayoutMetrics& metrics) {
    Paginator p(metrics);
    if (!statement.hasLines())
        p.placeNoLines();
    for (int section = 0; section <= UncategorisedSection; ++section)
        p.placeSection(statement, section);
    p.placeSummary();
    return p.take();
}

} // namespace report
