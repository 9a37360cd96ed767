#include "PgConnection.h"
#include "PgSql.h"
#include "platform/errors/Errors.h"

#include <cctype>
#include <cstdlib>

namespace platform::db::postgres {

namespace {

// The words of the statement's start, as the engine writes its statements: a keyword, or a
// quoted identifier (an unquoted one folded to lower case, as the server folds it).
class Words {
public:
    explicit Words(const std::string& sql)
        : sql_(sql) {}
    // The next keyword in upper case, or "" when a quoted name or nothing comes next.
    std::string keyword() {
        skipSpace();
        std::string out;
        while (at_ < sql_.size() && std::isalpha(static_cast<unsigned char>(sql_[at_]))) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(sql_[at_++])));
        }
        return out;
    }
    // The next name, or "" when none can be read.
    std::string name() {
        skipSpace();
        std::string out;
        if (at_ < sql_.size() && sql_[at_] == '"') {
            for (++at_; at_ < sql_.size(); ++at_) {
                if (sql_[at_] == '"') {
                    if (at_ + 1 < sql_.size() && sql_[at_ + 1] == '"') {
                        out += '"';
                        ++at_;
                        continue;
                    }
                    ++at_;
                    return followedByEnd() ? out : std::string();
                }
                out += sql_[at_];
            }
            return {};
        }
        while (at_ < sql_.size() &&
               (std::isalnum(static_cast<unsigned char>(sql_[at_])) || sql_[at_] == '_')) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(sql_[at_++])));
        }
        return followedByEnd() ? out : std::string();
    }

private:
    void skipSpace() {
        while (at_ < sql_.size() && std::isspace(static_cast<unsigned char>(sql_[at_]))) {
            ++at_;
        }
    }
    // A name in another schema ("s"."t") is not the table of that name in the current one.
    bool followedByEnd() const { return at_ >= sql_.size() || sql_[at_] != '.'; }

    const std::string& sql_;
    std::size_t at_ = 0;
};

} // namespace

PgStatement::PgStatement(PgConnection& connection, const std::string& sql)
    : connection_(connection)
    , sql_(sql) {
    NumberedSql numbered = numberParameters(sql);
    server_ = std::move(numbered.sql);
    names_ = std::move(numbered.names);
    values_.resize(names_.size());
    Words words(sql);
    const std::string verb = words.keyword();
    if (verb == "SELECT") {
        writes_ = Writes::Nothing;
    } else if ((verb == "INSERT" && words.keyword() == "INTO") || verb == "UPDATE" ||
               (verb == "DELETE" && words.keyword() == "FROM")) {
        target_ = words.name();
        writes_ = target_.empty() ? Writes::Unknown : Writes::OneTable;
    }
    prepare();
}

void PgStatement::countWrites() const {
    switch (writes_) {
    case Writes::Nothing:
        return;
    case Writes::OneTable:
        connection_.countWrites(target_, rowsChanged());
        return;
    case Writes::Unknown:
        connection_.countUnknownWrites();
        return;
    }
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
                result_ = connection_.runPrepared(name_, values_, "Cannot run \"" + sql_ + "\"");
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
        countWrites();
    } else if (row_ < PQntuples(result_.get())) {
        ++row_;
    }
    return row_ < PQntuples(result_.get());
}

bool PgStatement::sendable() const {
    return !ran_ && !name_.empty() && generation_ == connection_.generation();
}

void PgStatement::started(Result result) {
    result_ = std::move(result);
    ran_ = true;
    row_ = -1; // the first step reads the first row
    countWrites();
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
    // A truth value (a comparison the engine selects) reads as SQLite gives it: 1 or 0.
    constexpr Oid Boolean = 16;
    if (PQftype(result_.get(), column) == Boolean) {
        return *c == 't' ? 1 : 0;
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
    // The INSERT returns its row with the row key last.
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
