#pragma once

// The script language of `vesk-host run --script` (docs/harness.md): one command a line.

#include <QString>
#include <Qt>
#include <optional>
#include <stdexcept>
#include <vector>

namespace veskhost {

// A usage or script error: exit status 2, the message on stderr.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct KeyStroke {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QString text; // the character the key produces, empty for none
};

// "Ctrl+Shift+Tab", "F12", "a": nothing for a name that is not a key.
std::optional<KeyStroke> parseKeyName(const QString& name);
// The key press that types one character.
KeyStroke keyForCharacter(QChar character);

struct Command {
    enum class Kind {
        Key,
        Type,
        Answer,
        Pdf,
        Tab,
        Click,
        Cell,
        Resize,
        Move,
        Close,
        State,
        Shot,
        Wait
    };
    Kind kind = Kind::State;
    int line = 0;  // in the script, from 1
    QString word;  // the command as written, for messages
    QString text;  // type: the text; answer: the button; click: the name; shot, pdf: the file
    int a = 0;     // tab: page; cell: row; resize: width; move: left; wait: milliseconds
    int b = 0;     // cell: column; resize: height; move: top
    KeyStroke key; // key
};

struct Script {
    QString source; // the file name, or "stdin"
    std::vector<Command> commands;
    // "SOURCE line N: " for messages
    QString where(int line) const;
};

// Reads a whole script; UsageError "SOURCE line N: ..." for an unknown command, a bad key name,
// a bad button or a bad number.
Script parseScript(const QString& text, const QString& source);

} // namespace veskhost
