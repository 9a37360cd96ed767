/*
 * Turns script text into a list of commands, and key names or single characters into key strokes
 * that hold both a Qt key code and the text the key types. parseScript goes through the text line
 * by line, checks the arguments of each command and hands key names to parseKeyName. The key
 * functions report a bad name as an empty optional; the script level turns a fault into a
 * UsageError that starts with the source and line from Script::where. Parsing stops at the first
 * error, so a caller gets a whole script or none.
 */
#include "Script.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtTest/QTest>

namespace veskhost {

namespace {

struct NamedKey {
    const char* name;
    Qt::Key key;
    const char* text; // what the key types without modifiers, as the desktop delivers it
};

// Searched before letters, digits and function keys, so an entry added under such a name would win
// over them. An empty text marks a key that types nothing.
constexpr NamedKey namedKeys[] = {
    {"Enter", Qt::Key_Return, "\r"},
    {"Tab", Qt::Key_Tab, "\t"},
    {"Escape", Qt::Key_Escape, "\x1b"},
    {"Backspace", Qt::Key_Backspace, "\b"},
    {"Delete", Qt::Key_Delete, ""},
    {"Insert", Qt::Key_Insert, ""},
    {"Home", Qt::Key_Home, ""},
    {"End", Qt::Key_End, ""},
    {"Up", Qt::Key_Up, ""},
    {"Down", Qt::Key_Down, ""},
    {"Left", Qt::Key_Left, ""},
    {"Right", Qt::Key_Right, ""},
    {"PageUp", Qt::Key_PageUp, ""},
    {"PageDown", Qt::Key_PageDown, ""},
    {"Space", Qt::Key_Space, " "},
};

// Resolves a key without modifiers, ignoring case. A lone "f" is the letter, because the
// one-character branch returns before the function keys are tried.
std::optional<KeyStroke> baseKey(const QString& name) {
    for (const NamedKey& k : namedKeys)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return KeyStroke{k.key, {}, QString::fromLatin1(k.text)};
    if (name.size() == 1) {
        const QChar c = name.at(0).toUpper();
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            return KeyStroke{
                // Relies on Qt's letter codes being consecutive: "C" gives Key_A + 2, which is
                // Key_C. The text is lower case however the name was written; capitals come from
                // Shift in parseKeyName.
                static_cast<Qt::Key>(Qt::Key_A + (c.unicode() - 'A')), {}, QString(c.toLower())};
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return KeyStroke{static_cast<Qt::Key>(Qt::Key_0 + (c.unicode() - '0')), {}, QString(c)};
    }
    if (name.size() >= 2 && name.at(0).toUpper() == QLatin1Char('F')) {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        // toInt would read "01" as 1, so the leading zero is refused separately: F1 to F12 pass,
        // F01 and F13 do not.
        if (ok && n >= 1 && n <= 12 && !name.mid(1).startsWith(QLatin1Char('0')))
            return KeyStroke{static_cast<Qt::Key>(Qt::Key_F1 + (n - 1)), {}, QString()};
    }
    return std::nullopt;
}

} // namespace

// Everything before the last "+" must be a modifier, in any order. An empty name or one ending in
// "+" leaves an empty last part, which baseKey refuses.
std::optional<KeyStroke> parseKeyName(const QString& name) {
    const QStringList parts = name.split(QLatin1Char('+'));
    Qt::KeyboardModifiers modifiers;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString& m = parts.at(i);
        if (m.compare(QLatin1String("Ctrl"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::ControlModifier;
        else if (m.compare(QLatin1String("Shift"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::ShiftModifier;
        else if (m.compare(QLatin1String("Alt"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::AltModifier;
        else
            return std::nullopt;
    }
    std::optional<KeyStroke> key = baseKey(parts.last());
    if (!key)
        return std::nullopt;
    key->modifiers = modifiers;
    // What the key types under its modifiers, as the desktop's keyboard delivers it: Shift gives
    // capitals, Ctrl+letter the control character, Alt nothing; Shift+Tab is the back-tab key.
    if (key->key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier)) {
        key->key = Qt::Key_Backtab;
        key->text.clear();
    }
    // The order of these tests decides combinations: Ctrl+Alt+C types nothing, and Ctrl+Shift+C
    // gives the control character 3 (Key_C - Key_A + 1), not a capital. Return and Backspace keep
    // their text under Ctrl.
    if (modifiers & Qt::AltModifier) {
        key->text.clear();
    } else if (modifiers & Qt::ControlModifier) {
        if (key->key >= Qt::Key_A && key->key <= Qt::Key_Z)
            key->text = QString(QChar(key->key - Qt::Key_A + 1));
        else if (key->key != Qt::Key_Return && key->key != Qt::Key_Backspace)
            key->text.clear();
    } else if ((modifiers & Qt::ShiftModifier) && key->key >= Qt::Key_A && key->key <= Qt::Key_Z) {
        key->text = key->text.toUpper();
    }
    return key;
}

// The key code comes from the upper-case form while the text keeps the character as given, so "a"
// and "A" share a key and differ only in text. No modifier is set here.
KeyStroke keyForCharacter(QChar character) {
    KeyStroke k;
    k.text = QString(character);
    const QChar upper = character.toUpper();
    if (character.unicode() < 0x80) {
        k.key = character == QLatin1Char(' ')
                    ? Qt::Key_Space
                    : QTest::asciiToKey(static_cast<char>(upper.unicode()));
    } else if (upper.unicode() <= 0xFF) {
        // The upper-case form is what must fit Latin-1: U+00E9 becomes key 0xC9, but U+00FF has
        // its capital at U+0178 and ends up as Key_unknown, with its text intact.
        k.key = static_cast<Qt::Key>(upper.unicode()); // Latin-1 keys carry their code
    } else {
        k.key = Qt::Key_unknown;
    }
    return k;
}

QString Script::where(int line) const {
    return QStringLiteral("%1 line %2: ").arg(source).arg(line);
}

namespace {

// Accepts only a complete int of at least low; empty text, "12x" and overflow all make toInt fail.
int toNumber(const Script& s, int line, const QString& word, const QString& text, int low) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low)
        throw UsageError(
            (s.where(line) + word + QStringLiteral(": bad number \"") + text + QStringLiteral("\""))
                .toStdString());
    return n;
}

} // namespace

Script parseScript(const QString& text, const QString& source) {
    Script script;
    // Must be set before the loop, since where() reads it for every error message.
    script.source = source;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // Counted from 1 and including skipped lines, so messages match an editor's numbering.
        const int lineNo = i + 1;
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        int start = 0;
        while (start < line.size() && line.at(start).isSpace())
            ++start;
        // "#" starts a comment only as the first non-blank character; in "type a # b" it is part
        // of the text.
        if (start == line.size() || line.at(start) == QLatin1Char('#'))
            continue;
        // For "  type  hi", start is 2 and end is 6, so rest is " hi": one blank separates, the
        // second belongs to the text.
        int end = start;
        while (end < line.size() && !line.at(end).isSpace())
            ++end;
        const QString word = line.mid(start, end - start);
        // The rest of the line after one separator, verbatim (type and shot take all of it).
        const QString rest = end < line.size() ? line.mid(end + 1) : QString();
        const QStringList args =
            rest.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // Always throws, so code after a failed check is not reached; the key case depends on this
        // when it dereferences its optional.
        auto fail = [&](const QString& what) {
            throw UsageError((script.where(lineNo) + what).toStdString());
        };
        // Has to come before any args.at(), which needs a valid index.
        auto expectArgs = [&](qsizetype n, const char* usage) {
            if (args.size() != n)
                fail(QStringLiteral("usage: ") + QLatin1String(usage));
        };

        Command c;
        c.line = lineNo;
        c.word = word;
        const QString w = word.toLower();
        if (w == QLatin1String("key")) {
            expectArgs(1, "key NAME");
            const auto key = parseKeyName(args.at(0));
            if (!key)
                fail(QStringLiteral("bad key name \"") + args.at(0) + QStringLiteral("\""));
            c.kind = Command::Kind::Key;
            c.key = *key;
        } else if (w == QLatin1String("type")) {
            c.kind = Command::Kind::Type;
            c.text = rest;
        } else if (w == QLatin1String("answer")) {
            expectArgs(1, "answer OK|Cancel|Yes|No|Abort|Retry|Ignore");
            static const QStringList buttons = {QStringLiteral("OK"),    QStringLiteral("Cancel"),
                                                QStringLiteral("Yes"),   QStringLiteral("No"),
                                                QStringLiteral("Abort"), QStringLiteral("Retry"),
                                                QStringLiteral("Ignore")};
            c.kind = Command::Kind::Answer;
            // Stores the list's spelling, so "answer ok" yields "OK". Text still empty afterwards
            // means no button matched.
            for (const QString& b : buttons)
                if (b.compare(args.at(0), Qt::CaseInsensitive) == 0)
                    c.text = b;
            if (c.text.isEmpty())
                fail(QStringLiteral("unknown button \"") + args.at(0) +
                     QStringLiteral("\" (OK, Cancel, Yes, No, Abort, Retry or Ignore)"));
        } else if (w == QLatin1String("pdf")) {
            if (rest.trimmed().isEmpty())
                fail(QStringLiteral("usage: pdf FILE"));
            c.kind = Command::Kind::Pdf;
            // Taken from rest rather than args, so blanks inside a file name survive.
            c.text = rest.trimmed();
        } else if (w == QLatin1String("tab")) {
            expectArgs(1, "tab N");
            c.kind = Command::Kind::Tab;
            c.a = toNumber(script, lineNo, word, args.at(0), 0);
        } else if (w == QLatin1String("click")) {
            expectArgs(1, "click NAME");
            c.kind = Command::Kind::Click;
            c.text = args.at(0);
        } else if (w == QLatin1String("cell")) {
            expectArgs(2, "cell ROW COL");
            c.kind = Command::Kind::Cell;
            c.a = toNumber(script, lineNo, word, args.at(0), 0);
            c.b = toNumber(script, lineNo, word, args.at(1), 0);
        } else if (w == QLatin1String("resize")) {
            expectArgs(2, "resize WIDTH HEIGHT");
            c.kind = Command::Kind::Resize;
            c.a = toNumber(script, lineNo, word, args.at(0), 1);
            c.b = toNumber(script, lineNo, word, args.at(1), 1);
        } else if (w == QLatin1String("move")) {
            expectArgs(2, "move LEFT TOP");
            c.kind = Command::Kind::Move;
            // Positions may be negative, down to -100000, whereas resize needs at least 1.
            c.a = toNumber(script, lineNo, word, args.at(0), -100000);
            c.b = toNumber(script, lineNo, word, args.at(1), -100000);
        } else if (w == QLatin1String("close")) {
            expectArgs(0, "close");
            c.kind = Command::Kind::Close;
        } else if (w == QLatin1String("state")) {
            expectArgs(0, "state");
            c.kind = Command::Kind::State;
        } else if (w == QLatin1String("shot")) {
            if (rest.trimmed().isEmpty())
                fail(QStringLiteral("usage: shot FILE"));
            c.kind = Command::Kind::Shot;
            c.text = rest.trimmed();
        } else if (w == QLatin1String("wait")) {
            expectArgs(1, "wait MS");
            c.kind = Command::Kind::Wait;
            c.a = toNumber(script, lineNo, word, args.at(0), 0);
        } else {
            fail(QStringLiteral("unknown command \"") + word + QStringLiteral("\""));
        }
        script.commands.push_back(std::move(c));
    }
    return script;
}

} // namespace veskhost
