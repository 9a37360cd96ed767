/*
 * Turns JSON text into a Value tree and a Value tree back into compact JSON text. Reading is
 * event-driven: parse() runs the library's SAX parser over the text, and Builder hangs each value
 * it reports in the tree, keeping a stack of the containers still open. A syntax error or a
 * repeated member name leaves as a ParseError, so no half-built tree is returned. Writing is a
 * plain recursion that appends to one string, with numbers and texts formatted by their own
 * helpers.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace hostdb::json {

namespace {

// Builds the value from the parser's events, as the library's own DOM builder does, but refuses
// a member name given twice in one object and puts the position into every error.
class Builder {
public:
    // Keeps only a view: the text must outlive the builder, since parse_error() scans it again to
    // find the line.
    explicit Builder(std::string_view text)
        : text_(text) {}

    Value& result() { return root_; }

    // The event handlers return true to let the parser go on; a failure is thrown instead of
    // returned as false.
    bool null() { return put(Value(nullptr)); }
    bool boolean(bool b) { return put(Value(b)); }
    bool number_integer(Value::number_integer_t n) { return put(Value(n)); }
    bool number_unsigned(Value::number_unsigned_t n) { return put(Value(n)); }
    bool number_float(Value::number_float_t d, const Value::string_t&) { return put(Value(d)); }
    bool string(Value::string_t& s) { return put(Value(std::move(s))); }
    bool binary(Value::binary_t& b) { return put(Value::binary(std::move(b))); }

    // The size argument is ignored. The stack takes the address of the object inside the tree, so
    // later members go straight into their final place.
    bool start_object(std::size_t) {
        open_.push_back(place(Value::object()));
        return true;
    }
    bool key(Value::string_t& name) {
        Value& object = *open_.back();
        if (object.contains(name))
            throw ParseError("member \"" + name + "\" given twice in one object");
        // Indexing inserts the member as null, hence the duplicate check before it. The value that
        // follows overwrites that null through this pointer.
        member_ = &object[name];
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(place(Value::array()));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    // position counts the characters read, the offending one included.
    bool parse_error(std::size_t position, const std::string&, const Value::exception& e) {
        const std::size_t at = std::min(position > 0 ? position - 1 : 0, text_.size());
        std::size_t line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < at; ++i)
            if (text_[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        throw ParseError("line " + std::to_string(line) + ", column " +
                         std::to_string(at - lineStart + 1) + ": " + description(e));
    }

private:
    // The library's message without its exception id and its own position:
    // "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error ...".
    static std::string description(const Value::exception& e) {
        std::string_view what = e.what();
        if (const auto id = what.find("] ");
            what.starts_with("[json.exception.") && id != what.npos)
            what.remove_prefix(id + 2);
        // Other messages, such as the one for a number too large for a double, have no position
        // prefix and stay whole.
        if (what.starts_with("parse error"))
            if (const auto colon = what.find(": "); colon != what.npos)
                what.remove_prefix(colon + 2);
        return std::string(what);
    }

    // Puts a value where the text has it: the whole text, the next item of the open array or
    // the member just named. Nothing is added to a container while one of its items is open,
    // so the pointers on the stack stay valid.
    Value* place(Value&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Value& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(v));
            // Taken after the push, which may move the array's items.
            return &container.back();
        }
        *member_ = std::move(v);
        // The pointer stays good for a nested container on the stack even after that container's
        // own keys have redirected member_.
        return member_;
    }
    bool put(Value&& v) {
        place(std::move(v));
        return true;
    }

    std::string_view text_;
    Value root_;
    // Innermost open container last; empty before the root value and again once it is complete.
    std::vector<Value*> open_;
    Value* member_ = nullptr;
};

// Appends the shortest digits that read back as the same double. JSON has no infinity or NaN, so
// these become null.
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
    // Whole numbers go through an integer, because the shortest form of 100000 would be "1e+05".
    // Below 1e15 a double holds every integer exactly and the cast cannot overflow.
    if (std::trunc(value) == value && std::fabs(value) < 1e15)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    else
        r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

} // namespace

Value parse(std::string_view text) {
    Builder builder(text);
    // The result can be ignored because Builder throws on every error. Text left over after the
    // first complete value is an error too.
    Value::sax_parse(text, &builder);
    return std::move(builder.result());
}

// The phrases carry their article so that they fit into a sentence of an error message.
const char* kindName(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        return "null";
    case Value::value_t::boolean:
        return "a boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
        return "a number";
    case Value::value_t::string:
        return "a text";
    case Value::value_t::array:
        return "an array";
    case Value::value_t::object:
        return "an object";
    case Value::value_t::binary:
        return "binary data";
    }
    return "null";
}

// Appends the text in quotes. Bytes from 0x80 up pass through unchanged, so UTF-8 stays as it is
// and is not checked.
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

// Appends to out without clearing it, so pieces can be collected in one string. Recurses once per
// nesting level.
void write(const Value& value, std::string& out) {
    switch (value.type()) {
    case Value::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Value::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    // Kept apart from the signed case so that values above the int64 maximum do not come out
    // negative.
    case Value::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Value::value_t::number_float:
        writeNumber(value.get<double>(), out);
        break;
    case Value::value_t::string:
        writeString(value.get_ref<const std::string&>(), out);
        break;
    case Value::value_t::array: {
        out += '[';
        bool first = true;
        for (const Value& item : value) {
            if (!first)
                out += ',';
            first = false;
            write(item, out);
        }
        out += ']';
        break;
    }
    case Value::value_t::object: {
        out += '{';
        bool first = true;
        // Members come out in the object's own iteration order, without any sorting here.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            writeString(it.key(), out);
            out += ':';
            write(it.value(), out);
        }
        out += '}';
        break;
    }
    case Value::value_t::null:
    case Value::value_t::discarded:
    case Value::value_t::binary: // never read from JSON text
        out += "null";
        break;
    }
}

std::string write(const Value& value) {
    std::string out;
    write(value, out);
    return out;
}

} // namespace hostdb::json
