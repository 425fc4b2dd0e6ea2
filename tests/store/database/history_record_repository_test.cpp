/*
 * Runs the match record repository, and the exclusions that depend on it, against a real SQLite
 * file in a temporary folder. The fixture tests share helpers that write rows in index order, so
 * expected ids, counts and page cursors follow from the index alone. Checks mostly go through the
 * repository's own reads; raw SQL serves where row order or stored text matters, and to plant
 * damaged bodies. The last two tests open their own store and stream records into a collecting
 * sink, which shows what was delivered even when the read ends in an error.
 */
#include "store/database/history_record_repository.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "database_test_util.h"
#include "store/database/exclusion_repository.h"
#include "store/database/persistent_store.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

using testing::open_store;
using testing::query_int;
using testing::query_texts;

// The offset keeps the ids equally wide for indexes 0 to 8999, so text order agrees with number
// order. Index 1 gives "r1001", the literal that PutModes uses in its SQL.
std::string row_id(int i) { return "r" + std::to_string(1000 + i); }

// A small body of the fields the predicates read; the repository validates nothing.
Value row(int i, Value provider = "", Value eligible = false, Value deleted = false) {
    // With the default arguments the row is stored but not eligible, so a test has to pass a
    // provider and a true flag to get one that the eligible predicate accepts.
    return Value::map({{"id", row_id(i)},
                       {"played_at", "2026-01-01"},
                       {"import_provider", std::move(provider)},
                       {"history_eligible", std::move(eligible)},
                       {"deleted", std::move(deleted)}});
}

// Keeps order and duplicates, so a comparison with its result also checks the sequence of the
// records.
std::vector<std::string> ids_of(const std::vector<Value>& records) {
    std::vector<std::string> ids;
    for (const Value& record : records) ids.push_back(record["id"].as_string());
    return ids;
}

// Each test gets a new fixture and so an empty database. The members depend on their order: the
// store needs the folder and the repository needs the store, and destruction runs the other way
// round.
class HistoryRecords : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<PersistentStore> store = open_store(dir.path());
    HistoryRecordRepository records{store};

    // The range is half open. In an empty table row i gets rowid i + 1, which the page cursors
    // below rely on.
    void put(int from, int to) {
        std::vector<Value> rows;
        for (int i = from; i < to; ++i) rows.push_back(row(i));
        records.put_many(rows);
    }
};

TEST_F(HistoryRecords, PagesAreBoundedByRowNumber) {
    put(0, 600);
    // The limit is held between 1 and 500: 0 yields one row and 1000 yields 500. The cursor is
    // exclusive, so 598 leaves rowids 599 and 600. A page without rows hands back the cursor it
    // was given, as 10000 shows; so does the last case, where 600 rows exist but none is eligible.
    const struct Case {
        HistoryReadQuery query;
        std::size_t rows;
        std::int64_t next_cursor;
    } cases[] = {
        {{.after_rowid = 0, .limit = 0}, 1, 1},
        {{.after_rowid = 0, .limit = 1000}, 500, 500},
        {{.after_rowid = -5, .limit = 3}, 3, 3},
        {{.after_rowid = 598, .limit = 10}, 2, 600},
        {{.after_rowid = 10000, .limit = 10}, 0, 10000},
        {{.after_rowid = 0, .limit = 10, .eligible_only = true}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.after_rowid);
        const HistoryPage page = records.page(c.query);
        EXPECT_EQ(page.records.size(), c.rows);
        EXPECT_EQ(page.next_cursor, c.next_cursor);
    }
    EXPECT_EQ(records.page({.after_rowid = -5, .limit = 1}).records.at(0)["id"], row_id(0));
}

TEST_F(HistoryRecords, EligibleRecordsComePageByPage) {
    {
        EligibleRecordCursor cursor = records.iter_eligible();
        // An exhausted cursor can be asked again and stays empty instead of failing.
        EXPECT_TRUE(cursor.next_page().empty());
        EXPECT_TRUE(cursor.next_page().empty());
    }
    std::vector<Value> rows;
    // Both provider names count as imported, so only the flag decides: it is false for 5, 6 and 7.
    for (int i = 0; i < 10; ++i) rows.push_back(row(i, i % 2 ? "hdt" : "firestone", i < 5 || i > 7));
    records.put_many(rows);
    // Eligible: 0..4 and 8, 9 (imported, history_eligible true).
    EligibleRecordCursor cursor = records.iter_eligible(3);
    EXPECT_EQ(ids_of(cursor.next_page()), (std::vector<std::string>{row_id(0), row_id(1), row_id(2)}));
    // A page is filled with eligible rows, not with rows read: after 3 and 4 it passes over 5 to 7
    // and takes 8.
    EXPECT_EQ(ids_of(cursor.next_page()), (std::vector<std::string>{row_id(3), row_id(4), row_id(8)}));
    EXPECT_EQ(ids_of(cursor.next_page()), (std::vector<std::string>{row_id(9)}));
    EXPECT_TRUE(cursor.next_page().empty());
}

TEST_F(HistoryRecords, ByIdsDropsDuplicatesAndChunks) {
    put(0, 400);
    // An id asked for twice comes back once, and an unknown id is left out without an error.
    EXPECT_EQ(ids_of(records.by_ids(std::vector<std::string>{row_id(7), row_id(7), "absent"})),
              std::vector<std::string>{row_id(7)});
    std::vector<std::string> ids;
    for (int i = 0; i < 1200; ++i) ids.push_back(row_id(i));
    const std::vector<Value> found = records.by_ids(ids);
    ASSERT_EQ(found.size(), 400u);
    // Only indexes 0 to 399 are stored, so the expected result is the first third of the request,
    // joined across chunks without gaps or repeats.
    EXPECT_EQ(ids_of(found), std::vector<std::string>(ids.begin(), ids.begin() + 400));
    EXPECT_TRUE(records.by_ids({}).empty());
}

TEST_F(HistoryRecords, PutModes) {
    put(0, 3);
    // Has the id of a stored row but different fields, so a comparison shows which of the two
    // bodies survived.
    const Value changed = Value::map({{"id", row_id(1)}, {"deck", "changed"}});
    // ignore keeps the stored body.
    EXPECT_EQ(records.put_many(std::vector<Value>{changed}, PutMode::ignore), 0);
    EXPECT_EQ(records.by_ids(std::vector<std::string>{row_id(1)}).at(0), row(1));
    // insert fails the caller's scope: nothing of it remains.
    try {
        // Both writes get the scope's connection and share one transaction. Row 50 is new and is
        // accepted; the clash in the second write then has to take it back too.
        store->transaction([&](Connection& c) {
            records.put_many(std::vector<Value>{row(50)}, PutMode::insert, &c);
            records.put_many(std::vector<Value>{changed}, PutMode::insert, &c);
        });
        // Reached only when the duplicate insert did not throw; without this line the test would
        // pass silently in that case.
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "UNIQUE constraint failed: records.id");
    }
    EXPECT_FALSE(records.exists(row_id(50)));
    EXPECT_EQ(records.count(), 3);
    // replace moves the row above all others.
    EXPECT_EQ(records.put_many(std::vector<Value>{changed}, PutMode::replace), 1);
    // Rows 0 and 2 keep their places while the replaced row 1 gets a new, highest rowid. A reader
    // paging by rowid therefore meets it again after its old position.
    EXPECT_EQ(query_texts(store->path(), "SELECT id FROM records ORDER BY rowid"),
              (std::vector<std::string>{row_id(0), row_id(2), row_id(1)}));
    EXPECT_EQ(records.page({}).records.back(), changed);
    // The stored text is the codec's.
    EXPECT_EQ(query_texts(store->path(), "SELECT body FROM records WHERE id = 'r1001'"),
              std::vector<std::string>{R"({"id": "r1001", "deck": "changed"})"});
}

TEST_F(HistoryRecords, UpdateDeleteAndClear) {
    put(0, 600);
    const std::vector<Value> updates{Value::map({{"id", row_id(3)}, {"deck", "new"}}),
                                     Value::map({{"id", "absent"}, {"deck", "new"}})};
    // The result counts rows that were changed. The absent id adds nothing to it and is not
    // inserted.
    EXPECT_EQ(records.update_many(updates), 1);
    EXPECT_FALSE(records.exists("absent"));
    EXPECT_EQ(records.by_ids(std::vector<std::string>{row_id(3)}).at(0)["deck"], "new");
    // 1200 ids in three statements, 600 of them stored.
    std::vector<std::string> ids;
    for (int i = 0; i < 1200; ++i) ids.push_back(row_id(i));
    EXPECT_EQ(records.delete_ids(ids), 600);
    put(0, 5);
    // The delete above emptied the table, so clear reports just the five rows written since.
    EXPECT_EQ(records.clear(), 5);
    EXPECT_EQ(records.count(), 0);
}

// Counts: all rows (deleted and excluded too), eligible rows, imported and
// visible rows; a body without the fields counts in neither predicate.
TEST_F(HistoryRecords, CountsFollowThePredicates) {
    // Eligible are rows 0, 2 and 4, since deletion does not matter to that predicate. Visible are
    // 0, 1 and 4, since eligibility does not matter there. Both together leave 0 and 4.
    const std::vector<Value> rows{
        row(0, "hdt", true),                  // eligible, visible
        row(1, "firestone", false),           // imported, visible
        row(2, "hearthstone", true, true),    // eligible, deleted
        row(3, "other", true),                // not imported
        row(4, "hdt", 1, 0),                  // JSON 1 reads as true
        Value::map({{"id", row_id(5)}}),      // no fields at all
        row(6, Value(), true),                // null provider
    };
    records.put_many(rows);
    // Row 0 is in each of the filtered counts below, so they would drop by one if exclusions were
    // taken into account.
    ExclusionRepository(store).set(row_id(0), true);
    EXPECT_EQ(records.count(), 7);
    EXPECT_EQ(records.count(true), 3);
    EXPECT_EQ(records.count(false, true), 3);
    EXPECT_EQ(records.count(true, true), 2);
    // The page applies the same predicate as count(true), so the deleted row 2 is among its three
    // records.
    EXPECT_EQ(records.page({.eligible_only = true}).records.size(), 3u);
}

TEST_F(HistoryRecords, AllSortsByRecordOrder) {
    const std::vector<Value> rows{
        Value::map({{"id", "c"}, {"played_at", "2026-01-02"}}),
        Value::map({{"id", "b"}, {"played_at", "2026-01-01"}, {"played_at_utc", "2026-01-01T10:00:00+00:00"}}),
        Value::map({{"id", "z"}, {"played_at", "2026-01-01"}}),
        Value::map({{"id", "a"}, {"played_at", "2026-01-01"}, {"played_at_utc", "2026-01-01T10:00:00+00:00"}}),
        Value::map({{"id", "d"}, {"played_at", "2026-01-03"}, {"deleted", true}}),
    };
    records.put_many(rows);
    // Rows z, a and b share played_at; z has no played_at_utc and comes first. Rows a and b also
    // agree in that field, so the id decides, although b was written first.
    EXPECT_EQ(ids_of(records.all()), (std::vector<std::string>{"z", "a", "b", "c", "d"}));
    EXPECT_EQ(ids_of(records.all(false)), (std::vector<std::string>{"z", "a", "b", "c"}));
}

TEST_F(HistoryRecords, ExclusionsNeedAStoredRecord) {
    const ExclusionRepository exclusions(store);
    put(0, 3);
    test::expect_error<ValueError>([&] { exclusions.set("absent", true); }, "Match is no longer in local history");
    test::expect_error<ValueError>([&] { exclusions.set("absent", false); }, MATCH_NOT_IN_HISTORY);
    EXPECT_TRUE(exclusions.read().empty());
    // The result is the number of changes: setting an exclusion that already exists gives 0.
    EXPECT_EQ(exclusions.set(row_id(0), true), 1);
    EXPECT_EQ(exclusions.set(row_id(0), true), 0);
    EXPECT_EQ(exclusions.set(row_id(1), true), 1);
    EXPECT_EQ(exclusions.set(row_id(2), true), 1);
    EXPECT_EQ(exclusions.set(row_id(1), false), 1);
    EXPECT_EQ(exclusions.read(), (std::set<std::string>{row_id(0), row_id(2)}));
    EXPECT_EQ(exclusions.delete_ids(std::vector<std::string>{row_id(2), "absent"}), 1);
    EXPECT_EQ(exclusions.clear(), 1);
    EXPECT_TRUE(exclusions.read().empty());
    // The existence check runs in the caller's scope: a record added there counts.
    store->transaction([&](Connection& c) {
        // The exclusion needs the same connection: another one could not see this uncommitted
        // record, and its write would have to wait for the lock that this scope holds.
        records.put_many(std::vector<Value>{row(9)}, PutMode::insert, &c);
        exclusions.set(row_id(9), true, &c);
    });
    EXPECT_EQ(exclusions.read(), std::set<std::string>{row_id(9)});
}

}  // namespace
}  // namespace lorvane::store

namespace lorvane::store {
namespace {

// Keeps the announced row count apart from the records taken, so a test can check each by itself.
// Taken records stay here after the read, including those delivered before an error.
class CollectedRecords final : public StoredRecordSink {
public:
    void expect(std::size_t rows) override { expected = rows; }
    void take(Value record) override { records.push_back(std::move(record)); }
    std::size_t expected = 0;
    std::vector<Value> records;
};

TEST(HistoryRecordRead, RecordsOfOneReadShareEachDistinctDeckMask) {
    test::TempDir dir;
    HistoryRecordRepository repository{testing::open_store(dir.path())};
    const std::string deck_a(3952, 'a');
    const std::string deck_b(3952, 'b');
    const std::string short_mask = "00ff";
    // The long masks recur within one record, across records and across the two fields. The null
    // and the number check that an opponent mask that is no string also reads back unchanged.
    const struct Stored {
        std::string own;
        Value opponent;
    } stored[] = {{deck_a, deck_b}, {deck_a, deck_a}, {deck_b, Value()}, {short_mask, short_mask}, {short_mask, 7}};
    std::vector<Value> rows;
    for (std::size_t i = 0; i < std::size(stored); ++i) {
        rows.push_back(Value::map({{"id", "m" + std::to_string(i)},
                                   {"own_mask", stored[i].own},
                                   {"result", "WON"},
                                   {"opponent_mask", stored[i].opponent}}));
    }
    (void)repository.put_many(rows);

    CollectedRecords sink;
    repository.read_each(sink);
    EXPECT_EQ(sink.expected, rows.size());
    ASSERT_EQ(sink.records.size(), rows.size());
    // Maps each mask text to the address of the string first seen with it. The addresses stay
    // valid because the sink's records are not changed during the loop.
    std::map<std::string, const std::string*> held;
    for (const Value& record : sink.records) {
        const std::string id = record["id"].as_string();
        const Value& wrote = *std::find_if(rows.begin(), rows.end(), [&](const Value& row) { return row["id"] == id; });
        // Every record reads back whole, its fields in their order.
        EXPECT_EQ(record, wrote) << id;
        std::vector<std::string> keys;
        for (const auto& [key, value] : record.as_map().entries()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "own_mask", "result", "opponent_mask"})) << id;
        for (const char* field : {"own_mask", "opponent_mask"}) {
            const Value& mask = record[field];
            // Sharing is checked from 64 characters on; the four-character mask may be held in
            // separate copies.
            if (!mask.is_string() || mask.as_string().size() < 64) continue;
            // For a known text try_emplace keeps the first address, so the comparison fails if a
            // later record holds an equal string of its own.
            const auto [at, added] = held.try_emplace(mask.as_string(), &mask.as_string());
            EXPECT_EQ(at->second, &mask.as_string()) << id << " " << field;
        }
    }
    // Five long masks were read, but they have only two distinct texts.
    EXPECT_EQ(held.size(), 2U);
}

// Reads of many rows, which are decoded beside the reading, and of few: every
// record reaches the sink in row order, whole; a damaged body stops the read
// with the first damaged row's id, the records before it taken, none after.
TEST(HistoryRecordRead, EveryReadTakesItsRecordsInRowOrderAndStopsAtTheFirstDamage) {
    for (const int count : {40, 1500}) {
        test::TempDir dir;
        const std::shared_ptr<PersistentStore> store = open_store(dir.path());
        HistoryRecordRepository repository{store};
        const std::string mask(3952, 'c');
        std::vector<Value> rows;
        for (int i = 0; i < count; ++i) {
            // Even rows repeat one mask and odd rows vary among five others, so shared and
            // differing masks alternate. The quotes in the deck name bring JSON escapes into the
            // bodies.
            rows.push_back(Value::map({{"id", row_id(i)},
                                       {"n", i},
                                       {"own_mask", i % 2 == 0 ? mask : std::string(3952, static_cast<char>('d' + i % 5))},
                                       {"deck", i % 3 == 0 ? "Zoo" : "Big \"Death\" Knight"}}));
        }
        (void)repository.put_many(rows);
        CollectedRecords whole;
        repository.read_each(whole);
        EXPECT_EQ(whole.expected, rows.size()) << count;
        EXPECT_EQ(whole.records, rows) << count;

        const int first = count / 2;
        store->transaction([&](Connection& c) {
            // Two rows are damaged, 20 and 30 of 40 or 750 and 1125 of 1500. The error has to name
            // the earlier one, even if the later one were decoded sooner.
            for (const int damaged : {first, first + count / 4}) {
                // An UPDATE leaves the rowid alone, so the damaged row keeps its place in the
                // reading order.
                c.exec("UPDATE records SET body = '{\"id\": ' WHERE id = '" + row_id(damaged) + "'");
            }
        });
        CollectedRecords partial;
        test::expect_error<ValueError>([&] { repository.read_each(partial); },
                                       std::string(STORED_RECORD_DAMAGED) + row_id(first));
        // With 40 rows the sink must hold exactly rows 0 to 19: no good record before the damage
        // is lost, and rows after it are not delivered.
        EXPECT_EQ(partial.records, std::vector<Value>(rows.begin(), rows.begin() + first)) << count;
    }
}

}  // namespace
}  // namespace lorvane::store
