#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace hostdb::json {

const Value* Value::find(std::string_view name) const {
    for (const auto& [key, value] : asObject())
        if (key == name)
            return &value;
    return nullptr;
}

void Value::set(std::string name, Value value) {
    asObject().emplace_back(std::move(name), std::move(value));
}

const char* Value::kindName() const {
    switch (data_.index()) {
    case 0:
        return "null";
    case 1:
        return "a boolean";
    case 2:
        return "a number";
    case 3:
        return "a text";
    case 4:
        return "an array";
    default:
        return "an object";
    }
}

bool operator==(const Value& a, const Value& b) {
    if (a.data_.index() != b.data_.index())
        return false;
    if (a.isNumber())
        return a.asNumber().value == b.asNumber().value;
    if (a.isArray())
        return a.asArray() == b.asArray();
    if (a.isObject())
        return a.asObject() == b.asObject();
    return a.data_ == b.data_;
}

namespace {

class Reader {
public:
    explicit Reader(std::string_view text)
        : text_(text) {}

    Value document() {
        skipSpace();
        Value v = value(0);
        skipSpace();
        if (pos_ != text_.size())
            fail("unexpected text after the value");
        return v;
    }

private:
    static constexpr int MaxDepth = 256;

    [[noreturn]] void fail(const std::string& what) const {
        int line = 1;
        int column = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw ParseError("line " + std::to_string(line) + ", column " + std::to_string(column) +
                             ": " + what,
                         line, column);
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }

    void expectWord(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word)
            fail("invalid value");
        pos_ += word.size();
    }

    Value value(int depth) {
        if (depth > MaxDepth)
            fail("nesting too deep");
        switch (peek()) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return Value(string());
        case 't':
            expectWord("true");
            return Value(true);
        case 'f':
            expectWord("false");
            return Value(false);
        case 'n':
            expectWord("null");
            return Value(nullptr);
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                return number();
            fail(atEnd() ? "unexpected end of text" : "invalid value");
        }
    }

    Value object(int depth) {
        ++pos_; // {
        Object members;
        skipSpace();
        if (peek() == '}') {
            ++pos_;
            return Value(std::move(members));
        }
        for (;;) {
            skipSpace();
            if (peek() != '"')
                fail("expected a member name");
            std::string name = string();
            skipSpace();
            if (peek() != ':')
                fail("expected ':'");
            ++pos_;
            skipSpace();
            Value v = value(depth + 1);
            members.emplace_back(std::move(name), std::move(v));
            skipSpace();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return Value(std::move(members));
            }
            fail("expected ',' or '}'");
        }
    }

    Value array(int depth) {
        ++pos_; // [
        Array items;
        skipSpace();
        if (peek() == ']') {
            ++pos_;
            return Value(std::move(items));
        }
        for (;;) {
            skipSpace();
            items.push_back(value(depth + 1));
            skipSpace();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return Value(std::move(items));
            }
            fail("expected ',' or ']'");
        }
    }

    Value number() {
        const std::size_t start = pos_;
        bool integral = true;
        if (peek() == '-')
            ++pos_;
        if (peek() == '0') {
            ++pos_;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9')
                ++pos_;
        } else {
            fail("invalid number");
        }
        if (peek() == '.') {
            integral = false;
            ++pos_;
            if (!(peek() >= '0' && peek() <= '9'))
                fail("invalid number");
            while (peek() >= '0' && peek() <= '9')
                ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++pos_;
            if (peek() == '+' || peek() == '-')
                ++pos_;
            if (!(peek() >= '0' && peek() <= '9'))
                fail("invalid number");
            while (peek() >= '0' && peek() <= '9')
                ++pos_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        Number n;
        auto [p, ec] = std::from_chars(first, last, n.value);
        if (ec != std::errc() || p != last || !std::isfinite(n.value))
            fail("number out of range");
        if (integral) {
            std::int64_t i = 0;
            auto [pi, eci] = std::from_chars(first, last, i);
            if (eci == std::errc() && pi == last)
                n.integer = i;
        }
        return Value(n);
    }

    unsigned hex4() {
        if (pos_ + 4 > text_.size())
            fail("invalid \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("invalid \\u escape");
        }
        return code;
    }

    static void appendUtf8(unsigned code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string string() {
        ++pos_; // "
        std::string out;
        for (;;) {
            if (atEnd())
                fail("unterminated text");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in text");
            if (c != '\\') {
                out += c;
                ++pos_;
                continue;
            }
            ++pos_;
            if (atEnd())
                fail("unterminated text");
            const char e = text_[pos_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = hex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (text_.substr(pos_, 2) != "\\u")
                        fail("unpaired surrogate in \\u escape");
                    pos_ += 2;
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail("unpaired surrogate in \\u escape");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    fail("unpaired surrogate in \\u escape");
                }
                appendUtf8(code, out);
                break;
            }
            default:
                fail("invalid escape");
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

Value parse(std::string_view text) {
    return Reader(text).document();
}

void writeString(std::string_view text, std::string& out) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void writeNumber(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0) {
        out += '0'; // also for -0
        return;
    }
    char buf[64];
    std::to_chars_result r{};
    if (std::trunc(value) == value && std::fabs(value) < 1e15)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    else
        r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void write(const Value& value, std::string& out) {
    if (value.isNull()) {
        out += "null";
    } else if (value.isBool()) {
        out += value.asBool() ? "true" : "false";
    } else if (value.isNumber()) {
        const Number& n = value.asNumber();
        if (n.integer)
            out += std::to_string(*n.integer);
        else
            writeNumber(n.value, out);
    } else if (value.isString()) {
        writeString(value.asString(), out);
    } else if (value.isArray()) {
        out += '[';
        bool first = true;
        for (const Value& item : value.asArray()) {
            if (!first)
                out += ',';
            first = false;
            write(item, out);
        }
        out += ']';
    } else {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.asObject()) {
            if (!first)
                out += ',';
            first = false;
            writeString(key, out);
            out += ':';
            write(item, out);
        }
        out += '}';
    }
}

std::string write(const Value& value) {
    std::string out;
    write(value, out);
    return out;
}

} // namespace hostdb::json
