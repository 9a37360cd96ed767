#include "platform/ui/Dialogs.h"

#include "tests/support/DialogScript.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QObject>
#include <gtest/gtest.h>

using namespace platform::ui;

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

} // namespace

#include "DialogsTest.moc"
