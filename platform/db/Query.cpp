/*
 * Holds the lines of an SQL text with the values for its named parameters, and runs it on the
 * database its alias names. Adding a line only marks the parameters as unread; they are read when
 * a caller asks for them, or taken from the translation at execution. Both ways of running go
 * through prepared() for the connection and the translated text, then bindParams(), and then step
 * a statement. A value stays with its parameter's name when lines are added, but clearSql()
 * forgets it.
 */
#include "Query.h"

#include "Session.h"
#include "SqlText.h"
#include "Statement.h"
#include "Text.h"
#include "platform/errors/Errors.h"

#include <optional>

namespace platform::db {

using detail::toUpper;

struct Query::Impl {
    std::string name;
    Session* session = nullptr;
    std::string alias;
    std::vector<std::string> lines;
    std::map<std::string, Param> params; // by upper-case name
    // The names as the translation lists them; prepared() compares them to see whether params
    // still fits the text.
    std::vector<std::string> order;
    bool scanned = true; // params and order are those of the text
    // The parameters of texts this query held before: a text set again is not read again.
    std::map<std::string, std::vector<std::string>> scans;
    // With 32 texts held, the next new one empties the whole map before it is added.
    static constexpr std::size_t ScanLimit = 32;

    Session& currentSession() const { return session ? *session : Session::defaultSession(); }

    // Lines are joined by a newline with none after the last, so a word ending one line never runs
    // into the next. The result is also the key into scans.
    std::string text() const {
        std::string t;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            t += (i ? "\n" : "") + lines[i];
        }
        return t;
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw EDatabaseError((name.empty() ? std::string("Query") : name) + ": " + message);
    }

    // The parameters of the new text; a value set before stays with its name.
    void takeParams(const std::vector<std::string>& names) {
        // Built aside, so a name the new text lacks drops out with its value. With A=1 and B=2
        // held, the names B and C give B=2 and a C without a value set.
        std::map<std::string, Param> next;
        for (const auto& p : names) {
            auto it = params.find(p);
            next[p] = it != params.end() ? it->second : Param{};
        }
        params = std::move(next);
        order = names;
        scanned = true;
    }
    void rescan() {
        const std::string t = text();
        auto it = scans.find(t);
        if (it == scans.end()) {
            // Only the parameter names are needed here, so no table resolver is given and no
            // database has to be reachable.
            auto names = detail::translateSql(t, {}).params;
            if (scans.size() >= ScanLimit) {
                scans.clear();
            }
            it = scans.emplace(t, std::move(names)).first;
        }
        takeParams(it->second);
    }
    // The text's parameters, read when they are first asked for after a change of the text. An
    // unfinished text (a quote the next line may close) keeps the ones read before; the error
    // comes at execution.
    void ensureScanned() {
        if (scanned) {
            return;
        }
        try {
            rescan();
        } catch (...) {
        }
        // Set after a failed read too, so that an unfinished text is not read again at every
        // lookup; the next addSql() clears it.
        scanned = true;
    }

    Database& prepared(const detail::TranslatedSql*& translated);
    void bindParams(detail::Statement& st) const;

    // Table names are resolved in the given database, and one that it cannot resolve ends the
    // translation with an error.
    static detail::TranslatedSql translate(Database& db, const std::string& text) {
        return detail::translateSql(text, [&db](const std::string& desktop) {
            const auto real = db.resolveTable(desktop);
            if (!real) {
                throw EDatabaseError("Table '" + desktop + "' does not exist in " + db.where());
            }
            return *real;
        });
    }
};

Query::Query(std::string componentName, Session* session)
    : d_(std::make_unique<Impl>()) {
    d_->name = std::move(componentName);
    d_->session = session;
}

Query::~Query() = default;

const std::string& Query::name() const {
    return d_->name;
}
const std::string& Query::databaseName() const {
    return d_->alias;
}
void Query::setDatabaseName(std::string alias) {
    d_->alias = std::move(alias);
}
const std::vector<std::string>& Query::sql() const {
    return d_->lines;
}

// An empty text has no parameters, so it counts as scanned. What scans holds stays usable for a
// text set again.
void Query::clearSql() {
    d_->lines.clear();
    d_->params.clear();
    d_->order.clear();
    d_->scanned = true;
}

void Query::addSql(std::string line) {
    d_->lines.push_back(std::move(line));
    d_->scanned = false;
}

// The reference points into params, which is rebuilt when a changed text is read: set the value
// before changing the text again.
Query::Param& Query::paramByName(const std::string& name) {
    d_->ensureScanned();
    const auto it = d_->params.find(toUpper(name));
    if (it == d_->params.end()) {
        d_->fail("Parameter '" + name + "' not found");
    }
    return it->second;
}

std::vector<std::string> Query::paramNames() const {
    d_->ensureScanned();
    return d_->order;
}

// The connection and the translation of the text, its parameters taken from it.
Database& Query::Impl::prepared(const detail::TranslatedSql*& translated) {
    if (alias.empty()) {
        fail("No database name is set");
    }
    if (lines.empty()) {
        fail("No SQL statement available");
    }
    Database& db = currentSession().database(alias);
    const auto& t =
        db.translation(text(), [&db](const std::string& text) { return translate(db, text); });
    // The names are compared even when scanned is set, because ensureScanned() also sets it after
    // a failed read that kept the old names.
    if (!scanned || order != t.params) {
        takeParams(t.params);
    }
    translated = &t;
    return db;
}

// Goes by the places the statement itself reports, numbered from 1, and looks each up by its
// upper-case name. A parameter that was found in the text but never set binds the default Value.
void Query::Impl::bindParams(detail::Statement& st) const {
    const int count = st.parameterCount();
    for (int i = 1; i <= count; ++i) {
        const std::string pname = toUpper(st.parameterName(i));
        const auto it = params.find(pname);
        if (it == params.end()) {
            fail("No value for parameter '" + pname + "'");
        }
        st.bind(i, it->second.value);
    }
}

int Query::execSQL() {
    const detail::TranslatedSql* t = nullptr;
    Database& db = d_->prepared(t);
    // Declared before the statement, so that the statement is destroyed first, also when an
    // exception leaves the method.
    std::optional<Transaction> tx;
    if (!db.inTransaction()) {
        tx.emplace(db);
    }
    detail::Statement st(db, t->sql);
    d_->bindParams(st);
    // Steps to the end and drops any rows; the commit below is reached only when no step threw.
    while (st.step()) {
    }
    const int changed = static_cast<int>(st.rowsChanged());
    if (tx) {
        tx->commit();
    }
    return changed;
}

// Types go by position: columns[0] reads the first result column. Result columns beyond the list
// are not read, and no transaction is opened here.
std::vector<std::vector<Value>> Query::readRows(const std::vector<FieldType>& columns) {
    const detail::TranslatedSql* t = nullptr;
    Database& db = d_->prepared(t);
    detail::Statement st(db, t->sql);
    d_->bindParams(st);
    std::vector<std::vector<Value>> rows;
    while (st.step()) {
        std::vector<Value>& row = rows.emplace_back();
        row.reserve(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            row.push_back(st.column(static_cast<int>(i), columns[i]));
        }
    }
    return rows;
}

// Translates afresh instead of asking the database for a translation it holds, and needs no
// parameter values.
std::string Query::translatedSql() const {
    Database& db = d_->currentSession().database(d_->alias);
    return Impl::translate(db, d_->text()).sql;
}

} // namespace platform::db
