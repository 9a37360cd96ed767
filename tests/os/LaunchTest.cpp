/*
 * Exercises launching programs, opening documents and keeping a window on top, in two modes:
 * recorded as QVariantMap events or carried out for real. Recording is reached either through a
 * hook set for the whole process or through a QObject that sits under the application object.
 * MarkerProgram supplies a real script whose output file proves whether it ran and with which
 * arguments. The hook outlives a test body, so the fixture clears it after each test.
 */
#include "platform/os/Launch.h"

#include "platform/os/Window.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::os::openDocument;
using platform::os::startProgram;

// Stands in for the host simulator's recorder: found by name under the application object and
// called through the meta-object system only.
class Recorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recordLaunches MEMBER recordLaunches_)
public:
    // The application object becomes the parent, yet each test keeps the recorder on the stack.
    // That works because it is destroyed first and its destructor takes it out of the parent's
    // children, so the parent does not delete it again.
    explicit Recorder(bool record)
        : QObject(QCoreApplication::instance()) {
        setObjectName(QStringLiteral("vesk_host_recorder"));
        recordLaunches_ = record;
    }
    // Q_INVOKABLE puts the method in the meta-object, without which a call by name would not find
    // it.
    Q_INVOKABLE void recordLaunch(const QVariantMap& event) { events.push_back(event); }
    std::vector<QVariantMap> events;

private:
    bool recordLaunches_ = false;
};

// A program in a folder with blanks that writes each of its arguments on a line of a marker
// file, so the test sees exactly what arrived.
class MarkerProgram {
public:
    MarkerProgram() {
        folder_ = dir_.filePath(QStringLiteral("my tools"));
        QDir().mkpath(folder_);
        program_ = folder_ + QStringLiteral("/write marker.sh");
        marker_ = folder_ + QStringLiteral("/marker.txt");
        QFile script(program_);
        if (script.open(QIODevice::WriteOnly)) {
            // The quoted "$@" keeps each argument whole, blanks included. The output goes to a
            // temporary name and is then renamed within the same folder, so a reader polling for
            // marker.txt cannot find it half written.
            script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                         "mv \"$0.tmp\" \"$(dirname \"$0\")/marker.txt\"\n");
            // Closing flushes the script and drops the write handle; Linux refuses to execute a
            // file that is still open for writing.
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        }
    }
    const QString& program() const { return program_; }
    bool markerExists() const { return QFile::exists(marker_); }
    // The marker's lines once it appears (the program runs on its own), or nothing.
    std::optional<QStringList> waitForMarker() const {
        // Polls every 20 ms and gives up after 10 seconds; a marker that never came then shows as
        // a failed open below.
        QElapsedTimer timer;
        timer.start();
        while (!markerExists() && timer.elapsed() < 10000)
            QThread::msleep(20);
        QFile f(marker_);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The last newline would leave an empty entry, which SkipEmptyParts drops. It would drop
        // an empty argument too, so a test that compares this list must not pass one.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
    QString folder_;
    QString program_;
    QString marker_;
};

class LaunchTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT. A hook may capture locals of the test body by reference, so
    // it must not stay installed for the next test.
    void TearDown() override { platform::os::setLaunchHook({}); }
};

TEST_F(LaunchTest, HookReceivesEveryLaunchAndNothingIsPerformed) {
    MarkerProgram marker;
    std::vector<QVariantMap> events;
    platform::os::setLaunchHook([&](const QVariantMap& e) { events.push_back(e); });
    EXPECT_TRUE(platform::os::launchesRecorded());

    // A blank, shell syntax and an empty string: the recorded list must hold all three unchanged,
    // the empty one included.
    const QStringList arguments{QStringLiteral("one arg"), QStringLiteral("$(touch x); *"),
                                QString()};
    EXPECT_TRUE(startProgram(marker.program(), arguments));
    EXPECT_TRUE(openDocument(QStringLiteral("/opt/Vesk 2013/Vesk.chm")));
    EXPECT_TRUE(platform::os::keepWindowOnTop(QStringLiteral("SciCalc")));

    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].value(QStringLiteral("what")).toString(), QStringLiteral("exec"));
    EXPECT_EQ(events[0].value(QStringLiteral("program")).toString(), marker.program());
    EXPECT_EQ(events[0].value(QStringLiteral("arguments")).toStringList(), arguments);
    // Comparing the whole map also fails on an extra key, not just on a wrong value.
    EXPECT_EQ(events[1],
              (QVariantMap{{QStringLiteral("what"), QStringLiteral("open")},
                           {QStringLiteral("path"), QStringLiteral("/opt/Vesk 2013/Vesk.chm")}}));
    EXPECT_EQ(events[2],
              (QVariantMap{{QStringLiteral("what"), QStringLiteral("topmost")},
                           {QStringLiteral("window_class"), QStringLiteral("SciCalc")}}));
    // Absence cannot be waited for, so a program started by mistake gets 200 ms to write its
    // marker before the check.
    QThread::msleep(200);
    EXPECT_FALSE(marker.markerExists());
}

TEST_F(LaunchTest, RecorderObjectReceivesLaunchesOnlyWhenItAsks) {
    {
        // The block ends this recorder's life, so the second block does not have two objects of
        // the same name under the application.
        Recorder recorder(true);
        EXPECT_TRUE(platform::os::launchesRecorded());
        EXPECT_TRUE(startProgram(QStringLiteral("/usr/bin/Calc.exe")));
        EXPECT_TRUE(openDocument(QStringLiteral("/nowhere/Calculator.exe")));
        EXPECT_TRUE(platform::os::keepWindowOnTop(QStringLiteral("SciCalc")));
        ASSERT_EQ(recorder.events.size(), 3u);
        EXPECT_EQ(recorder.events[0].value(QStringLiteral("program")).toString(),
                  QStringLiteral("/usr/bin/Calc.exe"));
        EXPECT_TRUE(recorder.events[0].value(QStringLiteral("arguments")).toStringList().isEmpty());
        EXPECT_EQ(recorder.events[1].value(QStringLiteral("path")).toString(),
                  QStringLiteral("/nowhere/Calculator.exe"));
        EXPECT_EQ(recorder.events[2].value(QStringLiteral("window_class")).toString(),
                  QStringLiteral("SciCalc"));
    }
    {
        Recorder recorder(false);
        EXPECT_FALSE(platform::os::launchesRecorded());
        // Performed for real: a missing file is simply not opened.
        EXPECT_FALSE(openDocument(QStringLiteral("/nowhere/Calculator.exe")));
        EXPECT_TRUE(recorder.events.empty());
    }
}

TEST_F(LaunchTest, StartsAProgramInAFolderWithBlanksWithItsArgumentsIntact) {
    MarkerProgram marker;
    // A shell would expand $HOME and *, split at the semicolon and strip the quotes; equality
    // below shows that none came between.
    const QStringList arguments{QStringLiteral("one arg"), QStringLiteral("$HOME; *"),
                                QStringLiteral("'quoted'")};
    ASSERT_TRUE(startProgram(marker.program(), arguments));
    const std::optional<QStringList> received = marker.waitForMarker();
    ASSERT_TRUE(received.has_value()) << "the program did not run";
    EXPECT_EQ(*received, arguments);
}

TEST_F(LaunchTest, FailedStartsAreReportedNotThrown) {
    QTemporaryDir dir;
    EXPECT_FALSE(startProgram(dir.filePath(QStringLiteral("no such program"))));
    EXPECT_FALSE(startProgram(QString()));
    // A command line is not a program: nothing splits it at the blanks.
    EXPECT_FALSE(startProgram(QStringLiteral("/bin/true --version")));
    EXPECT_FALSE(openDocument(dir.filePath(QStringLiteral("Vesk.chm"))));
    EXPECT_FALSE(openDocument(QString()));
}

} // namespace

#include "LaunchTest.moc"
