#pragma once

#include "Field.h"
#include "Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::db {

class DataSource;
class DataLink;
class Session;
class Transaction;
class UnitOfWork;

enum class DataSetState {
    Inactive,
    Browse,
    Edit,
    Insert,
    SetKey,
    CalcFields,
    Filter,
    NewValue,
    OldValue,
    CurValue,
    BlockRead,
    InternalCalc,
    Opening,
};

const char* toString(DataSetState state);

// The navigational dataset over one table of an alias. A keyset cursor: opening (and every
// refresh, re-link or change of filter) materialises the keys of the current range in index
// order, and rows are fetched by key, so a detail range costs what the client's own rows cost.
//
// Events run in the classic order:
//   open:    beforeOpen, afterOpen
//   insert:  (check browse mode) beforeInsert, beforeScroll, link values, onNewRecord,
//            afterInsert, afterScroll
//   edit:    beforeEdit, afterEdit            (edit on an empty range starts an insert)
//   post:    (controls update their data) beforePost, write, afterPost
//   cancel:  beforeCancel, afterCancel
//   delete:  beforeDelete, beforeScroll, delete, afterDelete, afterScroll
//   move:    (check browse mode) beforeScroll, afterScroll
//   close:   beforeClose, afterClose          (a pending edit is cancelled)
// Check browse mode posts a modified pending record and cancels an unmodified one.
class Table {
public:
    explicit Table(std::string componentName, Session* session = nullptr);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& name() const; // the component name, "Tbl_Pga_Monumenten"

    // Binding; the table name, alias and read-only flag can change only while closed.
    const std::string& databaseName() const;
    void setDatabaseName(std::string alias);
    const std::string& tableName() const;
    void setTableName(std::string tableName);
    bool readOnly() const;
    void setReadOnly(bool readOnly);
    Session& session() const;

    // Ordering and range. An empty index name is the primary index. A name that the table does
    // not have is an EDatabaseError naming the table and index.
    const std::string& indexName() const;
    void setIndexName(std::string indexName);
    DataSource* masterSource() const;
    void setMasterSource(DataSource* master);
    const std::string& masterFields() const; // ';'-separated
    void setMasterFields(std::string fields);

    // Filter text in the desktop filter syntax: comparisons of a field with a literal, joined by
    // AND / OR, with parentheses ("Aangever = 1", "CAT = '2' AND BEDRAG > 0").
    const std::string& filter() const;
    void setFilter(std::string filter);
    bool filtered() const;
    void setFiltered(bool filtered);

    // Persistent fields, declared before opening; opening checks each data field against the
    // file and names the file, table and field when one is missing or differs.
    Field& addField(std::string name, FieldType type, int size = 0);
    Field& addCalcField(std::string name, FieldType type, int size = 0);
    const std::vector<std::unique_ptr<Field>>& fields() const;
    Field* findField(const std::string& name) const;   // case-insensitive
    Field& fieldByName(const std::string& name) const; // EDatabaseError when missing

    // Lifecycle and navigation.
    void open();
    void close();
    bool active() const;
    void setActive(bool active);
    DataSetState state() const;
    bool modified() const;
    // A pending record: the state is Edit or Insert.
    bool editing() const;

    // A calculated-fields handler that raises (a sum out of range, a stored value that is no
    // amount) fails neither the fetch nor the change that ran it: the calculated fields read
    // null. calcFieldsFailed tells whether that is so for the current record; takeCalcFailure
    // gives the message of the latest failure, of any row, once.
    bool calcFieldsFailed() const;
    std::optional<std::string> takeCalcFailure();

    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);
    bool bof() const;
    bool eof() const;
    bool isEmpty() const;
    int recordCount() const; // rows of the current range, after filter and link
    int recNo() const;       // 1-based position of the current record, 0 when there is none
    void setRecNo(int recNo);

    // Editing.
    void append();
    void insert();
    void edit();
    // A post of an edit whose values all equal what was read writes nothing (no transaction)
    // and is otherwise a normal post: the events run and the record is read again.
    void post();
    // Whether the last post wrote the record (false when it was an edit that changed nothing).
    bool lastPostWrote() const;
    void cancel();
    void deleteRecord();
    void refresh();
    // Commits the transaction and refreshes; where the refresh begins with one statement (a
    // range of a row or none), that statement goes in the commit's own exchange behind the
    // COMMIT. A commit that fails is this call's failure, with nothing read; a read that fails
    // after the commit is one as well, with `work.committed()` telling the two apart.
    void commitAndRefresh(Transaction& work);
    void checkBrowseMode();
    // The save-changes call: every post is durable when it returns, so this checks that nothing
    // is pending on the connection and costs nothing else.
    void flushBuffers();

    // Key search on the primary index; positions on the row and returns true, or leaves the
    // cursor where it was and returns false.
    bool findKey(const std::vector<Value>& keyValues);

    // Row access for grids, without moving the cursor: the rows of the current range in order,
    // the pending inserted record in its place among them.
    int rowCount() const;
    int currentRow() const; // 0-based, -1 when there is none
    Value valueAt(int row, const Field& field) const;
    std::string displayTextAt(int row, const Field& field) const;
    void moveToRow(int row); // like any move: check browse mode first

    // Events.
    using Event = std::function<void(Table&)>;
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, beforeEdit, afterEdit;
    Event beforePost, afterPost, beforeCancel, afterCancel;
    Event beforeDelete, afterDelete, beforeScroll, afterScroll;
    Event onNewRecord, onCalcFields;

    // The data sources that show this table (managed by DataSource).
    void attachDataSource(DataSource* source);
    void detachDataSource(DataSource* source);

private:
    friend class Field;
    friend class UnitOfWork;
    // After a rollback of a unit of work it wrote in: the range and current row as stored.
    void rereadAfterRollback();
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace platform::db
