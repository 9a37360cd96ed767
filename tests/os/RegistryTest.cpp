/*
 * Tests reading integers from a registry that is kept as a text file in the export format. Each
 * test writes a file through the fixture, opens a key by path and then asks that key for values. A
 * missing key shows as an empty optional from open, while a missing value or one of the wrong type
 * shows as an ERegistryException from readInteger. The file's location is process-wide state taken
 * from a setting, an environment variable or a default, so the test that changes the variable also
 * puts it back.
 */
#include "platform/os/Registry.h"

#include "platform/errors/Errors.h"
#include "tests/support/RegistryFile.h"
#include "tests/support/RegistryText.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using platform::os::RegistryKey;

const char* const Header = testsupport::RegistryExportHeader;
// The section line carries its own line end, so value lines can be appended to it directly.
const char* const WindowInfo = "[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo]\r\n";
// Names no hive: the key is looked up under HKEY_CURRENT_USER, and the same path under
// HKEY_LOCAL_MACHINE does not count.
const QString WindowInfoPath = QStringLiteral("\\Software\\Vesk\\V2013\\WindowInfo");

class RegistryTest : public ::testing::Test {
protected:
    void write(const QByteArray& bytes) { registry_.write(bytes); }

    testsupport::RegistryFile registry_;
};

// What reading one value gives: the key absent, the value absent, a number, or an error.
enum class Outcome { NoKey, NoValue, Number, Error };

// One row of the table test: the file's content, the key and value to ask for, and what must come
// back. The number is compared only when the outcome is Number.
struct Case {
    const char* name;
    std::optional<std::string> file; // nothing: no registry file at all
    QString key;
    QString value;
    Outcome outcome;
    std::int32_t number = 0;
};

std::string withHeader(const std::string& body) {
    return std::string(Header) + body;
}

// Runs every row through the same steps: replace the file, open the key, then check as the outcome
// demands. Later entries in a file win over earlier ones, so a value or a parent key deleted
// further down counts as absent.
TEST_F(RegistryTest, ReadsTheValuesOfAnExportFile) {
    // Hexadecimal 64 is 6 * 16 + 4 = 100, the number the rows built on this text expect.
    const std::string left = std::string(WindowInfo) + "\"Left\"=dword:00000064\r\n";
    // The bytes of hex(4) are little-endian: 1e,00,00,00 is 0x0000001e, so 30. Plain hex is binary
    // data and gives an error even when its four bytes would make 100. A dword is read as signed,
    // so ffffffff gives -1, and nine hex digits are malformed.
    const Case cases[] = {
        {"no file", std::nullopt, WindowInfoPath, "Left", Outcome::NoKey},
        {"no such key", withHeader("[HKEY_CURRENT_USER\\Software\\Vesk]\r\n\"Left\"=dword:1\r\n"),
         WindowInfoPath, "Left", Outcome::NoKey},
        {"key without values", withHeader(WindowInfo), WindowInfoPath, "Left", Outcome::NoValue},
        {"other value only", withHeader(left), WindowInfoPath, "Top", Outcome::NoValue},
        {"dword", withHeader(left), WindowInfoPath, "Left", Outcome::Number, 100},
        {"without leading backslash", withHeader(left), "Software\\Vesk\\V2013\\WindowInfo", "Left",
         Outcome::Number, 100},
        {"names in another case", withHeader(left), "\\SOFTWARE\\vesk\\v2013\\windowinfo", "LEFT",
         Outcome::Number, 100},
        {"all bits set is -1", withHeader(std::string(WindowInfo) + "\"Left\"=dword:ffffffff\r\n"),
         WindowInfoPath, "Left", Outcome::Number, -1},
        {"hex(4) is a dword", withHeader(std::string(WindowInfo) + "\"Left\"=hex(4):1e,00,00,00\n"),
         WindowInfoPath, "Left", Outcome::Number, 30},
        {"string", withHeader(std::string(WindowInfo) + "\"Left\"=\"abc\"\r\n"), WindowInfoPath,
         "Left", Outcome::Error},
        {"string of digits", withHeader(std::string(WindowInfo) + "\"Left\"=\"100\"\r\n"),
         WindowInfoPath, "Left", Outcome::Error},
        {"binary", withHeader(std::string(WindowInfo) + "\"Left\"=hex:64,00,00,00\r\n"),
         WindowInfoPath, "Left", Outcome::Error},
        {"malformed dword", withHeader(std::string(WindowInfo) + "\"Left\"=dword:12345678a\r\n"),
         WindowInfoPath, "Left", Outcome::Error},
        {"comments and LF line ends",
         "Windows Registry Editor Version 5.00\n; exported by hand\n"
         "[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo]\n; \"Left\"=dword:1\n"
         "\"Top\"=dword:00000002\n",
         WindowInfoPath, "Top", Outcome::Number, 2},
        {"commented value is absent",
         withHeader(std::string(WindowInfo) + "; \"Left\"=dword:00000001\r\n"), WindowInfoPath,
         "Left", Outcome::NoValue},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + withHeader(left), WindowInfoPath, "Left",
         Outcome::Number, 100},
        {"same path in another hive",
         withHeader("[HKEY_LOCAL_MACHINE\\Software\\Vesk\\V2013\\WindowInfo]\r\n"
                    "\"Left\"=dword:00000001\r\n"),
         WindowInfoPath, "Left", Outcome::NoKey},
        {"wrapped hex data",
         withHeader(std::string(WindowInfo) + "\"Blob\"=hex:01,02,03,\\\r\n  04,05\r\n" +
                    "\"Left\"=hex(4):07,00,\\\r\n  00,00\r\n"),
         WindowInfoPath, "Left", Outcome::Number, 7},
        {"value deleted later", withHeader(left + "\"Left\"=-\r\n"), WindowInfoPath, "Left",
         Outcome::NoValue},
        {"key deleted later",
         withHeader(left + "\r\n[-HKEY_CURRENT_USER\\Software\\Vesk\\V2013]\r\n"), WindowInfoPath,
         "Left", Outcome::NoKey},
        {"keys sharing a prefix stay apart",
         withHeader(left + "[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfoX]\r\n"
                           "\"Left\"=dword:00000009\r\n"),
         WindowInfoPath, "Left", Outcome::Number, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left, so a row without a file really runs with none.
        QFile::remove(registry_.path());
        if (c.file)
            write(QByteArray::fromStdString(*c.file));
        const std::optional<RegistryKey> key = RegistryKey::open(c.key);
        if (c.outcome == Outcome::NoKey) {
            EXPECT_FALSE(key.has_value());
            continue;
        }
        // The calls below dereference the optional, so an absent key has to stop the test here.
        ASSERT_TRUE(key.has_value());
        // An absent value throws instead of reading as zero, so a caller with a default of its own
        // must ask valueExists first.
        if (c.outcome == Outcome::NoValue) {
            EXPECT_FALSE(key->valueExists(c.value));
            EXPECT_THROW(key->readInteger(c.value), platform::ERegistryException);
            continue;
        }
        // Existence does not depend on the type: strings, binary data and a malformed dword exist
        // too, and only reading them as a number fails.
        EXPECT_TRUE(key->valueExists(c.value));
        if (c.outcome == Outcome::Error)
            EXPECT_THROW(key->readInteger(c.value), platform::ERegistryException);
        else
            EXPECT_EQ(key->readInteger(c.value), c.number);
    }
}

TEST_F(RegistryTest, ReadsTheUtf16FilesThatRegeditWrites) {
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo]\r\n"
                                        "\"Caption\"=\"Vesk \u20ac\"\r\n"
                                        "\"TabHeight\"=dword:00000018\r\n");
    // The byte-order mark puts FF FE at the start of the file, the usual sign of little-endian
    // UTF-16. The euro sign in the text lies outside Latin-1, and 0x18 is 24.
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    write(encoder(text));
    const std::optional<RegistryKey> key = RegistryKey::open(WindowInfoPath);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->readInteger(QStringLiteral("TabHeight")), 24);
    EXPECT_TRUE(key->valueExists(QStringLiteral("Caption")));
}

TEST_F(RegistryTest, WrongTypeMessageNamesValueAndKey) {
    write(QByteArray(Header) + WindowInfo + "\"Left\"=\"abc\"\r\n");
    const std::optional<RegistryKey> key = RegistryKey::open(WindowInfoPath);
    ASSERT_TRUE(key.has_value());
    // The message itself is under test, so the exception is caught here instead of with
    // EXPECT_THROW; FAIL covers the case that nothing is thrown.
    try {
        key->readInteger(QStringLiteral("Left"));
        FAIL() << "no error for a string value";
    } catch (const platform::ERegistryException& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"Left\""), std::string::npos) << message;
        EXPECT_NE(message.find("HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo"),
                  std::string::npos)
            << message;
        // The text must also say what type was found, not only that reading failed.
        EXPECT_NE(message.find("string"), std::string::npos) << message;
    }
}

// An open key keeps the content it was opened with. The second write changes 1 to 2, which only
// the key opened afterwards shows.
TEST_F(RegistryTest, KeyShowsTheFileAsItWasWhenOpened) {
    write(QByteArray(Header) + WindowInfo + "\"Left\"=dword:00000001\r\n");
    const std::optional<RegistryKey> first = RegistryKey::open(WindowInfoPath);
    write(QByteArray(Header) + WindowInfo + "\"Left\"=dword:00000002\r\n");
    const std::optional<RegistryKey> second = RegistryKey::open(WindowInfoPath);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->readInteger(QStringLiteral("Left")), 1);
    EXPECT_EQ(second->readInteger(QStringLiteral("Left")), 2);
}

// Walks down the order of precedence by removing one source at a time. The two files hold
// different numbers, 3 for the setting and 5 for the environment, so the value read tells which
// file was used.
TEST_F(RegistryTest, FileComesFromTheSettingThenTheEnvironment) {
    QTemporaryDir other;
    const QString envFile = other.filePath(QStringLiteral("from env.reg"));
    {
        // The enclosing block closes the file, and so flushes it, before anything reads it. The
        // ASSERT comes before the environment is touched, so leaving early changes nothing there.
        QFile f(envFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(Header) + WindowInfo + "\"Left\"=dword:00000005\r\n");
    }
    write(QByteArray(Header) + WindowInfo + "\"Left\"=dword:00000003\r\n");
    const QByteArray saved = qgetenv("DADUDAZERU_REGISTRY");
    qputenv("DADUDAZERU_REGISTRY", envFile.toLocal8Bit());

    EXPECT_EQ(platform::os::registryFilePath(), registry_.path());
    EXPECT_EQ(RegistryKey::open(WindowInfoPath)->readInteger(QStringLiteral("Left")), 3);
    // An empty path withdraws the setting, which lets the environment variable take effect.
    platform::os::setRegistryFilePath({});
    EXPECT_EQ(platform::os::registryFilePath(), envFile);
    EXPECT_EQ(RegistryKey::open(WindowInfoPath)->readInteger(QStringLiteral("Left")), 5);
    // With neither source left, the default applies. Only its end is checked, since the folder
    // before it can differ between machines.
    qunsetenv("DADUDAZERU_REGISTRY");
    EXPECT_TRUE(
        platform::os::registryFilePath().endsWith(QStringLiteral("/dadudazeru/registry.reg")));

    // qgetenv gives a null array for an unset variable, as distinct from an empty one. The
    // variable is already unset here, so only a former value needs putting back.
    if (!saved.isNull())
        qputenv("DADUDAZERU_REGISTRY", saved);
}

} // namespace
