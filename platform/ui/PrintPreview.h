#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QPagedPaintDevice;
class QWidget;

namespace platform::ui {

// A document that can go on paper or into a PDF file: its page set-up and its painting.
struct PrintDocument {
    QString title;
    std::function<void(QPagedPaintDevice&)> setUpPage; // page size, orientation and margins
    std::function<int(QPagedPaintDevice&)> paint;      // the pages painted; 0 when it failed
    QString fileName; // offered when the user saves it; empty: the title
};

// The print preview of the dialog service. Interactively a modal preview, from which the user
// prints the document or saves it as a PDF ("Opslaan als PDF..."). In a scripted run (a host
// recorder, docs/recorder.md) or under a test handler nothing is shown: the document is painted
// once into a PDF and handed over with its page count, and the preview counts as closed.
void showPrintPreview(const PrintDocument& document, QWidget* owner = nullptr);

// Paints the document into a PDF; the page count, 0 when painting failed.
int paintPdf(const PrintDocument& document, QByteArray& pdf);

// In-process test hook: sees every preview instead of the user.
struct RecordedPreview {
    QString title;
    int pages = 0;
    QByteArray pdf;
};
using PreviewHandler = std::function<void(const RecordedPreview&)>;
void setPreviewHandler(PreviewHandler handler); // empty function: back to normal

} // namespace platform::ui
