/*
 * Runs one prepared SQLite statement and converts between Value and SQLite's storage. The order of
 * use is bind, then step until it returns false, reading columns only while it returned true, then
 * reset before the next bind. Bound texts stay in texts_, which SQLite reads directly, so those
 * buffers must outlive the binding. Failures of preparing, binding and stepping go through raise.
 */
#include "SqliteConnection.h"
#include "SqliteDriver.h"

#include <cmath>

namespace platform::db::sqlite {

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& path, const std::string& sql)
    : db_(db)
    , path_(path)
    , sql_(sql) {
    const int rc =
        sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is dealt with here;
        // finalizing a null one does nothing.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        raise(db, rc, path, "Invalid SQL statement \"" + sql + "\"");
    }
    // SQLite numbers parameters from 1, so three parameters give four places and place 0 stays
    // unused. The vector is not resized again, which keeps the buffers where SQLite was told they
    // are.
    texts_.resize(static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_)) + 1);
}

// The body runs before the members are destroyed, so SQLite gives up the statement while the bound
// texts still exist.
SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

int SqliteStatement::parameterCount() const {
    return sqlite3_bind_parameter_count(stmt_);
}

// The first character is the marker: ":id" gives "id". A plain "?" has no name and gives an empty
// string.
std::string SqliteStatement::parameterName(int index) const {
    const char* raw = sqlite3_bind_parameter_name(stmt_, index);
    return raw ? std::string(raw + 1) : std::string();
}

// SQLite refuses a bind on a statement that has been stepped and not reset, and that refusal is
// raised here like the others.
void SqliteStatement::bind(int index, const Value& value) {
    int rc = SQLITE_OK;
    if (const auto* s = std::get_if<std::string>(&value)) {
        if (index >= 1 && static_cast<std::size_t>(index) < texts_.size()) {
            // The buffer SQLite does not read now takes the text; a bind SQLite refuses leaves
            // it reading the other one, untouched.
            Kept& kept = texts_[static_cast<std::size_t>(index)];
            // With bound at 0 the text goes into buffer 1, and bound becomes 1 once SQLite accepts
            // it; the next text then goes into buffer 0.
            const int spare = 1 - kept.bound;
            std::string& text = kept.buffers[static_cast<std::size_t>(spare)];
            text.assign(*s);
            rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                   SQLITE_STATIC);
            if (rc == SQLITE_OK) {
                kept.bound = spare;
            }
        } else {
            rc = sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()),
                                   SQLITE_TRANSIENT); // no such parameter: SQLite says so
        }
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (const auto* c = std::get_if<Currency>(&value)) {
        rc = sqlite3_bind_double(stmt_, index, c->toDouble());
    } else if (const auto* u = std::get_if<UnrepresentableNumber>(&value)) {
        rc = sqlite3_bind_double(stmt_, index, u->stored);
    } else {
        rc = sqlite3_bind_null(stmt_, index);
    }
    if (rc != SQLITE_OK) {
        raise(db_, rc, path_, "Cannot bind a parameter");
    }
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Ends the failed run before the exception leaves. The bindings stay, unlike after reset().
    sqlite3_reset(stmt_);
    raise(db_, rc, path_, "Cannot run \"" + sql_ + "\"");
}

void SqliteStatement::reset() noexcept {
    sqlite3_reset(stmt_);
    // Parameters go back to NULL, so one left unbound in the next run cannot carry over its old
    // value. The buffers keep their memory for reuse.
    sqlite3_clear_bindings(stmt_);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string SqliteStatement::text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    // Asked after the text, because fetching the text may convert the column, and the length must
    // be that of the converted form.
    const int n = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n))
                : std::string();
}

Value SqliteStatement::value(int column, FieldType type) const {
    // Read before the column is fetched, since a conversion can make the reported type
    // meaningless.
    const int kind = sqlite3_column_type(stmt_, column);
    if (kind == SQLITE_NULL) {
        return {};
    }
    switch (type) {
    case FieldType::String: {
        std::string t = text(column);
        // An empty text reads as null, so callers see no difference between the two.
        if (t.empty()) {
            return {};
        }
        return t;
    }
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (kind == SQLITE_FLOAT) {
            // A whole number stored as a real is that number; a fraction, or a value past 64
            // bits, is kept as it stands rather than cut.
            const double d = sqlite3_column_double(stmt_, column);
            // The lower bound, -2^63, is a valid 64-bit integer, while 2^63 is one too many, hence
            // >= and <. So 3.0 becomes 3, and 3.5 stays an UnrepresentableNumber.
            if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                return static_cast<std::int64_t>(d);
            }
            return UnrepresentableNumber{d};
        }
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
    case FieldType::Currency: {
        const double d = sqlite3_column_double(stmt_, column);
        if (!Currency::representable(d)) {
            return UnrepresentableNumber{d};
        }
        return Currency::fromDoubleNearest(d);
    }
    }
    return {};
}

// The count belongs to the connection, not to this statement, so read it before another statement
// changes rows.
std::int64_t SqliteStatement::rowsChanged() const {
    return sqlite3_changes(db_);
}

// Also kept per connection: another insert on it replaces the key.
std::int64_t SqliteStatement::insertedKey() const {
    return sqlite3_last_insert_rowid(db_);
}

} // namespace platform::db::sqlite
