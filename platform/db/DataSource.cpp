/*
 * Passes a table's changes on to links and handlers, and keeps the pointers on both sides in step.
 * setDataSet and setDataSource detach from the old partner before attaching to the new one, then
 * announce the switch. notify() tells the links first, then onStateChange and onDataChange. While
 * disabled it only records that something was missed, and the last enableControls sends one
 * summary.
 */
#include "DataSource.h"

#include <algorithm>
#include <utility>

namespace platform::db {

DataSource::DataSource(std::string componentName, Table* dataSet)
    : name_(std::move(componentName)) {
    setDataSet(dataSet);
}

DataSource::~DataSource() {
    if (dataSet_) {
        dataSet_->detachDataSource(this);
    }
    // Links may outlive the source; with a null source_ their destructors do not call back into
    // it. They are not told through activeChanged.
    for (DataLink* link : links_) {
        link->source_ = nullptr;
    }
}

DataSetState DataSource::state() const {
    return dataSet_ ? dataSet_->state() : DataSetState::Inactive;
}

void DataSource::setDataSet(Table* dataSet) {
    if (dataSet == dataSet_) {
        return;
    }
    if (dataSet_) {
        dataSet_->detachDataSource(this);
    }
    dataSet_ = dataSet;
    if (dataSet_) {
        dataSet_->attachDataSource(this);
    }
    notify(Change::Active);
}

void DataSource::disableControls() {
    ++disabled_;
}

void DataSource::enableControls() {
    // The order of the tests matters: an unmatched call stops at zero, an inner one only counts
    // down, and missed_ is read and cleared by the outermost call alone.
    if (disabled_ == 0 || --disabled_ > 0 || !std::exchange(missed_, false)) {
        return;
    }
    // notify() leaves lastState_ alone while disabled, so it still holds the state from before the
    // pause.
    const bool wasActive = lastState_ != DataSetState::Inactive;
    const bool active = state() != DataSetState::Inactive;
    if (wasActive != active) {
        notify(Change::Active);
    } else if (active) {
        notify(Change::DataSet);
    }
}

void DataSource::notify(Change change, Field* field) {
    if (disabled_ > 0) {
        missed_ = true;
        return;
    }
    const DataSetState now = state();
    const bool stateChanged = now != lastState_;
    // Stored before anyone is called, so that a nested notify() from a callback compares with the
    // new state.
    lastState_ = now;
    // A link may remove itself (or another) while being told: walk a copy, skip the removed.
    const auto links = links_;
    auto stillLinked = [this](DataLink* l) {
        return std::find(links_.begin(), links_.end(), l) != links_.end();
    };
    for (DataLink* link : links) {
        // Compares pointers only, so a link destroyed during the walk is not touched.
        if (!stillLinked(link)) {
            continue;
        }
        switch (change) {
        case Change::Active:
            link->activeChanged();
            break;
        case Change::DataSet:
            link->dataSetChanged();
            break;
        case Change::Scrolled:
            link->dataSetScrolled();
            break;
        case Change::Record:
            link->recordChanged(field);
            break;
        case Change::Editing:
            link->editingChanged();
            break;
        case Change::UpdateData:
            link->updateData();
            break;
        case Change::Layout:
            link->layoutChanged();
            break;
        }
    }
    if (stateChanged && onStateChange) {
        onStateChange(*this);
    }
    if (onDataChange) {
        // Editing, UpdateData and Layout do not reach onDataChange.
        if (change == Change::DataSet || change == Change::Scrolled || change == Change::Active) {
            onDataChange(*this, nullptr);
        } else if (change == Change::Record) {
            onDataChange(*this, field);
        }
    }
}

void DataSource::addLink(DataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) {
        links_.push_back(link);
    }
}

void DataSource::removeLink(DataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

DataLink::~DataLink() {
    if (source_) {
        source_->removeLink(this);
    }
}

void DataLink::setDataSource(DataSource* source) {
    if (source == source_) {
        return;
    }
    if (source_) {
        source_->removeLink(this);
    }
    source_ = source;
    if (source_) {
        source_->addLink(this);
    }
    // source_ is already the new one here, or null, so an override sees the new dataset.
    activeChanged();
}

bool DataLink::active() const {
    const Table* t = dataSet();
    return t && t->active();
}

bool DataLink::edit() {
    Table* t = dataSet();
    if (!t || !t->active()) {
        return false;
    }
    if (t->state() == DataSetState::Browse && source_->autoEdit()) {
        t->edit();
    }
    // Read again, since edit() may have changed the state. With autoEdit off a browsing table
    // stays as it is and the answer is false.
    const auto s = t->state();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

} // namespace platform::db
