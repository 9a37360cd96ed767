/*
 * Keeps a list of row keys and the index of the current one in step through loading, insertion and
 * removal. The current key is stored apart from the list, so load can find its place again by a
 * linear search.
 */
#include "KeySet.h"

#include <algorithm>

namespace platform::db::detail {

void KeySet::load(std::vector<std::int64_t> keys) {
    keys_ = std::move(keys);
    loaded_ = true;
    pos_ = hasCurrent_ ? indexOf(current_) : -1;
}

void KeySet::unload(std::optional<std::int64_t> current) {
    keys_.clear();
    loaded_ = false;
    pos_ = -1;
    hasCurrent_ = current.has_value();
    current_ = current.value_or(0);
}

void KeySet::setCurrent(std::int64_t key) {
    hasCurrent_ = true;
    current_ = key;
    if (loaded_) {
        pos_ = indexOf(key);
    }
}

void KeySet::clear() {
    unload();
    endPending();
}

int KeySet::indexOf(std::int64_t key) const {
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    return it == keys_.end() ? -1 : static_cast<int>(it - keys_.begin());
}

void KeySet::insertAt(int position, std::int64_t key) {
    keys_.insert(keys_.begin() + position, key);
    // An insertion at the current row's own index pushes that row down as well; a position of -1
    // stays as it is.
    if (pos_ >= position) {
        ++pos_;
    }
}

void KeySet::eraseAt(int position) {
    keys_.erase(keys_.begin() + position);
    if (pos_ == position) {
        pos_ = -1;
    } else if (pos_ > position) {
        --pos_;
    }
}

bool KeySet::placeAt(int position, const RowRead& read) {
    while (!keys_.empty()) {
        pos_ = std::clamp(position, 0, size() - 1);
        hasCurrent_ = true;
        current_ = keys_[static_cast<std::size_t>(pos_)];
        if (read(current_)) {
            return true;
        }
        // The next key moves into the freed index, so the loop retries there; past the end, the
        // clamp steps back to the last row.
        keys_.erase(keys_.begin() + pos_);
    }
    pos_ = -1;
    hasCurrent_ = false;
    return false;
}

void KeySet::beginPending(bool atCursor) {
    pending_ = atCursor ? std::max(pos_, 0) : size();
}

int KeySet::keyRowOf(int row) const {
    if (!pending()) {
        return row;
    }
    if (row == pending_) {
        return -1;
    }
    // With the pending record at row 2, grid row 3 is key row 2.
    return row > pending_ ? row - 1 : row;
}

} // namespace platform::db::detail
