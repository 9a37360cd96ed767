/*
 * Checks which program LaunchCalculator picks and in what order it asks for a launch and an on-top
 * window. The fixture plants stub files in a temporary folder and points PATH and the current
 * folder at them. A launch hook turns the requests into maps in events_, which the tests compare
 * as an ordered list. PATH, the current folder and the hook are process-wide, so the fixture
 * restores or clears them after each test. The cases are left out on Windows.
 */
#include "furniture/Calculator.h"

#include "platform/errors/Errors.h"
#include "platform/os/Launch.h"
#include "platform/os/System.h"
#include "tests/support/DialogScript.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// Launches are recorded, never carried out; the search path and the current folder point into a
// temporary folder whose names hold blanks.
class CalculatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        savedPath_ = qgetenv("PATH");
        savedCurrent_ = QDir::currentPath();
        // The throw comes before the push, so a refused launch leaves nothing in events_.
        platform::os::setLaunchHook([this](const QVariantMap& event) {
            if (throwOnLaunch_)
                throw platform::Exception("launch refused");
            events_.push_back(event);
        });
    }
    // The hook captures this fixture and must be gone before the object is. The current folder is
    // moved back here too, before root_ is destroyed and removes the folder the test may be
    // standing in.
    void TearDown() override {
        platform::os::setLaunchHook({});
        qputenv("PATH", savedPath_);
        QDir::setCurrent(savedCurrent_);
    }

    // mkpath makes missing parents and also succeeds on a folder that exists, so a loop may ask
    // for the same name again.
    QString folder(const QString& name) {
        const QString path = root_.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // The executable bit is what separates a calculator from a plain file of the same name. The
    // folder must exist already, since opening a file creates no parents.
    static QString program(const QString& dir, const QString& name, bool executable = true) {
        const QString path = QDir(dir).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    static void searchPath(const QStringList& dirs) {
        qputenv("PATH", dirs.join(QDir::listSeparator()).toLocal8Bit());
    }

    // Must equal the recorded map key for key: the path is one string without quotes, and the
    // empty argument list is present, not left out.
    static QVariantMap exec(const QString& path) {
        return {{"what", "exec"},
                {"program", QDir::toNativeSeparators(path)},
                {"arguments", QStringList()}};
    }
    static QVariantMap topmost(const QString& windowClass) {
        return {{"what", "topmost"}, {"window_class", windowClass}};
    }

    QTemporaryDir root_;
    QByteArray savedPath_;
    QString savedCurrent_;
    bool throwOnLaunch_ = false;
    std::vector<QVariantMap> events_;
};

} // namespace

#ifndef Q_OS_WIN

// The file name decides before the folder does: gnome-calculator in the second folder wins over
// kcalc in the first.
TEST_F(CalculatorTest, SystemCalculatorStartsOnceAndIsKeptOnTop) {
    const QString first = folder("tools/my calc progs");
    const QString second = folder("other bin");
    program(first, "kcalc");
    const QString gnome = program(second, "gnome-calculator");
    program(first, "xcalc", false); // not executable: not a calculator
    searchPath({first, second});
    testsupport::DialogScript dialogs;

    LaunchCalculator("Calculator");

    // The preferred calculator, wherever it lies on the path, and only one.
    EXPECT_EQ(events_, (std::vector<QVariantMap>{exec(gnome), topmost("gnome-calculator")}));
    EXPECT_TRUE(dialogs.boxes.empty());
}

// A path split at its blanks would show up here as another program or as a non-empty argument
// list.
TEST_F(CalculatorTest, ProgramFolderWithBlanksIsPassedAsOnePath) {
    const QString dir = folder("Program Files/Calc & Co");
    const QString xcalc = program(dir, "xcalc");
    searchPath({dir});

    LaunchCalculator("Calculator");

    EXPECT_EQ(events_, (std::vector<QVariantMap>{exec(xcalc), topmost("xcalc")}));
}

TEST_F(CalculatorTest, NoSystemCalculatorDoesNothingAndSaysNothing) {
    searchPath({folder("empty bin")});
    testsupport::DialogScript dialogs;

    LaunchCalculator("Calculator");

    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(CalculatorTest, EuroCalculatorFromTheCurrentFolderAfterTheOnTopRequest) {
    const QString bin = folder("bin");
    program(bin, "mate-calc");
    const QString current = folder("Mijn documenten/aangifte 2013");
    ASSERT_TRUE(QDir::setCurrent(current));
    testsupport::DialogScript dialogs;

    // The installed round expects two events, on top first and then the launch; the other round
    // expects the launch alone. No file named Calculator is made in either, as the hook just
    // records the request.
    for (const bool calculatorInstalled : {true, false}) {
        SCOPED_TRACE(calculatorInstalled);
        events_.clear();
        searchPath({calculatorInstalled ? bin : folder("empty bin")});

        // Started whether or not it exists: a missing euro calculator fails silently.
        LaunchCalculator("EuroCalc");

        std::vector<QVariantMap> expected;
        if (calculatorInstalled)
            expected.push_back(topmost("mate-calc"));
        // Built from currentPath() and not from the variable above, because the system may report
        // the folder under another spelling, for instance with a symbolic link resolved.
        expected.push_back(exec(QDir(QDir::currentPath()).filePath("Calculator")));
        EXPECT_EQ(events_, expected);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Really started, a euro calculator that is not in the current folder is named to the user; one
// that is there starts without a word.
TEST_F(CalculatorTest, AMissingEuroCalculatorIsNamed) {
    // Takes away the recording hook of SetUp, so that the launch is really tried and can fail.
    platform::os::setLaunchHook({});
    searchPath({folder("empty bin")});
    const QString current = folder("Mijn documenten/aangifte 2013");
    ASSERT_TRUE(QDir::setCurrent(current));
    testsupport::DialogScript dialogs;

    LaunchCalculator("EuroCalc");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "warning");
    const QStringList text = dialogs.boxes[0].text.split(QLatin1Char('\n'));
    // Stops the test before the lines are indexed; a box with less text would otherwise be read
    // past its end.
    ASSERT_GE(text.size(), 3);
    EXPECT_EQ(text[0], "De eurocalculator is niet gevonden:");
    EXPECT_EQ(text[1], QDir(QDir::currentPath()).filePath("Calculator"));

    dialogs.clear();
    // The stub is an empty shell script, so this launch succeeds and ends at once.
    program(current, "Calculator");
    LaunchCalculator("EuroCalc");
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The two known names match exactly, case included: "calculator" and "eurocalc" start nothing, and
// neither does an empty name.
TEST_F(CalculatorTest, OtherNamesOnlyKeepAnOpenCalculatorOnTop) {
    const QString bin = folder("bin");
    program(bin, "galculator");
    searchPath({bin});

    for (const char* name : {"calculator", "eurocalc", "", "Calc"}) {
        SCOPED_TRACE(name);
        events_.clear();
        LaunchCalculator(QString::fromLatin1(name));
        EXPECT_EQ(events_, (std::vector<QVariantMap>{topmost("galculator")}));
    }
}

// The hook refuses the first request of either name: the launch for Calculator, the on-top request
// for EuroCalc. The exception must end inside LaunchCalculator as a single box.
TEST_F(CalculatorTest, AnErrorOnTheWayShowsFoutBijUitvoeren) {
    const QString bin = folder("bin");
    program(bin, "qalculate-gtk");
    searchPath({bin});
    throwOnLaunch_ = true;
    testsupport::DialogScript dialogs;

    for (const char* name : {"Calculator", "EuroCalc"}) {
        SCOPED_TRACE(name);
        dialogs.boxes.clear();
        EXPECT_NO_THROW(LaunchCalculator(QString::fromLatin1(name)));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, "error");
        EXPECT_EQ(dialogs.boxes[0].text, "Fout bij uitvoeren");
        EXPECT_EQ(dialogs.boxes[0].buttons, QStringList{"OK"});
    }
}

#endif
