/*
 * Checks how a record is written back when someone else may have touched the row since it was
 * read. Update and remove get the values as first read next to the row key, and a difference that
 * matters comes back as a conflict error. Insert chooses the NR itself, puts it into the caller's
 * record and returns the row key.
 */
#include "platform/db/RowWriter.h"

#include "CursorFixture.h"
#include "platform/errors/Errors.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::db;
using dbtest::CursorDb;
using dbtest::CursorParts;

namespace {

// Runs one write and turns its outcome into a value: nothing if it went through, otherwise the
// detail text of the database error. An error of another kind fails the test but still gives its
// detail, so the table goes on. Exceptions of other types are not caught here.
std::optional<std::string> conflictOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), DatabaseErrorKind::Conflict) << e.what();
        return e.detail();
    }
    return std::nullopt;
}

// What another program does between this user's read and write, and whether the write must be
// refused: only a change of what was read is a conflict, not a different way to store it.
TEST(RowWriter, AnotherUsersChangeIsAConflictOnlyWhereItChangesWhatWasRead) {
    const char* const changed = "another user changed the record";
    const char* const deleted = "another user deleted the record";
    const struct {
        const char* other;
        std::int64_t nr;
        // The expected part of the conflict text, or nothing where the write must go through.
        // Editing and deleting have separate columns because they differ for a row that is already
        // gone.
        std::optional<std::string> onUpdate;
        std::optional<std::string> onDelete;
    } cases[] = {
        {"SELECT 1", 1, std::nullopt, std::nullopt},
        {"UPDATE Pga_Monumenten SET OMSCHRIJVING = 'Dakgoot' WHERE NR = 1", 1, changed, changed},
        {"UPDATE Pga_Monumenten SET BEDRAG = 100.5 WHERE NR = 1", 1, changed, changed},
        // The same amount to the ten-thousandth, the same number as a real, an empty text
        // for none: what a user reads is unchanged.
        {"UPDATE Pga_Monumenten SET BEDRAG = 100.00001 WHERE NR = 1", 1, std::nullopt,
         std::nullopt},
        {"UPDATE Pga_Monumenten SET WONING = 1.0 WHERE NR = 1", 1, std::nullopt, std::nullopt},
        {"UPDATE Pga_Monumenten SET OMSCHRIJVING = '' WHERE NR = 7", 7, std::nullopt, std::nullopt},
        {"UPDATE Pga_Monumenten SET OMSCHRIJVING = 'Iets' WHERE NR = 7", 7, changed, changed},
        // A row that is gone: the edit cannot land, the deletion has happened.
        {"DELETE FROM Pga_Monumenten WHERE NR = 1", 1, deleted, std::nullopt},
    };
    // Each case runs once as an edit and once as a deletion, with a new database each time, so no
    // write carries over into the next case.
    for (const bool removing : {false, true}) {
        for (const auto& c : cases) {
            CursorDb db;
            CursorParts parts(db);
            detail::RowWriter writer(parts.stored, parts.declared->fields());
            std::vector<Value> read;
            ASSERT_TRUE(parts.reader.read(c.nr, read));
            // Two versions are needed: what the user read, kept untouched for the comparison, and
            // the record to be stored, where only field 3, CAT, is changed.
            auto record = read;
            record[3] = std::string("4");
            // The other program's statement runs after the read and before the write, which is the
            // gap the test is about.
            db.exec(c.other);

            const auto conflict = conflictOf([&] {
                if (removing) {
                    writer.remove(c.nr, read);
                } else {
                    writer.update(c.nr, record, read);
                }
            });
            const auto& expected = removing ? c.onDelete : c.onUpdate;
            EXPECT_EQ(conflict.has_value(), expected.has_value())
                << c.other << (removing ? " (delete)" : " (edit)") << ": " << conflict.value_or("");
            // The wording is compared only when a conflict was both expected and reported. A
            // mismatch between the two has already failed above, and reading an empty optional
            // here would be undefined.
            if (conflict && expected) {
                EXPECT_NE(conflict->find(*expected), std::string::npos) << *conflict;
            }
            const std::string nr = std::to_string(c.nr);
            if (!conflict && !removing) {
                EXPECT_EQ(db.text("SELECT CAT FROM Pga_Monumenten WHERE NR = " + nr), "4");
            }
            if (!conflict && removing) {
                EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Pga_Monumenten WHERE NR = " + nr), 0);
            }
            // A refused write must leave no trace, so the user's CAT of 4 may not be in the row.
            // Cases with a deleted row are left out because there is no row to look at.
            if (conflict && c.nr == 1 && expected == changed) {
                EXPECT_NE(db.text("SELECT CAT FROM Pga_Monumenten WHERE NR = 1"), "4");
            }
        }
    }
}

TEST(RowWriter, AnInsertNumbersAfterTheLargestKeyAndAFailedOneLeavesTheRecordAsItWas) {
    // The trigger gives the insert a reason to fail inside the database itself, after the writer
    // has sent the statement.
    CursorDb db(std::string(dbtest::HostSchema) +
                "CREATE TRIGGER NoMinus BEFORE INSERT ON Pga_Monumenten WHEN NEW.BEDRAG < 0 "
                "BEGIN SELECT RAISE(ABORT, 'no minus'); END;");
    CursorParts parts(db);
    detail::RowWriter writer(parts.stored, parts.declared->fields());
    // One value per declared field, all null at first. Only field 1 and the amount are filled in;
    // NR in field 0 stays null for the writer to number.
    std::vector<Value> record(parts.declared->fields().size());
    record[1] = std::int64_t{2};
    // Minus 10'000 units is an amount of -1, which the trigger refuses. The plus 10'000 further
    // down is 1 and passes.
    record[6] = Currency::fromUnits(-10'000);

    const auto before = record;
    EXPECT_THROW(writer.insert(record), EDatabaseError);
    EXPECT_EQ(record, before); // NR not taken
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Pga_Monumenten"), 7);

    record[6] = Currency::fromUnits(10'000);
    // The largest NR in the table is 7, so this line becomes 8. The failed attempt used up no
    // number.
    const std::int64_t key = writer.insert(record);
    EXPECT_EQ(record[0], Value(std::int64_t{8}));
    EXPECT_EQ(db.scalar("SELECT NR FROM Pga_Monumenten WHERE " +
                        std::string(db.onPostgres() ? "dz_row" : "rowid") + " = " +
                        std::to_string(key)),
              8);
    // A record compared with itself counts as unchanged, and a new text in field 5 alone is enough
    // to make it differ.
    EXPECT_TRUE(writer.unchanged(record, record));
    auto edited = record;
    edited[5] = std::string("Nieuw");
    EXPECT_FALSE(writer.unchanged(edited, record));
}

} // namespace
