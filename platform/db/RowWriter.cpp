/*
 * Turns records into INSERT, UPDATE and DELETE statements on one table and runs each inside a
 * Transaction, which rolls back unless its commit is reached. The constructor prepares the SQL
 * pieces that depend on the table alone, and the column order it sets in stored_ is the order in
 * which readRow takes a row apart. Insert and update go through runWrite, which hands back the row
 * as the database holds it after the write. Update and remove put unchangedCondition in their
 * WHERE, so a write that touches no row points to another user's change or delete. The caller's
 * hook runs between the write and the commit.
 */
#include "RowWriter.h"

#include "Messages.h"
#include "Session.h"
#include "Statement.h"
#include "StoredTable.h"
#include "Text.h"
#include "driver/Driver.h"
#include "platform/errors/Errors.h"

namespace platform::db::detail {

// columns_ runs parallel to fields_: a calculated field keeps an empty slot, so one index serves
// both. For fields A, B (calculated) and C, stored_ lists the columns of A and C and then the row
// key.
RowWriter::RowWriter(const StoredTable& table, const Fields& fields)
    : table_(table)
    , fields_(fields) {
    for (const auto& f : fields) {
        columns_.push_back(f->calculated() ? std::string() : quoteIdent(table.columnOf(*f).name));
        if (!f->calculated()) {
            stored_ += columns_.back() + ", ";
        }
    }
    const std::string rowKey = table.database().dialect().rowKey();
    // The key stands last and without a comma, so the list is valid even when no field is stored.
    stored_ += rowKey;
    byKey_ = rowKey + " = ?";
    fromByKey_ = " FROM " + table.quoted() + " WHERE " + byKey_;
    exists_ = "SELECT 1" + fromByKey_;
}

// The report goes in front, where its columns are 0 to count - 1 whatever the table's fields are.
// Without one, the comma must go too.
std::string RowWriter::rowColumns(const Report& report) const {
    return report.columns.empty() ? stored_ : report.columns + ", " + stored_;
}

// Column numbers follow rowColumns. With a report of 2 columns and three fields, the middle one
// calculated, columns 0 and 1 are the report, 2 and 3 go to stored[0] and stored[2], and 4 is the
// key.
void RowWriter::readRow(const Statement& st, const Report& report, Written& written) const {
    written.reported.clear();
    for (std::size_t i = 0; i < report.count; ++i) {
        const int col = static_cast<int>(i);
        written.reported.push_back(st.columnIsNull(col) ? std::nullopt
                                                        : std::optional(st.columnInt(col)));
    }
    int col = static_cast<int>(report.count);
    written.stored.assign(fields_.size(), Value());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!fields_[i]->calculated()) {
            written.stored[i] = st.column(col++, fields_[i]->dataType());
        }
    }
    written.key = st.columnInt(col);
}

// Takes one of two ways, by dialect: the write returns its own row, or a SELECT by key fetches it
// afterwards. `key` may be empty only for an insert, whose key the statement supplies.
bool RowWriter::runWrite(const std::string& sql, const std::vector<const Value*>& values,
                         std::optional<std::int64_t> key, const Report& report, Written& written) {
    Database& db = table_.database();
    if (db.dialect().returnsRows()) {
        Statement st(db, sql + " RETURNING " + rowColumns(report));
        int place = 0;
        for (const Value* v : values) {
            st.bind(++place, *v);
        }
        // RETURNING ends the text, so the report's parameters are numbered after those of the
        // write.
        for (const Value& v : report.binds) {
            st.bind(++place, v);
        }
        if (!st.step()) {
            return false;
        }
        readRow(st, report, written);
        // The row is already copied into `written`; these steps only run the statement to its end.
        while (st.step()) {
        }
        return true;
    }
    {
        // The block ends the write's statement before the read-back opens; the changed count and
        // the new key are asked while it still exists.
        Statement st(db, sql);
        int place = 0;
        for (const Value* v : values) {
            st.bind(++place, *v);
        }
        while (st.step()) {
        }
        if (st.rowsChanged() == 0) {
            return false;
        }
        if (!key) {
            key = st.insertedKey();
        }
    }
    // The row as stored, in the same transaction.
    Statement back(db, readBackSql(report));
    int place = 0;
    // Here the report stands in the select list, ahead of the WHERE: two report parameters take
    // places 1 and 2, and the key takes 3.
    for (const Value& v : report.binds) {
        back.bind(++place, v);
    }
    back.bindInt(++place, *key);
    if (!back.step()) {
        return false;
    }
    readRow(back, report, written);
    return true;
}

// Only the report's columns decide the text. New parameter values under the same columns reuse it,
// since they are bound on each run.
const std::string& RowWriter::readBackSql(const Report& report) {
    if (readBack_.empty() || readBackReport_ != report.columns) {
        readBackReport_ = report.columns;
        readBack_ = "SELECT " + rowColumns(report) + fromByKey_;
    }
    return readBack_;
}

// Also sets numbered_, which insert uses to pick the values to bind. For an empty autoincrement Id
// and a Name the marks are the MAX subquery and one "?"; with Id = 7 they are two "?".
const std::string& RowWriter::insertSql(const std::vector<Value>& record) {
    const auto numberedHere = [&](std::size_t i) {
        return !fields_[i]->calculated() && fields_[i]->dataType() == FieldType::AutoInc &&
               isNull(record[i]);
    };
    // numbered_ has entries only once a text was made, so the emptiness test must come before the
    // comparison.
    bool same = !insertSql_.empty();
    for (std::size_t i = 0; same && i < fields_.size(); ++i) {
        same = numberedHere(i) == numbered_[i];
    }
    if (!same) {
        std::vector<bool> numbered(fields_.size(), false);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            numbered[i] = numberedHere(i);
        }
        std::string cols, marks;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i]->calculated()) {
                continue;
            }
            cols += (cols.empty() ? "" : ", ") + columns_[i];
            marks += marks.empty() ? "" : ", ";
            // One more than the largest key, through the column's index, under the write lock
            // the transaction holds: no other workstation can take the same number.
            marks += numbered[i] ? "(SELECT COALESCE(MAX(" + columns_[i] + "), 0) + 1 FROM " +
                                       table_.quoted() + ")"
                                 : std::string("?");
        }
        // Without a stored field there is no column to list, and DEFAULT VALUES still adds a row.
        insertSql_ = cols.empty() ? "INSERT INTO " + table_.quoted() + " DEFAULT VALUES"
                                  : "INSERT INTO " + table_.quoted() + " (" + cols + ") VALUES (" +
                                        marks + ")";
        numbered_ = std::move(numbered);
    }
    return insertSql_;
}

std::int64_t RowWriter::insert(std::vector<Value>& record, const Report& report,
                               const BeforeCommit& then) {
    Database& db = table_.database();
    Transaction tx(db);
    // Must come before the loop below: it brings numbered_ in line with this record.
    const std::string& sql = insertSql(record);
    std::vector<const Value*> values;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!fields_[i]->calculated() && !numbered_[i]) {
            values.push_back(&record[i]);
        }
    }
    Written written;
    if (!runWrite(sql, values, std::nullopt, report, written)) {
        throw EDatabaseError("Cannot insert into " + table_.quoted() +
                             ": the database stored no row (" + db.where() + ")");
    }
    if (then) {
        then(written);
    }
    tx.commit();
    // Only now, committed, the record takes what was stored: a failed insert leaves it as the
    // user typed it, its autoincrement field still empty.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!fields_[i]->calculated()) {
            record[i] = std::move(written.stored[i]);
        }
    }
    return written.key;
}

// The key's mark comes first, then one comparison per stored field, autoincrement included.
// `binds` is filled in the order of the marks, so the caller can bind it as it stands.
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

// The record is not altered: values the database stored differently reach the caller only through
// the hook.
void RowWriter::update(std::int64_t key, const std::vector<Value>& record,
                       const std::vector<Value>& read, const Report& report,
                       const BeforeCommit& then) {
    Database& db = table_.database();
    Transaction tx(db);
    std::string set;
    std::vector<const Value*> values;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = *fields_[i];
        // Autoincrement fields are never rewritten, though the WHERE still compares them.
        if (f.calculated() || f.dataType() == FieldType::AutoInc) {
            continue;
        }
        set += (set.empty() ? "" : ", ") + columns_[i] + " = ?";
        values.push_back(&record[i]);
    }
    // With nothing to set, the key is set to itself, so the check for changes and the report still
    // run.
    if (set.empty()) {
        const std::string rowKey = db.dialect().rowKey();
        set = rowKey + " = " + rowKey;
    }
    std::vector<Value> binds;
    const std::string cond = unchangedCondition(key, read, binds);
    // Pointers into `binds` are taken only now that it is complete; growing it later would leave
    // them dangling. They follow the SET values, as the WHERE follows the SET.
    for (const Value& v : binds) {
        values.push_back(&v);
    }
    Written written;
    if (!runWrite("UPDATE " + table_.quoted() + " SET " + set + " WHERE " + cond, values, key,
                  report, written)) {
        // Asked before the throw ends the transaction, so the answer belongs to the same state the
        // write met.
        const bool still = exists(key);
        throw conflict(still ? ConflictKind::EditChanged : ConflictKind::EditDeleted,
                       std::string("Couldn't perform the edit because another user ") +
                           (still ? "changed" : "deleted") + " the record.");
    }
    if (then) {
        then(written);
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
    // No row deleted has two meanings: still there, it no longer matches what was read; gone, the
    // call goes on and commits.
    if (del.rowsChanged() == 0 && exists(key)) {
        throw conflict(ConflictKind::DeleteChanged,
                       "Couldn't perform the delete because another user changed the record.");
    }
    // A row that is gone already: what the user wanted.
    if (then) {
        // There is no stored row to hand over, so the hook gets the key alone, even when the row
        // was gone beforehand.
        Written written;
        written.key = key;
        then(written);
    }
    tx.commit();
}

} // namespace platform::db::detail
