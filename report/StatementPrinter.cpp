/*
 * Paints a client's statement page by page with Qt and can save the result as a PDF. The text and
 * figures of the calculation block are first turned into rows; a sheet object then measures those
 * rows and the expense lines in the device's own pixels and hands the heights to the pagination.
 * The pages that come back are lists of rows with a section, a line index and a height, and the
 * sheet draws them from the top down by adding up those heights. Measuring and drawing therefore
 * depend on the same paddings and text widths: a change to one needs the same change in the other.
 * The page layout and resolution must be set on the device before painting begins, because the
 * sheet reads the size once.
 */
#include "report/StatementPrinter.h"

#include "report/Pagination.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <vector>

namespace report {

namespace {

// Reads the bytes as UTF-8, which is what fromStdString expects.
QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Uses the statement's common number of decimals, so all amounts line up: with decimals at 2, an
// amount of 1234.5 prints as "1.234,50".
QString amount(const Statement& s, Currency value) {
    return text(amountText(value, s.decimals));
}

QString percent(Currency value) {
    return text(percentText(value)) + QStringLiteral(" %");
}

QFont statementFont(double points, bool bold) {
    QFont font;
    // Arial where the system has it (Windows), else the faces a Linux desktop has for it.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    // No ligatures: the "fi" of "Specificatie" stays two letters for whoever copies or searches
    // the text of the PDF.
    font.setStyleHint(QFont::SansSerif, QFont::PreferNoShaping);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// One row of the calculation block.
struct SummaryRow {
    // Item and Total rows use the value column; the other kinds draw their label alone or, for
    // Space, nothing.
    enum Kind { Heading, Item, Total, Note, Warning, Space } kind;
    QString label;
    QString value;
};

// Builds the block in print order: calculation, thresholds, split and, when needed, a warning.
// Category totals print as they were summed, so subsidies carry no minus sign and "Af: " marks
// them as subtracted. With totals of 1000, 500, 200 and 100 the Total row reads 1200.
std::vector<SummaryRow> summaryRows(const Statement& s) {
    std::vector<SummaryRow> rows;
    rows.push_back({SummaryRow::Heading, QStringLiteral("Berekening van de aftrek"), {}});
    for (int c = 1; c <= CategoryCount; ++c) {
        // Categories 3 and 4 are the subsidies. Their name follows "Af: " in the middle of a
        // phrase, so its first letter becomes lower case.
        const QString prefix = c >= 3 ? QStringLiteral("Af: ") : QString();
        QString name = text(categoryName(c));
        if (c >= 3)
            name[0] = name[0].toLower();
        rows.push_back({SummaryRow::Item, prefix + name + QStringLiteral(", categorie %1").arg(c),
                        amount(s, s.totals[static_cast<std::size_t>(c - 1)])});
    }
    rows.push_back({SummaryRow::Total, QStringLiteral("Aftrek uitgaven voor monumentenpanden"),
                    amount(s, s.deduction)});
    rows.push_back({SummaryRow::Space, {}, {}});

    rows.push_back({SummaryRow::Heading, QStringLiteral("Drempels"), {}});
    for (int c = 1; c <= 2; ++c)
        rows.push_back(
            {SummaryRow::Item,
             QStringLiteral("Op basis van het inkomen bedraagt de drempel voor categorie %1")
                 .arg(c),
             amount(s, c == 1 ? s.threshold1 : s.threshold2)});
    rows.push_back({SummaryRow::Note,
                    QStringLiteral("De drempel wordt berekend aan de hand van de opgegeven "
                                   "WOZ-waarden (drempels zijn verschillend per categorie)."),
                    {}});
    rows.push_back({SummaryRow::Space, {}, {}});

    rows.push_back({SummaryRow::Heading,
                    QStringLiteral("Verdeling tussen belastingplichtige en partner"),
                    {}});
    // The split is printed whether or not the client has a fiscal partner. Without a share record
    // the partner's percentage is 0 and the declarant's 100.
    rows.push_back(
        {SummaryRow::Item, QStringLiteral("Aandeel partner"), percent(s.partnerPercent)});
    rows.push_back({SummaryRow::Item,
                    QStringLiteral("Belastingplichtige (%1)").arg(percent(s.declarantPercent)),
                    amount(s, s.declarantPart)});
    rows.push_back({SummaryRow::Item, QStringLiteral("Partner (%1)").arg(percent(s.partnerPercent)),
                    amount(s, s.partnerPart)});

    // The stale mark covers two cases that need different wording: a stored row whose sums differ,
    // where the stored deduction is printed for comparison, and no stored row, where there is
    // nothing to compare.
    if (s.storedTotalsStale) {
        rows.push_back({SummaryRow::Space, {}, {}});
        const QString what =
            s.storedTotals
                ? QStringLiteral("de opgeslagen totalen van deze klant wijken af van de regels op "
                                 "deze specificatie; met de opgeslagen totalen is de aftrek %1.")
                      .arg(amount(s, s.storedDeduction))
                : QStringLiteral("voor deze klant zijn nog geen totalen opgeslagen.");
        rows.push_back({SummaryRow::Warning,
                        QStringLiteral("Let op: ") + what +
                            QStringLiteral(" De bedragen hierboven zijn berekend uit de regels."),
                        {}});
    }
    return rows;
}

// The statement's measures on one device, in its pixels.
class Sheet {
public:
    // The font metrics are made for the target device, so that text heights come out in its pixels
    // and not in those of the screen. The painter and the statement are kept by reference and must
    // outlive the sheet.
    Sheet(QPainter& painter, QPaintDevice& device, const Statement& s)
        : p_(painter)
        , s_(s)
        , dpi_(device.logicalDpiY())
        , width_(device.width())
        , height_(device.height())
        , body_(statementFont(10, false))
        , bold_(statementFont(10, true))
        , small_(statementFont(8, false))
        , smallBold_(statementFont(8, true))
        , title_(statementFont(15, true))
        , bodyM_(body_, &device)
        , boldM_(bold_, &device)
        , smallM_(small_, &device)
        , smallBoldM_(smallBold_, &device)
        , titleM_(title_, &device)
        , dwellingWidth_(pt(58))
        , amountWidth_(pt(92))
        , pad_(pt(4)) {
        // Built once, so that the height measured for the summary and the rows drawn later come
        // from the same list.
        rows_ = summaryRows(s);
    }

    // Converts points (1/72 inch) to device pixels. At 600 dpi, pt(58) is 58 * 600 / 72, about 483
    // pixels.
    double pt(double points) const { return points * dpi_ / 72.0; }

    // Gives the pagination the space on a page and the height of each kind of row. The line height
    // is a callback that captures this sheet, so the result must not be used after the sheet is
    // gone.
    LayoutMetrics metrics() const {
        LayoutMetrics m;
        // Rows may come no lower than 6 points above the footer's rule.
        const double bottom = height_ - footerHeight() - pt(6);
        m.firstPageBody = bottom - firstHeaderHeight();
        m.laterPageBody = bottom - laterHeaderHeight();
        m.heading = headingHeight();
        m.columnHeader = columnHeaderHeight();
        m.subtotal = subtotalHeight();
        m.noLines = bodyM_.height() + pt(8);
        m.gap = pt(12);
        // The summary counts as one block: its height is the sum of the steps that drawSummary()
        // makes.
        m.summary = 0;
        for (const SummaryRow& row : rows_)
            m.summary += summaryRowHeight(row);
        m.lineHeight = [this](const StatementLine& line) {
            return lineHeight(line);
        };
        return m;
    }

    // Page numbers start at 1, and page 1 gets the tall header with the client's details. The row
    // heights are the ones the pagination worked with, so the rows end where it calculated.
    void drawPage(const LayoutPage& page, int number, int count) {
        double y = number == 1 ? drawFirstHeader() : drawLaterHeader();
        for (const LayoutRow& row : page) {
            drawRow(row, y);
            y += row.height;
        }
        drawFooter(number, count);
    }

private:
    // What is left between the two fixed columns, with one pad on either side. On A4 with 20 mm
    // side margins the width is about 482 points, which leaves 482 - 58 - 92 - 8 = 324 points.
    double descriptionWidth() const { return width_ - dwellingWidth_ - amountWidth_ - 2 * pad_; }
    double amountLeft() const { return width_ - amountWidth_; }

    // Used for both measuring and drawing, so the added category text is included when the wrapped
    // height is calculated. A line stored with category "7" gets (categorie "7") after its
    // description.
    QString description(const StatementLine& line) const {
        QString d = text(line.description);
        if (!line.category.empty())
            d += QStringLiteral(" (categorie \"%1\")").arg(text(line.category));
        return d;
    }

    // The very tall rectangle leaves the height unrestricted, so the result is what the text needs
    // when wrapped at this width.
    double wrappedHeight(const QFontMetricsF& m, double width, const QString& t) const {
        return m.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap | Qt::AlignLeft, t)
            .height();
    }

    // An empty description would measure less than a line of text, but the dwelling and the amount
    // still need one; hence the maximum. The 5 points are split into 2.5 above the text, as drawn
    // in drawRow(), and 2.5 below.
    double lineHeight(const StatementLine& line) const {
        return std::max(bodyM_.height(),
                        wrappedHeight(bodyM_, descriptionWidth(), description(line))) +
               pt(5);
    }
    double headingHeight() const { return pt(4) + boldM_.height() + pt(4); }
    double columnHeaderHeight() const { return boldM_.height() + pt(6); }
    double subtotalHeight() const { return pt(4) + boldM_.height() + pt(3); }
    double footerHeight() const { return pt(6) + smallM_.height(); }
    // Must equal what drawFirstHeader() returns. The factor 3 is its number of detail rows: adding
    // a row there without raising it would push the body down into the footer.
    double firstHeaderHeight() const {
        return titleM_.height() + pt(10) + 3 * (bodyM_.height() + pt(2)) + pt(8) + pt(14);
    }
    // Must equal what drawLaterHeader() returns.
    double laterHeaderHeight() const { return smallM_.height() + pt(4) + pt(14); }

    // The paddings include the offsets at which drawSummary() places the text, and the wrapping
    // widths are the same as there. A label that wraps to two lines makes its row taller and moves
    // the following rows down.
    double summaryRowHeight(const SummaryRow& row) const {
        switch (row.kind) {
        case SummaryRow::Heading:
            return pt(4) + boldM_.height() + pt(4);
        case SummaryRow::Item:
            return wrappedHeight(bodyM_, amountLeft() - pad_, row.label) + pt(3);
        case SummaryRow::Total:
            return pt(4) + boldM_.height() + pt(3);
        case SummaryRow::Note:
        case SummaryRow::Warning:
            return wrappedHeight(row.kind == SummaryRow::Note ? smallM_ : smallBoldM_,
                                 width_ - 2 * pad_, row.label) +
                   pt(6);
        case SummaryRow::Space:
            return pt(10);
        }
        return 0;
    }

    // The weight is in points, so a rule looks equally thick at any resolution.
    void rule(double y, double from, double to, double weight, const QColor& colour) {
        p_.setPen(QPen(colour, pt(weight)));
        p_.drawLine(QPointF(from, y), QPointF(to, y));
    }

    // Sets the pen each time because rule() leaves its own colour behind; without this, text after
    // a grey rule would be grey.
    void put(const QFont& font, const QRectF& rect, int flags, const QString& t) {
        p_.setFont(font);
        p_.setPen(Qt::black);
        p_.drawText(rect, flags, t);
    }

    // The placeholder is filled in before the name is joined on, so a percent sign in a client's
    // name is left as it is.
    QString clientLine() const {
        return text(s_.name) + QStringLiteral(", klantnummer %1").arg(s_.clientId);
    }

    double drawFirstHeader() {
        double y = 0;
        put(title_, QRectF(0, y, width_, titleM_.height()), Qt::AlignLeft | Qt::AlignTop,
            QString::fromUtf8(StatementTitle));
        y += titleM_.height() + pt(10);
        QString partner = QStringLiteral("geen");
        // A partner without a recorded name shows as "ja", so the reader still sees that there is
        // one.
        if (s_.fiscalPartner)
            partner = s_.partnerName.empty() ? QStringLiteral("ja") : text(s_.partnerName);
        const std::pair<QString, QString> details[] = {
            {QStringLiteral("Belastingplichtige"), text(s_.name)},
            {QStringLiteral("Klantnummer"), QString::number(s_.clientId)},
            {QStringLiteral("Fiscale partner"), partner},
        };
        for (const auto& [label, value] : details) {
            put(bold_, QRectF(0, y, pt(120), bodyM_.height()), Qt::AlignLeft | Qt::AlignTop, label);
            put(body_, QRectF(pt(120), y, width_ - pt(120), bodyM_.height()),
                Qt::AlignLeft | Qt::AlignTop, value);
            y += bodyM_.height() + pt(2);
        }
        y += pt(8);
        rule(y, 0, width_, 1, Qt::black);
        return y + pt(14);
    }

    double drawLaterHeader() {
        // Title and client line share one strip, the first aligned left and the second right.
        put(smallBold_, QRectF(0, 0, width_, smallM_.height()), Qt::AlignLeft | Qt::AlignTop,
            QString::fromUtf8(StatementTitle));
        put(small_, QRectF(0, 0, width_, smallM_.height()), Qt::AlignRight | Qt::AlignTop,
            clientLine());
        const double y = smallM_.height() + pt(4);
        rule(y, 0, width_, 0.5, Qt::black);
        return y + pt(14);
    }

    void drawFooter(int number, int count) {
        // The footer is measured up from the bottom of the page, so it stays in place however full
        // the page is.
        const double y = height_ - footerHeight();
        rule(y, 0, width_, 0.5, Qt::black);
        const QRectF area(0, y + pt(6), width_, smallM_.height());
        put(small_, area, Qt::AlignLeft | Qt::AlignTop, clientLine());
        put(small_, area, Qt::AlignRight | Qt::AlignTop,
            QStringLiteral("Pagina %1 van %2").arg(number).arg(count));
    }

    // Draws one row with its top at y. Sections count from 0, so section 0 is printed as category
    // 1; the uncategorised section has its own title and is tested first because it has no
    // category name.
    void drawRow(const LayoutRow& row, double y) {
        const double descLeft = dwellingWidth_ + pad_;
        switch (row.kind) {
        case RowKind::Heading: {
            QString title = row.section == UncategorisedSection
                                ? QStringLiteral("Zonder geldige categorie (telt niet mee in de "
                                                 "aftrek)")
                                : QStringLiteral("Categorie %1 - %2")
                                      .arg(row.section + 1)
                                      .arg(text(categoryName(row.section + 1)));
            // Marks a heading that is repeated because its section goes on from an earlier page.
            if (row.continued)
                title += QStringLiteral(" (vervolg)");
            put(bold_, QRectF(0, y + pt(4), width_, boldM_.height()), Qt::AlignLeft | Qt::AlignTop,
                title);
            break;
        }
        case RowKind::ColumnHeader: {
            p_.fillRect(QRectF(0, y, width_, row.height), QColor(0xE4, 0xE4, 0xE4));
            const double top = y + pt(3);
            put(bold_, QRectF(pad_, top, dwellingWidth_, boldM_.height()),
                Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Woning"));
            put(bold_, QRectF(descLeft, top, descriptionWidth(), boldM_.height()),
                Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Omschrijving"));
            put(bold_, QRectF(amountLeft(), top, amountWidth_ - pad_, boldM_.height()),
                Qt::AlignRight | Qt::AlignTop, QStringLiteral("Bedrag"));
            break;
        }
        // The row holds an index into its section's lines, not the line itself, so it must be
        // drawn with the statement that was paginated; at() throws when the index does not fit.
        case RowKind::Line: {
            const StatementLine& line =
                sectionLines(s_, row.section).at(static_cast<std::size_t>(row.line));
            const double top = y + pt(2.5);
            // A dwelling that was not filled in leaves the cell blank, so it cannot be mistaken
            // for number 0.
            if (line.dwelling)
                put(body_, QRectF(pad_, top, dwellingWidth_, bodyM_.height()),
                    Qt::AlignLeft | Qt::AlignTop, QString::number(*line.dwelling));
            put(body_, QRectF(descLeft, top, descriptionWidth(), row.height),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description(line));
            put(body_, QRectF(amountLeft(), top, amountWidth_ - pad_, bodyM_.height()),
                Qt::AlignRight | Qt::AlignTop, amount(s_, line.amount));
            rule(y + row.height, 0, width_, 0.3, QColor(0xC8, 0xC8, 0xC8));
            break;
        }
        // Needs a section from 0 to 3, since the totals have no entry for uncategorised lines.
        case RowKind::Subtotal: {
            rule(y + pt(1), amountLeft(), width_, 0.8, Qt::black);
            const double top = y + pt(4);
            put(bold_, QRectF(descLeft, top, descriptionWidth(), boldM_.height()),
                Qt::AlignLeft | Qt::AlignTop,
                QStringLiteral("Totaal categorie %1").arg(row.section + 1));
            put(bold_, QRectF(amountLeft(), top, amountWidth_ - pad_, boldM_.height()),
                Qt::AlignRight | Qt::AlignTop,
                amount(s_, s_.totals.at(static_cast<std::size_t>(row.section))));
            break;
        }
        case RowKind::NoLines:
            put(body_, QRectF(0, y + pt(4), width_, bodyM_.height()), Qt::AlignLeft | Qt::AlignTop,
                QStringLiteral("Er zijn geen uitgaven voor monumentenpanden opgegeven."));
            break;
        // Nothing to paint: the caller's step over the row's height makes the white space.
        case RowKind::Gap:
            break;
        case RowKind::Summary:
            drawSummary(y);
            break;
        }
    }

    // Draws the whole block without a page break, so it needs its full measured height on the
    // current page.
    void drawSummary(double y) {
        for (const SummaryRow& row : rows_) {
            const double h = summaryRowHeight(row);
            // Built at height 0 and moved down per row, because the text starts 2 points below the
            // top for an item and 4 for a total.
            const QRectF amountRect(amountLeft(), 0, amountWidth_ - pad_, h);
            switch (row.kind) {
            case SummaryRow::Heading:
                put(bold_, QRectF(0, y + pt(4), width_, boldM_.height()),
                    Qt::AlignLeft | Qt::AlignTop, row.label);
                rule(y + h, 0, width_, 0.5, Qt::black);
                break;
            case SummaryRow::Item:
                put(body_, QRectF(pad_, y + pt(2), amountLeft() - pad_, h),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.label);
                put(body_, amountRect.translated(0, y + pt(2)), Qt::AlignRight | Qt::AlignTop,
                    row.value);
                break;
            case SummaryRow::Total:
                rule(y + pt(1), amountLeft(), width_, 0.8, Qt::black);
                put(bold_, QRectF(pad_, y + pt(4), amountLeft() - pad_, boldM_.height()),
                    Qt::AlignLeft | Qt::AlignTop, row.label);
                put(bold_, amountRect.translated(0, y + pt(4)), Qt::AlignRight | Qt::AlignTop,
                    row.value);
                break;
            case SummaryRow::Note:
            case SummaryRow::Warning:
                put(row.kind == SummaryRow::Note ? small_ : smallBold_,
                    QRectF(pad_, y + pt(3), width_ - 2 * pad_, h),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.label);
                break;
            case SummaryRow::Space:
                break;
            }
            y += h;
        }
    }

    QPainter& p_;
    const Statement& s_;
    // Members are initialised in the order declared here: the resolution must come before the
    // widths that pt() derives from it, and the fonts before their metrics.
    double dpi_;
    double width_;
    double height_;
    QFont body_, bold_, small_, smallBold_, title_;
    QFontMetricsF bodyM_, boldM_, smallM_, smallBoldM_, titleM_;
    double dwellingWidth_;
    double amountWidth_;
    double pad_;
    std::vector<SummaryRow> rows_;
};

} // namespace

// The margins are given as left, top, right, bottom, so top and bottom are 15 mm. The width and
// height that the sheet later reads from the device are those inside the margins.
void setStatementPage(QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter));
}

// All pages are laid out before the first is drawn, because the footer prints the total, as in
// "Pagina 1 van 3".
int printStatement(const Statement& statement, QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    Sheet sheet(painter, device, statement);
    const std::vector<LayoutPage> pages = paginate(statement, sheet.metrics());
    const int count = static_cast<int>(pages.size());
    for (int i = 0; i < count; ++i) {
        // A device starts on its first page, so a new one is requested from the second page on. On
        // failure the pages already painted stay on the device, and the 0 tells the caller to
        // discard them.
        if (i > 0 && !device.newPage())
            return 0;
        sheet.drawPage(pages[static_cast<std::size_t>(i)], i + 1, count);
    }
    painter.end();
    return count;
}

int writeStatementPdf(const Statement& statement, const QString& path, QString* error) {
    // Gives all failures one exit; the caller may pass null when the reason is not wanted.
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return 0;
    };
    // Writes to a temporary file beside the target; an existing PDF at the path stays untouched
    // until commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    int pages = 0;
    {
        // The inner block destroys the writer before the file is committed or cancelled, so
        // nothing can write to the file after that.
        QPdfWriter writer(&file);
        // Set before printStatement(), which converts its measures with this resolution: one point
        // becomes 600 / 72, about 8.3 pixels.
        writer.setResolution(600);
        writer.setTitle(QString::fromUtf8(StatementTitle));
        writer.setCreator(QStringLiteral("Dadudazeru"));
        setStatementPage(writer);
        pages = printStatement(statement, writer);
    }
    if (pages == 0) {
        // Drops the temporary file, so a half-painted document never replaces an earlier one.
        file.cancelWriting();
        return fail(QStringLiteral("the PDF could not be painted"));
    }
    // Errors met while the PDF was being written, such as a full disk, also surface here, so the
    // page count is returned only after this succeeds.
    if (!file.commit())
        return fail(file.errorString());
    return pages;
}

} // namespace report
