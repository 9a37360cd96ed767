#pragma once

#include "Table.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::db {

class DataLink;

// Connects a dataset to the controls that show it: passes on changes of state, of rows and of
// field values, and collects the controls' pending input before a post.
class DataSource {
public:
    explicit DataSource(std::string componentName, Table* dataSet = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    const std::string& name() const { return name_; }
    Table* dataSet() const { return dataSet_; }
    void setDataSet(Table* dataSet);
    DataSetState state() const; // Inactive without a dataset
    bool autoEdit() const { return autoEdit_; }
    void setAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }

    // Raised only on a real change of the dataset's state.
    std::function<void(DataSource&)> onStateChange;
    // Raised when the current record changes or moves; field is null for the whole record.
    std::function<void(DataSource&, Field* field)> onDataChange;

    // Notifications from the dataset.
    enum class Change { Active, DataSet, Scrolled, Record, Editing, UpdateData, Layout };
    void notify(Change change, Field* field = nullptr);

    // While disabled (calls nest), the controls and the handlers above hear nothing; the last
    // enable tells them once what they missed: the dataset opened or closed, or its rows changed.
    // For a sequence of steps of which only the end result is worth showing.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disabled_ > 0; }

    void addLink(DataLink* link);
    void removeLink(DataLink* link);

private:
    friend class Table; // a table that goes away detaches its sources without notifying them
    std::string name_;
    Table* dataSet_ = nullptr;
    bool autoEdit_ = true;
    DataSetState lastState_ = DataSetState::Inactive;
    std::vector<DataLink*> links_;
    int disabled_ = 0;
    bool missed_ = false;
};

// A control's (or a detail table's) connection to a data source.
class DataLink {
public:
    DataLink() = default;
    virtual ~DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return source_; }
    Table* dataSet() const { return source_ ? source_->dataSet() : nullptr; }
    bool active() const;
    // Puts the dataset into edit mode when the source allows it; returns whether it is editing.
    bool edit();

protected:
    friend class DataSource;
    virtual void activeChanged() {}
    virtual void dataSetChanged() {}  // rows re-read: open, refresh, post, delete, insert
    virtual void dataSetScrolled() {} // the current record moved
    virtual void recordChanged(Field* /*field*/) {} // a field of the current record changed
    virtual void editingChanged() {}
    virtual void updateData() {} // before a post: write pending input into fields
    virtual void layoutChanged() {}

private:
    DataSource* source_ = nullptr;
};

} // namespace platform::db
