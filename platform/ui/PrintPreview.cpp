/*
 * Sends a print document down one of two routes: painted into PDF bytes for a handler or recorder,
 * or shown in Qt's modal preview with a save action added. Both PDF outputs, in memory and on
 * disk, go through paintInto, which applies the page set-up before painting and reports zero pages
 * as failure. showPrintPreview tries handOver first and opens the dialog when nobody takes the
 * document. The installed handler is the one piece of state kept between calls.
 */
#include "platform/ui/PrintPreview.h"

#include "platform/os/HostRecorder.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"

#include <QBuffer>
#include <QFileDialog>
#include <QMetaObject>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QToolBar>
#include <QVariantMap>

namespace platform::ui {

namespace {

// A reference to the one handler of the process, created on first use, so setPreviewHandler can
// replace it in place.
PreviewHandler& previewHandler() {
    static PreviewHandler handler;
    return handler;
}

int paintInto(const PrintDocument& document, QIODevice& out) {
    QPdfWriter writer(&out);
    writer.setTitle(document.title);
    writer.setCreator(QStringLiteral("Dadudazeru"));
    // Set-up comes before painting because the first page takes its size and margins when the
    // painter begins.
    if (document.setUpPage)
        document.setUpPage(writer);
    // A document without a paint function yields 0 pages, which callers treat like a failed
    // painting.
    return document.paint ? document.paint(writer) : 0;
}

// Writes the document over a file only once the whole of it has been painted.
void savePdf(const PrintDocument& document, const QString& path, QWidget* owner) {
    // The pages go to a temporary file that replaces the target on commit. Leaving without a
    // commit discards it, so an existing file under that name keeps its contents.
    QSaveFile file(path);
    QString reason;
    if (!file.open(QIODevice::WriteOnly))
        reason = file.errorString();
    else if (paintInto(document, file) == 0)
        reason = QStringLiteral("het document kon niet worden opgemaakt");
    else if (!file.commit())
        reason = file.errorString();
    if (!reason.isEmpty())
        messageDlg(QStringLiteral("Kan het bestand niet opslaan:\n%1\nKies een andere map of "
                                  "naam, of vraag de beheerder om schrijfrechten.\n%2")
                       .arg(path, reason),
                   MsgType::Error, {MsgButton::OK}, owner);
}

// Hands the document to the host's recorder; false when the recorder leaves the showing to us
// (an interactive run) or there is none.
bool handOver(const PrintDocument& document) {
    QByteArray pdf;
    const int pages = paintPdf(document, pdf);
    // Works on a copy, so a handler that installs another one while it runs does not destroy
    // itself.
    if (const PreviewHandler handler = previewHandler()) {
        handler(RecordedPreview{document.title, pages, pdf});
        return true;
    }
    QObject* recorder = os::hostRecorder();
    if (recorder == nullptr)
        return false;
    // Stays false unless the recorder's method returns true; the direct call has finished before
    // the value is read.
    bool taken = false;
    const QVariantMap event{{QStringLiteral("title"), document.title},
                            {QStringLiteral("pages"), pages},
                            {QStringLiteral("pdf"), pdf}};
    if (!QMetaObject::invokeMethod(recorder, "previewDocument", Qt::DirectConnection,
                                   Q_RETURN_ARG(bool, taken), Q_ARG(QVariantMap, event)))
        return false;
    return taken;
}

} // namespace

int paintPdf(const PrintDocument& document, QByteArray& pdf) {
    pdf.clear();
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    const int pages = paintInto(document, buffer);
    // Drops the bytes of a failed painting, so a result of 0 comes with an empty array.
    if (pages == 0)
        pdf.clear();
    return pages;
}

void setPreviewHandler(PreviewHandler handler) {
    previewHandler() = std::move(handler);
}

void showPrintPreview(const PrintDocument& document, QWidget* owner) {
    // When the recorder declines, the document has already been painted once for it and is painted
    // again for the dialog, so its paint function must be repeatable.
    if (previewHandler() || os::hostRecorder() != nullptr) {
        if (handOver(document))
            return;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(document.title);
    printer.setCreator(QStringLiteral("Dadudazeru"));
    if (document.setUpPage)
        document.setUpPage(printer);

    QPrintPreviewDialog preview(&printer, owner);
    preview.setWindowTitle(QStringLiteral("Afdrukvoorbeeld - ") + document.title);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&document](QPrinter* target) { guarded([&] { document.paint(*target); }); });
    // Qt's preview prints; saving the same pages as a PDF file is one click away beside it.
    if (auto* bar = preview.findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* save = bar->addAction(QStringLiteral("Opslaan als PDF..."));
        save->setObjectName(QStringLiteral("SavePdf"));
        QObject::connect(save, &QAction::triggered, &preview, [&] {
            guarded([&] {
                const QString path = QFileDialog::getSaveFileName(
                    &preview, QStringLiteral("Opslaan als PDF"),
                    document.fileName.isEmpty() ? document.title + QStringLiteral(".pdf")
                                                : document.fileName,
                    QStringLiteral("PDF-bestanden (*.pdf)"));
                // An empty path means the user cancelled the file dialog.
                if (!path.isEmpty())
                    savePdf(document, path, &preview);
            });
        });
    }
    // Blocks until the dialog closes, which keeps the printer and the document captured by
    // reference alive for the connected lambdas.
    preview.exec();
}

} // namespace platform::ui
