#include "RowWriter.h"

#include "Messages.h"
#include "Session.h"
#include "Statement.h"
#include "StoredTable.h"
#include "Text.h"
#include "driver/Driver.h"

namespace platform::db::detail {

RowWriter::RowWriter(const StoredTable& table, const Fields& fields)
    : table_(table)
    , fields_(fields) {
    for (const auto& f : fields) {
        columns_.push_back(f->calculated() ? std::string() : quoteIdent(table.columnOf(*f).name));
    }
    const std::string rowKey = table.database().dialect().rowKey();
    byKey_ = rowKey + " = ?";
    exists_ = "SELECT 1 FROM " + table.quoted() + " WHERE " + byKey_;
}

std::int64_t RowWriter::insert(std::vector<Value>& record, const BeforeCommit& then) {
    Database& db = table_.database();
    const auto saved = record;
    try {
        Transaction tx(db);
        std::string cols, marks;
        std::vector<Value> values;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const Field& f = *fields_[i];
            if (f.calculated()) {
                continue;
            }
            if (f.dataType() == FieldType::AutoInc && isNull(record[i])) {
                // One more than the largest key, through the column's index.
                Statement mx(db, "SELECT MAX(" + columns_[i] + ") FROM " + table_.quoted());
                mx.step();
                record[i] = (mx.columnIsNull(0) ? 0 : mx.columnInt(0)) + 1;
            }
            cols += (cols.empty() ? "" : ", ") + columns_[i];
            marks += marks.empty() ? "?" : ", ?";
            values.push_back(record[i]);
        }
        const std::string sql = (cols.empty() ? "INSERT INTO " + table_.quoted() + " DEFAULT VALUES"
                                              : "INSERT INTO " + table_.quoted() + " (" + cols +
                                                    ") VALUES (" + marks + ")") +
                                db.dialect().returningKey();
        Statement ins(db, sql);
        ins.bindAll(values);
        while (ins.step()) {
        }
        const std::int64_t key = ins.insertedKey();
        if (then) {
            then(key);
        }
        tx.commit();
        return key;
    } catch (...) {
        record = saved;
        throw;
    }
}

std::string RowWriter::unchangedCondition(std::int64_t key, const std::vector<Value>& read,
                                          std::vector<Value>& binds) const {
    const driver::Dialect& dialect = table_.database().dialect();
    std::string cond = byKey_;
    binds.emplace_back(key);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = *fields_[i];
        if (!f.calculated()) {
            cond += " AND " + dialect.unchanged(columns_[i], f.dataType(), read[i], binds);
        }
    }
    return cond;
}

bool RowWriter::unchanged(const std::vector<Value>& record, const std::vector<Value>& read) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!fields_[i]->calculated() && !(record[i] == read[i])) {
            return false;
        }
    }
    return true;
}

bool RowWriter::exists(std::int64_t key) const {
    Statement st(table_.database(), exists_);
    st.bindInt(1, key);
    return st.step();
}

void RowWriter::update(std::int64_t key, const std::vector<Value>& record,
                       const std::vector<Value>& read, const BeforeCommit& then) {
    Database& db = table_.database();
    Transaction tx(db);
    std::string set;
    std::vector<Value> binds;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = *fields_[i];
        if (f.calculated() || f.dataType() == FieldType::AutoInc) {
            continue;
        }
        set += (set.empty() ? "" : ", ") + columns_[i] + " = ?";
        binds.push_back(record[i]);
    }
    if (set.empty()) {
        const std::string rowKey = db.dialect().rowKey();
        set = rowKey + " = " + rowKey;
    }
    const std::string cond = unchangedCondition(key, read, binds);
    Statement up(db, "UPDATE " + table_.quoted() + " SET " + set + " WHERE " + cond);
    up.bindAll(binds);
    up.step();
    if (up.rowsChanged() == 0) {
        const bool still = exists(key);
        throw conflict(still ? ConflictKind::EditChanged : ConflictKind::EditDeleted,
                       std::string("Couldn't perform the edit because another user ") +
                           (still ? "changed" : "deleted") + " the record.");
    }
    if (then) {
        then(key);
    }
    tx.commit();
}

void RowWriter::remove(std::int64_t key, const std::vector<Value>& read, const BeforeCommit& then) {
    Database& db = table_.database();
    Transaction tx(db);
    std::vector<Value> binds;
    const std::string cond = unchangedCondition(key, read, binds);
    Statement del(db, "DELETE FROM " + table_.quoted() + " WHERE " + cond);
    del.bindAll(binds);
    del.step();
    if (del.rowsChanged() == 0 && exists(key)) {
        throw conflict(ConflictKind::DeleteChanged,
                       "Couldn't perform the delete because another user changed the record.");
    }
    // A row that is gone already: what the user wanted.
    if (then) {
        then(key);
    }
    tx.commit();
}

} // namespace platform::db::detail
