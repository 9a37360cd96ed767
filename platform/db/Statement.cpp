/*
 * Lends out prepared statements by their SQL text and passes binding, stepping and column reads on
 * to the driver's statement. The constructor takes the statement from the database's cache,
 * preparing it when the text is new, or prepares a private one when the cached one is already out.
 * Callers bind, then step, then read columns. The destructor resets the statement and clears the
 * cache's mark, so the next user of that text can borrow it.
 */
#include "Statement.h"

#include "Session.h"
#include "driver/Driver.h"

namespace platform::db::detail {

Statement::Statement(Database& db, const std::string& sql)
    : db_(db) {
    auto it = db.cache_.find(sql);
    if (it == db.cache_.end()) {
        db.makeRoom();
        auto prepared = db.connection().prepare(sql);
        if (db.observer_) {
            db.observer_->prepared(sql);
        }
        it = db.cache_.emplace(sql, Database::Cached{std::move(prepared)}).first;
    } else if (it->second.inUse) {
        // The text is copied because the observer reads it at the first step, when the caller's
        // string may be gone.
        ownText_ = sql;
        sql_ = &ownText_;
        own_ = db.connection().prepare(sql);
        if (db.observer_) {
            db.observer_->prepared(sql);
        }
        statement_ = own_.get();
        // inUse_ stays null on this path, so the destructor leaves the mark of the other borrower
        // alone.
        return;
    }
    sql_ = &it->first; // stays while the statement is out: the cache never drops one in use
    Database::Cached& cached = it->second;
    cached.inUse = true;
    cached.lastUse = ++db.uses_;
    inUse_ = &cached.inUse;
    statement_ = cached.statement.get();
}

Statement::~Statement() {
    statement_->reset();
    if (inUse_) {
        *inUse_ = false;
    }
}

int Statement::parameterCount() const {
    return statement_->parameterCount();
}

std::string Statement::parameterName(int index) const {
    return statement_->parameterName(index);
}

void Statement::bind(int index, const Value& value) {
    statement_->bind(index, value);
}

void Statement::bindInt(int index, std::int64_t value) {
    bind(index, Value(value));
}

void Statement::bindAll(const std::vector<Value>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        bind(static_cast<int>(i + 1), values[i]);
    }
}

bool Statement::step() {
    announceStart();
    return statement_->step();
}

void Statement::startBehindCommit() {
    announceStart();
    // The start is already announced here, so the first step() that reads this run does not report
    // it again.
    db_.connection().commitAndStart(*statement_);
}

void Statement::announceStart() {
    // Nothing sets started_ back to false, so stepping through ten rows tells the observer once.
    if (!started_) {
        started_ = true;
        if (db_.observer_) {
            db_.observer_->started(*sql_);
        }
    }
}

std::int64_t Statement::columnInt(int col) const {
    return statement_->integer(col);
}

bool Statement::columnIsNull(int col) const {
    return statement_->isNull(col);
}

std::string Statement::columnText(int col) const {
    return statement_->text(col);
}

Value Statement::column(int col, FieldType type) const {
    return statement_->value(col, type);
}

std::int64_t Statement::rowsChanged() const {
    return statement_->rowsChanged();
}

std::int64_t Statement::insertedKey() const {
    return statement_->insertedKey();
}

} // namespace platform::db::detail
