/*
 * Reads an exported registry text into a map of keys, keeping just what lies below the current
 * user's hive. load reads the bytes, and parse decodes them, joins wrapped lines and applies them
 * from top to bottom, so later lines override or delete what earlier ones set. Lines it cannot
 * understand are skipped, not reported. Keys and value names are stored case-folded, and key()
 * folds its argument the same way before looking it up. Numbers are kept for dword data only;
 * other data is remembered by its type name.
 */
#include "platform/os/RegistryFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

namespace platform::os {

namespace {

// Written in lower case because they are compared with case-folded paths.
const QString CurrentUserHive = QStringLiteral("hkey_current_user");
const QString CurrentUserShort = QStringLiteral("hkcu");

// The byte order mark decides the encoding and is cut off, since otherwise it would stick to the
// first line. Without a mark the bytes are tried as UTF-8.
QString decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE)(bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE)(bytes.sliced(2));
    QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    // Older exports are in the ANSI code page; Latin-1 keeps every ASCII name intact.
    return QStringDecoder(QStringConverter::Latin1)(body);
}

// Physical lines joined where a line ends in a backslash (regedit wraps long hex data so).
QStringList logicalLines(const QString& text) {
    QStringList lines;
    QString pending;
    bool continuing = false;
    const QStringList physical = text.split(QLatin1Char('\n'));
    for (QString line : physical) {
        // The carriage return has to go first, or the backslash before it would not be at the end
        // of the line.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (continuing)
            line = line.trimmed();
        const bool continues =
            line.endsWith(QLatin1Char('\\')) && !line.startsWith(QLatin1Char('['));
        if (continues)
            line.chop(1);
        pending += line;
        continuing = continues;
        if (!continuing) {
            lines.push_back(pending);
            pending.clear();
        }
    }
    // Text that ends in the middle of a continuation still yields what was collected.
    if (!pending.isEmpty())
        lines.push_back(pending);
    return lines;
}

// A quoted text starting at pos (which holds the opening quote), with \\ and \" escapes. pos ends
// after the closing quote; nothing when the quote is not closed.
std::optional<QString> quoted(const QString& line, qsizetype& pos) {
    QString out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the text.
            out += line[++i];
        } else if (c == QLatin1Char('"')) {
            pos = i + 1;
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parseDword(const QString& digits) {
    // Eight hex digits are exactly 32 bits, so a longer number cannot fit.
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // toUInt also accepts a prefix such as 0x, which is no part of the format: "0x1f" converts to
    // 31 but is refused here for its x.
    for (QChar c : digits)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<QByteArray> parseHexBytes(const QString& list) {
    QByteArray bytes;
    // Empty parts are skipped, so a trailing comma does no harm, and an empty list gives no bytes
    // rather than a failure.
    const QStringList parts = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        bool ok = false;
        const uint byte = part.toUInt(&ok, 16);
        if (!ok || part.size() > 2)
            return std::nullopt;
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// Returns the type name, with a number only when the data is a readable dword. A damaged dword
// keeps its type but has no number, so the value still exists for its readers.
RegistryValue parseData(const QString& data) {
    if (data.startsWith(QLatin1Char('"')))
        return {QStringLiteral("string"), std::nullopt};
    const qsizetype colon = data.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {QStringLiteral("unknown"), std::nullopt};
    const QString type = data.left(colon).trimmed().toLower();
    const QString rest = data.mid(colon + 1).trimmed();
    if (type == QLatin1String("dword"))
        return {type, parseDword(rest)};
    // The same dword written as raw bytes, lowest first. The loop starts at the last byte:
    // 0a,01,00,00 builds 0, 0, 1 and then 0x10a, which is 266.
    if (type == QLatin1String("hex(4)")) {
        const std::optional<QByteArray> bytes = parseHexBytes(rest);
        if (bytes && bytes->size() == 4) {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | static_cast<std::uint8_t>((*bytes)[i]);
            return {QStringLiteral("dword"), value};
        }
        return {QStringLiteral("dword"), std::nullopt};
    }
    return {type, std::nullopt};
}

} // namespace

// Splitting and joining drops leading, trailing and doubled backslashes, so "\Software\\Test\" and
// "software\test" name the same key.
QString RegistryFile::normalizedKey(const QString& keyPath) {
    const QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\')).toCaseFolded();
}

RegistryFile RegistryFile::parse(const QByteArray& bytes) {
    RegistryFile file;
    Values* current = nullptr; // nullptr while in a key of another hive or before any key
    const QStringList lines = logicalLines(decode(bytes));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Cleared before the header is examined, so values under a broken, foreign or deleted
            // key are not added to the key before it. It also lets go of a key that the removal
            // below may erase.
            current = nullptr;
            // The last bracket is taken, because a key name may itself contain one.
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            if (close < 0)
                continue;
            QString path = line.mid(1, close - 1).trimmed();
            const bool remove = path.startsWith(QLatin1Char('-'));
            if (remove)
                path = path.mid(1);
            // Both spellings of the hive are stripped, so [HKCU\Software\X] and
            // [HKEY_CURRENT_USER\Software\X] are both stored as "software\x". The hive itself is
            // stored under the empty path.
            const QString folded = normalizedKey(path);
            QString below;
            if (folded == CurrentUserHive || folded == CurrentUserShort)
                below.clear();
            else if (folded.startsWith(CurrentUserHive + QLatin1Char('\\')))
                below = folded.mid(CurrentUserHive.size() + 1);
            else if (folded.startsWith(CurrentUserShort + QLatin1Char('\\')))
                below = folded.mid(CurrentUserShort.size() + 1);
            else
                continue;
            if (remove) {
                // A key goes with everything below it.
                for (auto it = file.keys_.begin(); it != file.keys_.end();) {
                    // The added backslash keeps siblings: removing "software\a" takes
                    // "software\a\b" but leaves "software\ab". An empty path removes all keys read
                    // so far.
                    const bool inside = it->first == below || below.isEmpty() ||
                                        it->first.startsWith(below + QLatin1Char('\\'));
                    it = inside ? file.keys_.erase(it) : std::next(it);
                }
                continue;
            }
            // Creates the key even if no values follow, so an empty key is still found. A repeated
            // header continues the same key.
            current = &file.keys_[below];
            continue;
        }
        if (current == nullptr)
            continue;
        QString name;
        qsizetype pos = 0;
        // The @ sign stands for the key's default value, which is stored under the empty name.
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (line.startsWith(QLatin1Char('"'))) {
            std::optional<QString> parsed = quoted(line, pos);
            if (!parsed)
                continue;
            name = *parsed;
        } else {
            continue;
        }
        const QString afterName = line.mid(pos).trimmed();
        if (!afterName.startsWith(QLatin1Char('=')))
            continue;
        const QString data = afterName.mid(1).trimmed();
        const QString key = name.toCaseFolded();
        // A bare minus deletes the value read earlier, if there is one. A quoted "-" is ordinary
        // text and does not match.
        if (data == QLatin1String("-")) {
            current->erase(key);
            continue;
        }
        (*current)[key] = parseData(data);
    }
    return file;
}

// Nothing means that the file could not be opened; an empty file gives a RegistryFile without
// keys.
std::optional<RegistryFile> RegistryFile::load(const QString& filePath) {
    QFile f(filePath);
    if (filePath.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(f.readAll());
}

// The path is relative to the hive and must not include its name. The pointer leads into this
// object, so it must not be used after the object is gone; null means there is no such key.
const RegistryFile::Values* RegistryFile::key(const QString& keyPath) const {
    const auto it = keys_.find(normalizedKey(keyPath));
    return it == keys_.end() ? nullptr : &it->second;
}

} // namespace platform::os
