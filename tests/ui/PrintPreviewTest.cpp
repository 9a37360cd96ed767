// The dialog service's print preview: handed over in scripted runs and tests, shown and saved as
// a PDF interactively.

#include "platform/ui/PrintPreview.h"

#include "PdfText.h"
#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Three A5 pages, each saying which it is.
struct ThreePages {
    // Counts runs of the paint callback, not pages: one run draws three pages and adds 1.
    int painted = 0;
    // The third member, the paint callback, captures this, so the ThreePages object has to outlive
    // every use of the returned document.
    PrintDocument document() {
        return {QStringLiteral("Proefdocument"),
                [](QPagedPaintDevice& device) {
                    device.setPageLayout(
                        QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait,
                                    QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
                },
                [this](QPagedPaintDevice& device) {
                    ++painted;
                    QPainter painter(&device);
                    for (int page = 1; page <= 3; ++page) {
                        // The painter starts on the device's first page, so a break is needed only
                        // before pages 2 and 3; one before page 1 would put an empty page in
                        // front.
                        if (page > 1)
                            device.newPage();
                        painter.drawText(QPointF(100, 100), QStringLiteral("Pagina %1").arg(page));
                    }
                    // The page count that the recorder and the preview handler are later expected
                    // to report.
                    return 3;
                },
                QStringLiteral("proef.pdf")};
    }
};

// Stands in for the host's recorder. It is not passed to showPrintPreview; it hangs under the
// application object with a fixed object name and an invokable previewDocument, which is how it
// can be reached. Its destructor takes it out of the application's children again, so its scope
// decides how long it is in effect.
class PreviewRecorder : public QObject {
    Q_OBJECT
public:
    explicit PreviewRecorder(bool takes)
        : QObject(QCoreApplication::instance())
        , takes_(takes) {
        setObjectName(QStringLiteral("vesk_host_recorder"));
    }
    // The result decides what follows: after true no dialog appears, after false the preview is
    // still shown.
    Q_INVOKABLE bool previewDocument(const QVariantMap& document) {
        seen.push_back(document);
        return takes_;
    }
    std::vector<QVariantMap> seen;

private:
    bool takes_;
};

TEST(PrintPreviewTest, AScriptedRunOrATestGetsThePdfAndNothingIsShown) {
    ThreePages pages;
    bool shown = false;
    QTimer watch;
    // A modal preview would block showPrintPreview in its own event loop. This poll runs inside
    // that loop, notes the dialog and closes it, so an unwanted preview fails the last check
    // instead of hanging the run.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != nullptr) {
            shown = true;
            QApplication::activeModalWidget()->close();
        }
    });
    watch.start(10);
    {
        // The inner scope removes the recorder before the second half, where the preview handler
        // has to receive the document by itself.
        PreviewRecorder recorder(true);
        showPrintPreview(pages.document());
        ASSERT_EQ(recorder.seen.size(), 1u);
        EXPECT_EQ(recorder.seen[0].value("title").toString(), "Proefdocument");
        EXPECT_EQ(recorder.seen[0].value("pages").toInt(), 3);
        EXPECT_TRUE(recorder.seen[0].value("pdf").toByteArray().startsWith("%PDF"));
    }
    std::vector<RecordedPreview> handled;
    setPreviewHandler([&](const RecordedPreview& p) { handled.push_back(p); });
    showPrintPreview(pages.document());
    // The handler refers to the local vector, so it must be taken away before the test returns.
    setPreviewHandler({});
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].pages, 3);
    EXPECT_FALSE(shown);
}

TEST(PrintPreviewTest, InteractivelyThePreviewShowsThePagesAndSavesThemAsAPdf) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("proef.pdf"));
    ThreePages pages;
    // An interactive run's recorder records the preview and leaves the showing to the library.
    PreviewRecorder recorder(false);
    testsupport::Recording recording;

    // Stays -1 if the timer's lambda does not get as far as the preview, which makes the later
    // EXPECT_GT fail.
    int paintedWhenShown = -1;
    // Armed before showPrintPreview, because that call returns only when the dialog closes; the
    // lambda runs in the dialog's event loop.
    QTimer::singleShot(50, [&] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(preview, nullptr);
        // Taken before saving, so that painting done for the PDF cannot be counted as painting for
        // the preview.
        paintedWhenShown = pages.painted;
        // The file dialog of "Opslaan als PDF..." gets a name and is accepted.
        QTimer::singleShot(50, [&] {
            auto* ask = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(ask, nullptr);
            ask->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
            // QFileDialog declares accept() protected; through QDialog it is public, and the
            // virtual call still lands in the file dialog's own version.
            static_cast<QDialog*>(ask)->accept(); // as the Save button does
        });
        QAction* save = preview->findChild<QAction*>(QStringLiteral("SavePdf"));
        ASSERT_NE(save, nullptr);
        // Blocks while the file dialog is open, which is why the timer that answers it is started
        // first.
        save->trigger();
        // Reached once the file dialog is gone; closing the preview lets showPrintPreview return
        // to the test.
        preview->close();
    });
    showPrintPreview(pages.document());

    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_GT(paintedWhenShown, 1); // once for the recorder, then for the preview itself
    // A failed save would leave a message box here. The streamed front() is evaluated only when
    // the check fails, so not on an empty list.
    EXPECT_TRUE(recording.boxes.empty()) << recording.boxes.front().text.toStdString();
    const std::vector<std::string> text = pdftext::pages(file.toStdString());
    ASSERT_EQ(text.size(), 3u);
    // Index 1 is the second page, so this also shows that the pages were saved in order.
    EXPECT_NE(text[1].find("Pagina 2"), std::string::npos) << text[1];
}

TEST(PrintPreviewTest, AFileThatCannotBeSavedIsSaidInDutch) {
    // No recorder or preview handler is set up here, so the preview opens as it does
    // interactively.
    ThreePages pages;
    testsupport::Recording recording;
    QTimer::singleShot(50, [&] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(preview, nullptr);
        QTimer::singleShot(50, [&] {
            auto* ask = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(ask, nullptr);
            ask->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("/geen/map/proef.pdf"));
            static_cast<QDialog*>(ask)->accept(); // as the Save button does
        });
        preview->findChild<QAction*>(QStringLiteral("SavePdf"))->trigger();
        preview->close();
    });
    showPrintPreview(pages.document());
    // Exactly one box: the failure is reported once, and the preview could still be closed
    // afterwards.
    ASSERT_EQ(recording.boxes.size(), 1u);
    EXPECT_TRUE(recording.boxes[0].text.startsWith("Kan het bestand niet opslaan:\n/geen/map/"))
        << recording.boxes[0].text.toStdString();
}

} // namespace

#include "PrintPreviewTest.moc"
