#include "PgConnection.h"
#include "PgSql.h"
#include "platform/errors/Errors.h"

#include <cstdlib>

namespace platform::db::postgres {

PgStatement::PgStatement(PgConnection& connection, const std::string& sql)
    : connection_(connection)
    , sql_(sql) {
    NumberedSql numbered = numberParameters(sql);
    server_ = std::move(numbered.sql);
    names_ = std::move(numbered.names);
    values_.resize(names_.size());
    prepare();
}

PgStatement::~PgStatement() {
    connection_.forget(std::move(name_), generation_);
}

void PgStatement::prepare() {
    std::string name = connection_.nextStatementName();
    connection_.prepareOnServer(name, server_, static_cast<int>(names_.size()), sql_);
    name_ = std::move(name);
    generation_ = connection_.generation();
}

int PgStatement::parameterCount() const {
    return static_cast<int>(names_.size());
}

std::string PgStatement::parameterName(int index) const {
    if (index < 1 || index > parameterCount()) {
        return {};
    }
    return names_[static_cast<std::size_t>(index - 1)];
}

void PgStatement::bind(int index, const Value& value) {
    if (index < 1 || index > parameterCount()) {
        throw EDatabaseError("Cannot bind a parameter: \"" + sql_ + "\" has no parameter " +
                             std::to_string(index));
    }
    std::optional<std::string> text = parameterText(value);
    if (text && text->find('\0') != std::string::npos) {
        // The text format ends a value at its first NUL; it is refused rather than cut.
        throw EDatabaseError("Cannot bind a parameter of \"" + sql_ +
                             "\": a text holding a NUL character cannot be stored");
    }
    values_[static_cast<std::size_t>(index - 1)] = std::move(text);
}

bool PgStatement::step() {
    if (!ran_) {
        for (int attempt = 0;; ++attempt) {
            try {
                if (generation_ != connection_.generation()) {
                    prepare(); // the connection was made again since
                }
                result_ = connection_.runPrepared(name_, values_, sql_);
                break;
            } catch (const EDatabaseError&) {
                // A connection that broke outside a transaction is made again, and a statement
                // run outside one is run once more: nothing of it happened.
                if (attempt > 0 || !connection_.recover()) {
                    throw;
                }
            }
        }
        ran_ = true;
        row_ = 0;
    } else if (row_ < PQntuples(result_.get())) {
        ++row_;
    }
    return row_ < PQntuples(result_.get());
}

void PgStatement::reset() noexcept {
    result_.reset();
    ran_ = false;
    row_ = -1;
    for (auto& v : values_) {
        v.reset();
    }
}

const char* PgStatement::cell(int column) const {
    if (!result_ || row_ < 0 || row_ >= PQntuples(result_.get()) || column < 0 ||
        column >= PQnfields(result_.get())) {
        return nullptr;
    }
    if (PQgetisnull(result_.get(), row_, column)) {
        return nullptr;
    }
    return PQgetvalue(result_.get(), row_, column);
}

bool PgStatement::isNull(int column) const {
    return cell(column) == nullptr;
}

std::int64_t PgStatement::integer(int column) const {
    const char* c = cell(column);
    if (c == nullptr) {
        return 0;
    }
    return integerFromText(c).value_or(0);
}

std::string PgStatement::text(int column) const {
    const char* c = cell(column);
    return c ? std::string(c) : std::string();
}

Value PgStatement::value(int column, FieldType type) const {
    const char* c = cell(column);
    if (c == nullptr) {
        return {};
    }
    switch (type) {
    case FieldType::String:
        if (*c == '\0') {
            return {};
        }
        return std::string(c);
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (const auto i = integerFromText(c)) {
            return *i;
        }
        return UnrepresentableNumber{numberFromText(c)};
    case FieldType::Currency:
        if (const auto money = moneyFromText(c)) {
            return *money;
        }
        return UnrepresentableNumber{numberFromText(c)};
    }
    return {};
}

std::int64_t PgStatement::rowsChanged() const {
    if (!result_) {
        return 0;
    }
    return std::atoll(PQcmdTuples(result_.get()));
}

std::int64_t PgStatement::insertedKey() const {
    // The INSERT ends with RETURNING the row key: its last column.
    if (!result_ || PQntuples(result_.get()) == 0 || PQnfields(result_.get()) == 0) {
        return 0;
    }
    const int last = PQnfields(result_.get()) - 1;
    if (PQgetisnull(result_.get(), 0, last)) {
        return 0;
    }
    return integerFromText(PQgetvalue(result_.get(), 0, last)).value_or(0);
}

} // namespace platform::db::postgres
