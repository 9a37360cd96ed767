#pragma once

// Painting the print report on paper or into a PDF file: any paged paint device, so the window's
// print preview (a printer) and the host simulator's PDF get the same pages.

#include "report/Statement.h"

#include <QString>

class QPagedPaintDevice;

namespace report {

// Gives a device the statement's page: A4 portrait with margins of 20 mm at the sides.
void setStatementPage(QPagedPaintDevice& device);

// Paints the statement on a paged device, page after page, in the device's page layout.
// Returns the number of pages, 0 when the device cannot be painted on. Needs a QGuiApplication.
int printStatement(const Statement& statement, QPagedPaintDevice& device);

// Writes the statement as an A4 PDF file, replacing the file only when the whole document has
// been written. Returns the number of pages; 0, with the reason in error, when the file could
// not be written.
int writeStatementPdf(const Statement& statement, const QString& path, QString* error = nullptr);

} // namespace report
