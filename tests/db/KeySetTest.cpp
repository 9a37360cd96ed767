/*
 * Exercises the ordered list of row keys that a cursor walks, on plain integers and without a
 * database. A set is loaded, a cursor is placed on one of its keys, and the position is then read
 * back as an index derived from that key. Existence of a row is simulated by a callback. The last
 * test covers a record that has no key yet and still takes up a row.
 */
#include "platform/db/KeySet.h"

#include <gtest/gtest.h>
#include <set>

using platform::db::detail::KeySet;

namespace {

KeySet loaded(std::vector<std::int64_t> keys) {
    KeySet k;
    k.load(std::move(keys));
    return k;
}

TEST(KeySet, PlacingSkipsRowsThatAnotherUserRemoved) {
    const struct {
        const char* name;
        std::set<std::int64_t> gone;
        int placeAt;
        std::optional<std::int64_t> current;
        int position;
        // Keys the set must still hold afterwards: refused keys are dropped, so the rows behind
        // them move up. With 20 and 30 gone, starting at 1 refuses both and accepts 40, which then
        // stands at position 1.
        std::vector<std::int64_t> left;
    } cases[] = {
        {"present", {}, 1, 20, 1, {10, 20, 30, 40}},
        {"gone: the next row takes its place", {20, 30}, 1, 40, 1, {10, 40}},
        {"gone at the end: the row before", {40}, 3, 30, 2, {10, 20, 30}},
        {"past the end: the last row", {}, 9, 40, 3, {10, 20, 30, 40}},
        {"before the start: the first row", {}, -2, 10, 0, {10, 20, 30, 40}},
        {"all gone", {10, 20, 30, 40}, 2, std::nullopt, -1, {}},
    };
    for (const auto& c : cases) {
        KeySet k = loaded({10, 20, 30, 40});
        std::vector<std::int64_t> tried;
        const bool placed = k.placeAt(c.placeAt, [&](std::int64_t key) {
            tried.push_back(key);
            return c.gone.count(key) == 0;
        });
        EXPECT_EQ(placed, c.current.has_value()) << c.name;
        EXPECT_EQ(k.hasCurrent(), c.current.has_value()) << c.name;
        if (c.current) {
            EXPECT_EQ(k.current(), *c.current) << c.name;
            // The accepted key must be the last one probed, so the search stops at its first hit.
            EXPECT_EQ(tried.back(), *c.current) << c.name;
        }
        EXPECT_EQ(k.position(), c.position) << c.name;
        EXPECT_EQ(k.keys(), c.left) << c.name;
        EXPECT_TRUE(k.empty() == c.left.empty()) << c.name;
    }
}

TEST(KeySet, TheCurrentRowKeepsItsPlaceWhenTheKeysAreReadAgain) {
    KeySet k;
    EXPECT_TRUE(k.empty());
    k.unload(30); // found without the keys: not empty, no position yet
    EXPECT_FALSE(k.loaded());
    EXPECT_FALSE(k.empty());
    EXPECT_EQ(k.position(), -1);

    k.load({10, 20, 30});
    EXPECT_EQ(k.position(), 2);
    k.load({5, 30, 40}); // another user added a row before it
    EXPECT_EQ(k.position(), 1);
    EXPECT_EQ(k.current(), 30);
    k.load({5, 40}); // and removed it: no place, the cursor must move
    EXPECT_EQ(k.position(), -1);

    // Selection is by key and the position follows from it: 40 is at index 1 of {5, 40}.
    k.setCurrent(40);
    EXPECT_EQ(k.position(), 1);
    k.unload();
    EXPECT_TRUE(k.empty());
    EXPECT_FALSE(k.hasCurrent());
}

TEST(KeySet, APendingRecordStandsAtTheCursorOrAtTheEndAndShiftsTheRowsAfterIt) {
    KeySet k = loaded({10, 20, 30});
    k.placeAt(1, [](std::int64_t) { return true; });

    k.beginPending(true);
    EXPECT_EQ(k.pendingRow(), 1);
    EXPECT_EQ(k.rowCount(), 4);
    EXPECT_EQ((std::vector<int>{k.keyRowOf(0), k.keyRowOf(1), k.keyRowOf(2), k.keyRowOf(3)}),
              (std::vector<int>{0, -1, 1, 2}));

    // Starting again without endPending moves the one pending record to the end; a second is not
    // added.
    k.beginPending(false);
    EXPECT_EQ(k.pendingRow(), 3);
    EXPECT_EQ(k.keyRowOf(2), 2);
    EXPECT_EQ(k.keyRowOf(3), -1);

    k.endPending();
    EXPECT_EQ(k.rowCount(), 3);
    EXPECT_EQ(k.keyRowOf(1), 1);

    KeySet none = loaded({});
    none.beginPending(true); // on an empty range the new record is the first row
    EXPECT_EQ(none.pendingRow(), 0);
    EXPECT_EQ(none.rowCount(), 1);
}

} // namespace
