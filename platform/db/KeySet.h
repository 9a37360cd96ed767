#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform::db::detail {

// The positions of a keyset cursor: the row keys of the current range in index order, which of
// them is the current row, and where a new record that is not stored yet stands among them.
//
// The keys need not be loaded: until something asks for positions (a grid, a count, a step)
// only the current row is known, so opening a large table to find one key stays an index
// look-up. Positions are meaningful only while the keys are loaded.
class KeySet {
public:
    bool loaded() const { return loaded_; }
    const std::vector<std::int64_t>& keys() const { return keys_; }
    int size() const { return static_cast<int>(keys_.size()); }
    // No row in the range: no key loaded, or (keys not loaded) no current row.
    bool empty() const { return loaded_ ? keys_.empty() : !hasCurrent_; }

    bool hasCurrent() const { return hasCurrent_; }
    std::int64_t current() const { return current_; }
    int position() const { return pos_; } // 0-based, -1 when there is no current row

    // Takes the keys of the range; the current row keeps its place among them, or has none
    // (position -1) when the range no longer holds it.
    void load(std::vector<std::int64_t> keys);
    // Forgets the keys; the current row is the one given, or none.
    void unload(std::optional<std::int64_t> current = std::nullopt);
    // The current row is the one given; with the keys loaded it takes its place among them.
    void setCurrent(std::int64_t key);
    // Nothing loaded, no current row, no pending record.
    void clear();
    int indexOf(std::int64_t key) const; // -1 when the range does not hold it
    // A row that came into the range at `position` (0 to size) or left it from there; the
    // current row keeps its place, or has none when it is the one that left.
    void insertAt(int position, std::int64_t key);
    void eraseAt(int position);

    // Makes the row at `position` (clamped into the range) current. A row that `read` cannot
    // read, because another user removed it, is dropped from the keys and the next one tried.
    // False when no row is left.
    using RowRead = std::function<bool(std::int64_t key)>;
    bool placeAt(int position, const RowRead& read);

    // The new record pending at the cursor (before the current row) or at the end of the range.
    void beginPending(bool atCursor);
    void endPending() { pending_ = -1; }
    bool pending() const { return pending_ >= 0; }
    int pendingRow() const { return pending_; } // -1 when none

    // Rows as a grid shows them: the stored rows, with the pending record in its place.
    int rowCount() const { return size() + (pending() ? 1 : 0); }
    // The key row behind a grid row, or -1 for the pending record.
    int keyRowOf(int row) const;

private:
    std::vector<std::int64_t> keys_;
    bool loaded_ = false;
    bool hasCurrent_ = false;
    std::int64_t current_ = 0;
    int pos_ = -1;
    int pending_ = -1;
};

} // namespace platform::db::detail
