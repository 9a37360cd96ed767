#include "platform/ui/Dialogs.h"

#include "platform/ui/Application.h"
#include "platform/ui/Translation.h"
#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace platform::ui;
using platform::ui::Application;

namespace {

class HostRecorder : public QObject {
    Q_OBJECT
public:
    explicit HostRecorder(QObject* parent = QCoreApplication::instance())
        : QObject(parent) {
        setObjectName(QStringLiteral("vesk_host_recorder"));
    }
    Q_INVOKABLE QString messageBox(const QString& kind, const QString& text,
                                   const QStringList& buttons) {
        boxes.push_back(RecordedBox{kind, text, buttons});
        return answer;
    }
    Q_INVOKABLE void recordBeep() { ++beeps; }

    std::vector<RecordedBox> boxes;
    QString answer = QStringLiteral("OK");
    int beeps = 0;
};

// A host recorder that shows boxes itself: it takes the buttons' captions as well.
class CaptioningRecorder : public QObject {
    Q_OBJECT
public:
    CaptioningRecorder()
        : QObject(QCoreApplication::instance()) {
        setObjectName(QStringLiteral("vesk_host_recorder"));
    }
    Q_INVOKABLE QString messageBox(const QString&, const QString&, const QStringList& buttons,
                                   const QStringList& shown) {
        names = buttons;
        captions = shown;
        return buttons.first();
    }

    QStringList names;
    QStringList captions;
};

TEST(DialogsTest, HandlerSeesKindTextAndButtonsAndAnswers) {
    struct Case {
        MsgType type;
        MsgButtons buttons;
        const char* kind;
        QStringList names;
    };
    const std::vector<Case> cases = {
        {MsgType::Warning, {MsgButton::OK}, "warning", {"OK"}},
        {MsgType::Error, {MsgButton::OK}, "error", {"OK"}},
        {MsgType::Information, {MsgButton::OK}, "information", {"OK"}},
        {MsgType::Confirmation,
         {MsgButton::OK, MsgButton::Cancel},
         "confirmation",
         {"OK", "Cancel"}},
        {MsgType::Custom, {MsgButton::Yes, MsgButton::No}, "plain", {"Yes", "No"}},
        {MsgType::Error, {}, "error", {"OK"}},
    };
    for (const Case& c : cases) {
        testsupport::Recording recording;
        recording.answer = c.buttons.empty() ? MsgButton::OK : c.buttons.back();
        EXPECT_EQ(messageDlg("Regel verwijderen ?", c.type, c.buttons), recording.answer);
        ASSERT_EQ(recording.boxes.size(), 1u);
        EXPECT_EQ(recording.boxes[0].kind, c.kind);
        EXPECT_EQ(recording.boxes[0].text, "Regel verwijderen ?");
        EXPECT_EQ(recording.boxes[0].buttons, c.names);
    }
    testsupport::Recording recording;
    showMessage("Klaar");
    ASSERT_EQ(recording.boxes.size(), 1u);
    EXPECT_EQ(recording.boxes[0].kind, "plain");
    EXPECT_EQ(recording.boxes[0].buttons, QStringList{"OK"});
    beep();
    EXPECT_EQ(recording.beeps, 1);
}

TEST(DialogsTest, HostRecorderAnswersWhenNoHandlerIsSet) {
    HostRecorder recorder;
    recorder.answer = "Cancel";
    EXPECT_EQ(messageDlg("Regel verwijderen ?", MsgType::Confirmation,
                         {MsgButton::OK, MsgButton::Cancel}),
              MsgButton::Cancel);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].kind, "confirmation");
    EXPECT_EQ(recorder.boxes[0].buttons, (QStringList{"OK", "Cancel"}));

    // An answer that the box did not offer is its default, the first button.
    recorder.answer = "Yes";
    EXPECT_EQ(messageDlg("?", MsgType::Confirmation, {MsgButton::OK, MsgButton::Cancel}),
              MsgButton::OK);
    recorder.answer = "";
    showMessage("Klaar");
    EXPECT_EQ(recorder.boxes.back().kind, "plain");

    beep();
    beep();
    EXPECT_EQ(recorder.beeps, 2);

    // The in-process handler comes first.
    {
        testsupport::Recording recording;
        messageDlg("Fout", MsgType::Error, {MsgButton::OK});
        beep();
        EXPECT_EQ(recording.boxes.size(), 1u);
        EXPECT_EQ(recording.beeps, 1);
    }
    EXPECT_EQ(recorder.boxes.size(), 3u);
    EXPECT_EQ(recorder.beeps, 2);
}

TEST(DialogsTest, OnlyARecorderDirectlyUnderTheApplicationIsTheHosts) {
    // The same rule as for launches: an object of that name deeper down is someone else's.
    QObject holder(QCoreApplication::instance());
    HostRecorder nested(&holder);
    beep();
    EXPECT_EQ(nested.beeps, 0);

    HostRecorder direct;
    beep();
    EXPECT_EQ(direct.beeps, 1);
    EXPECT_EQ(nested.beeps, 0);
}

// What a real box showed while it ran: read from the first modal box that comes up, which is then
// dismissed with Escape.
struct ShownBox {
    QString caption;
    QStringList buttons; // sorted, without the mnemonic's ampersand
};

void escapeTheNextBox(ShownBox& shown) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&shown, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTimer::singleShot(5, *poll);
            return;
        }
        shown.caption = box->windowTitle();
        for (QAbstractButton* button : box->buttons())
            shown.buttons << button->text().remove(QLatin1Char('&'));
        std::sort(shown.buttons.begin(), shown.buttons.end());
        QTest::keyClick(box, Qt::Key_Escape);
    };
    QTimer::singleShot(0, *poll);
}

// Without a handler or a host to record them, boxes are real: captioned by their kind, their
// standard buttons in Dutch, and Escape gives the answer that cancels.
TEST(DialogsTest, RealBoxesSpeakDutchAndEscapeCancels) {
    struct Case {
        MsgType type;
        MsgButtons buttons;
        const char* caption;
        QStringList shown;
        MsgButton escape;
    };
    const std::vector<Case> cases = {
        {MsgType::Confirmation,
         {MsgButton::OK, MsgButton::Cancel},
         "Bevestigen",
         {"Annuleren", "OK"},
         MsgButton::Cancel},
        {MsgType::Custom,
         {MsgButton::Yes, MsgButton::No},
         "Dadudazeru",
         {"Ja", "Nee"},
         MsgButton::No},
        {MsgType::Error, {MsgButton::OK}, "Fout", {"OK"}, MsgButton::OK},
        {MsgType::Warning, {MsgButton::OK}, "Waarschuwing", {"OK"}, MsgButton::OK},
        {MsgType::Information, {MsgButton::OK}, "Informatie", {"OK"}, MsgButton::OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        ShownBox shown;
        escapeTheNextBox(shown);
        EXPECT_EQ(messageDlg(QStringLiteral("Regel verwijderen ?"), c.type, c.buttons), c.escape);
        EXPECT_EQ(shown.caption, c.caption);
        EXPECT_EQ(shown.buttons, c.shown);
    }
}

// The standard buttons as Qt itself labels them (in its own dialogs, and in the boxes that a host
// shows for the library), sorted, without the mnemonic's ampersand.
QStringList standardButtonTexts() {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::No);
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts << button->text().remove(QLatin1Char('&'));
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Qt's own texts are Dutch once the library has its translation installed; a host's translation
// of them of its own is never replaced nor outranked, and without it the next call brings the
// library's.
TEST(DialogsTest, QtsOwnTextsAreDutchUnlessTheHostTranslatedThem) {
    Application::ensureQApplication();
    ASSERT_TRUE(platform::ui::qtTranslationInstalled())
        << platform::ui::qtTranslationFile().toStdString();
    EXPECT_EQ(standardButtonTexts(), (QStringList{"Annuleren", "Ja", "Nee", "OK"}));

    class HostTranslator : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char* = nullptr,
                          int = -1) const override {
            if (QLatin1String(context) == QLatin1String("QPlatformTheme") &&
                QLatin1String(source) == QLatin1String("Cancel"))
                return QStringLiteral("Abbrechen");
            return {};
        }
    };
    platform::ui::removeQtTranslation();
    EXPECT_EQ(standardButtonTexts(), (QStringList{"Cancel", "No", "OK", "Yes"}));
    HostTranslator host;
    QCoreApplication::installTranslator(&host);
    EXPECT_FALSE(platform::ui::installQtTranslation());
    EXPECT_FALSE(platform::ui::qtTranslationInstalled());
    EXPECT_EQ(standardButtonTexts(), (QStringList{"Abbrechen", "No", "OK", "Yes"}));

    QCoreApplication::removeTranslator(&host);
    Application::ensureQApplication();
    EXPECT_TRUE(platform::ui::qtTranslationInstalled());
    EXPECT_EQ(standardButtonTexts(), (QStringList{"Annuleren", "Ja", "Nee", "OK"}));
}

// The catalogue beside the library comes first (a Windows host's program folder holds the library,
// Qt's DLLs and translations\qtbase_nl.qm); without it, Qt's own translations folder.
TEST(DialogsTest, QtsCatalogueBesideTheLibraryComesBeforeQtsOwn) {
    const QString qtsOwn = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                               .filePath(QStringLiteral("qtbase_nl.qm"));
    ASSERT_TRUE(QFileInfo::exists(qtsOwn)) << qtsOwn.toStdString();
    testsupport::TempDir library;
    const QString folder = QString::fromStdString(library.str());
    EXPECT_EQ(platform::ui::qtTranslationFileFor(folder), qtsOwn);
    EXPECT_EQ(platform::ui::qtTranslationFileFor(QString()), qtsOwn);

    std::filesystem::create_directory(library.path() / "translations");
    const std::filesystem::path beside = library.path() / "translations" / "qtbase_nl.qm";
    std::filesystem::copy_file(qtsOwn.toStdString(), beside);
    EXPECT_EQ(platform::ui::qtTranslationFileFor(folder), QString::fromStdString(beside.string()));
    QTranslator translator;
    ASSERT_TRUE(translator.load(platform::ui::qtTranslationFileFor(folder)));
    EXPECT_EQ(translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuleren"));
}

// A recorder that can show boxes itself gets what the buttons read in the library besides their
// names: the Dutch standard captions, or the caller's own.
TEST(DialogsTest, ARecorderThatShowsBoxesGetsTheButtonsCaptions) {
    CaptioningRecorder recorder;
    messageDlg(QStringLiteral("?"), MsgType::Confirmation, {MsgButton::OK, MsgButton::Cancel});
    EXPECT_EQ(recorder.names, (QStringList{"OK", "Cancel"}));
    EXPECT_EQ(recorder.captions, (QStringList{"OK", "Annuleren"}));
    messageDlg(QStringLiteral("?"), MsgType::Error, {MsgButton::Retry, MsgButton::Abort},
               {{MsgButton::Abort, QStringLiteral("Sluiten zonder opslaan")}});
    EXPECT_EQ(recorder.names, (QStringList{"Retry", "Abort"}));
    EXPECT_EQ(recorder.captions, (QStringList{"Opnieuw", "Sluiten zonder opslaan"}));
}

} // namespace

#include "DialogsTest.moc"
