// The local store: whole business steps over a real account file, each
// reported to the commit observer after its commit, with the committed
// history kept in memory as the data manager keeps it.
#include "store/local_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/error.h"
#include "base/json.h"
#include "account/universe/universe_boundary.h"
#include "cards/catalog/catalog.h"
#include "cards/masks/masks.h"
#include "cards/real_card_data.h"
#include "runtime/error_report.h"
#include "runtime/profile/artwork_assets.h"
#include "store/database/cache_table.h"
#include "store/database/exclusion_repository.h"
#include "store/database/sqlite.h"
#include "store/history/match_memory_store.h"
#include "store/records/live_upload_admission.h"
#include "store/records/record_codec.h"
#include "store/records/record_identity.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

// 2027-01-15T08:00:00Z: every test record lies in the past.
constexpr double LOCAL_STORE_NOW = 1800000000;

// Pins the store's clock so that a stamp the store makes can be compared with LOCAL_STORE_NOW
// exactly. Only the busy timeout varies: a test that writes against a lock passes a short one, so
// that each blocked call gives up soon.
LocalStoreOptions fixed_clock(std::chrono::milliseconds busy_timeout = DEFAULT_BUSY_TIMEOUT) {
    return {.clock = contract::TimeBucketClock([] { return LOCAL_STORE_NOW; }), .busy_timeout = busy_timeout};
}

// Opens a connection of its own for each call, so it sees what is committed in the file and not
// what the store holds in memory. A query that gives no row is answered as 0.
std::int64_t local_store_count(const std::filesystem::path& path, std::string_view sql) {
    Connection connection(path, {.create = false});
    Statement statement = connection.prepare(sql);
    return statement.step() ? statement.column_int64(0) : 0;
}

// Reads the first column of each row as text, past the store's own decoding. The rows come in the
// order the statement gives them, so a query whose rows are compared as a list needs an ORDER BY
// once it can give more than one.
std::vector<std::string> texts(const std::filesystem::path& path, std::string_view sql) {
    Connection connection(path, {.create = false});
    Statement statement = connection.prepare(sql);
    std::vector<std::string> out;
    while (statement.step()) out.emplace_back(statement.column_text(0));
    return out;
}

// Keeps the order of the records, so ids[n] names the n-th record of the list it was made from.
std::vector<std::string> local_store_ids_of(const std::vector<Value>& records) {
    std::vector<std::string> ids;
    for (const Value& record : records) ids.push_back(record["id"].as_string());
    return ids;
}

// A raw row with `edits` laid over the capture of index i.
Value capture(std::int64_t index, const char* edits = "{}") {
    // Captures of one index share one id whatever the edits used in these tests change, such as
    // the deck name. The tests build "the same game with other content" this way, and build a
    // capture again when they need its id.
    MutableValue row = thaw(test::write_loop_capture(index));
    const Value changes = parse_json(edits);
    for (const auto& [key, value] : changes.as_map()) {
        // A null edit takes the member out of the row, so a test can ask for an absent field.
        if (value.is_null()) {
            (void)row.erase(key);
        } else {
            // An edit replaces the whole member. A nested map is not merged with the one the
            // capture had.
            row[key] = thaw(value);
        }
    }
    return freeze(std::move(row));
}

// A store in a temporary folder wired as the data manager wires it: the
// memory store applies every reported change and serves the store's reads.
class LocalStoreTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    // Called again within a test, this stands for a restart: the file stays, while the store, the
    // memory copy and the list of changes start anew. The observer and the reader are set only
    // after the memory store exists, because both use it.
    void open(LocalStoreOptions options = fixed_clock()) {
        store = std::make_unique<LocalStore>(dir.path() / "account" / "matches.sqlite3", std::move(options));
        // Deleted records are loaded too (the true), because the reader below must be able to
        // answer a request that includes them.
        memory = std::make_unique<MatchMemoryStore>(store->read_persisted_records(true), store->excluded_record_ids());
        changes.clear();
        // The callbacks capture the fixture and look up `memory` when they run, so they follow the
        // pointer when it is replaced. Each change is noted before it is applied to the memory
        // store.
        store->set_commit_observer([this](const HistoryChange& change) {
            changes.push_back(change);
            memory->apply(change);
        });
        // With this reader, records() shows what the observer was told, while
        // read_persisted_records(), records_by_ids() and the SQL helpers show the file. A write
        // that is committed but not reported would make the two differ.
        store->set_memory_reader([this](bool include_deleted) {
            const auto snapshot = memory->snapshot();
            return include_deleted ? snapshot->all_records : snapshot->records;
        });
    }

    [[nodiscard]] const std::filesystem::path& path() const { return store->path(); }

    // Declared first and so destroyed last: the folder outlives the store whose file lies in it.
    test::TempDir dir;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<MatchMemoryStore> memory;
    // The reported changes in the order of their commits. Tests clear the list before the step
    // they measure, so that an index into it counts from that step.
    std::vector<HistoryChange> changes;
};

// The id alone decides whether save_detected writes. The second capture of index 1 has another
// deck name and no capture error, yet it is answered with false, the stored bytes stay the same
// and no change is reported. Neither save nor save_detected puts a row in the outbox.
TEST_F(LocalStoreTest, SaveDetectedOfAStoredIdWritesNothing) {
    const Value saved = store->save(capture(1, R"({"capture_error": "no deck code", "own_mask": ""})"));
    EXPECT_EQ(saved["deck"], Value("Deck 1"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].records, std::vector<Value>{saved});

    const std::vector<std::string> before = texts(path(), "SELECT body FROM records");
    EXPECT_FALSE(store->save_detected(capture(1, R"({"deck": "Other"})")));
    EXPECT_EQ(texts(path(), "SELECT body FROM records"), before);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_TRUE(store->save_detected(capture(2)));
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM mask_outbox"), 0);
}

// One call writes two rows, the record and its outbox copy, and reports one change. Both bodies
// are the same text, so the consent stamp must be in the record before either row is written.
// Encoding the stored record again must also give the same bytes.
TEST_F(LocalStoreTest, EnqueueWritesRecordAndOutboxOnceAndQueuesTheBody) {
    EXPECT_TRUE(store->enqueue_mask(capture(1)));
    EXPECT_FALSE(store->enqueue_mask(capture(1, R"({"deck": "Renamed"})")));
    EXPECT_EQ(texts(path(), "SELECT body FROM mask_outbox"), texts(path(), "SELECT body FROM records"));
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM mask_outbox WHERE acknowledged = 0"), 1);
    ASSERT_EQ(changes.size(), 1u);

    const Value stored = store->records().at(0);
    EXPECT_EQ(stored["deck"], Value("Deck 1"));
    EXPECT_EQ(stored["fealt_participation"],
              Value::map({{"sharing", true}, {"changed_at", LOCAL_STORE_NOW}, {"consent_version", "fealt-network-v1"}}));
    // The stamp put into the record is also kept in the cache under its own key, where later
    // captures find it.
    EXPECT_EQ(store->cache(FEALT_PARTICIPATION), stored["fealt_participation"]);
    EXPECT_EQ(store->pending_masks(), std::vector<Value>{stored});
    EXPECT_EQ(HistoryRecordCodec::encode(stored), texts(path(), "SELECT body FROM records").at(0));
}

// Three kinds of capture are saved but not queued: one with an import provider, one with a capture
// error and one from the local source. The answer tells whether the record is new, not whether it
// was queued, which is why the repeated third capture gives false. That repeat reports nothing
// either, so three changes remain.
TEST_F(LocalStoreTest, DeclinedCapturesStayLocal) {
    EXPECT_TRUE(store->enqueue_mask(capture(1, R"({"import_provider": "hdt"})")));
    EXPECT_TRUE(store->enqueue_mask(capture(2, R"({"capture_error": "no deck code"})")));
    EXPECT_TRUE(store->enqueue_mask(capture(3, R"({"source": "hearthstone-local"})")));
    EXPECT_FALSE(store->enqueue_mask(capture(3, R"({"source": "hearthstone-local"})")));
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM records"), 3);
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM mask_outbox"), 0);
    EXPECT_TRUE(store->pending_masks().empty());
    EXPECT_EQ(changes.size(), 3u);
}

TEST_F(LocalStoreTest, RefusedCaptureWritesNoRecordButKeepsTheFreshStamp) {
    // This index differs from the next one, so neither refusal can come from an id that is already
    // stored.
    const std::string deck_of_29 = test::write_loop_deck_mask(29);
    const Value short_deck = capture(2, ("{\"own_mask\": \"" + deck_of_29 + "\"}").c_str());
    test::expect_error<ValueError>([&] { store->enqueue_mask(short_deck); }, INVALID_PLAYER_DECK_SIZE);
    test::expect_error<ValueError>([&] { store->enqueue_mask(capture(3, R"({"result": "TIED"})")); },
                                   cards::EXPECTED_WON_OR_LOST);
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM records"), 0);
    EXPECT_TRUE(changes.empty());
    // The stamp is written even though both records were refused, so a refusal does not take it
    // back. It is a cache row and no history, which is why the observer heard nothing.
    EXPECT_EQ(store->cache(FEALT_PARTICIPATION)["changed_at"], Value(LOCAL_STORE_NOW));

    // A valid stored stamp is kept as it is.
    const Value earlier = Value::map({{"sharing", true}, {"changed_at", 1.5e9}, {"consent_version", "fealt-network-v1"}});
    // The stored time of 1.5e9 lies well before the clock's 1.8e9, so a capture that was stamped
    // anew would show in the record.
    store->cache(FEALT_PARTICIPATION, earlier);
    EXPECT_TRUE(store->enqueue_mask(capture(4)));
    EXPECT_EQ(store->records().at(0)["fealt_participation"], earlier);
}

// The upload queue lives in memory beside the outbox table, and the two can differ. Discarding
// takes an id out of the queue and leaves its row unacknowledged. Acknowledging marks the row and
// takes the id out of the queue. Neither touches the records.
TEST_F(LocalStoreTest, DiscardAndAcknowledge) {
    ASSERT_TRUE(store->enqueue_mask(capture(1)));
    ASSERT_TRUE(store->enqueue_mask(capture(2)));
    ASSERT_TRUE(store->enqueue_mask(capture(3)));
    const std::vector<std::string> ids = local_store_ids_of(store->pending_masks());
    ASSERT_EQ(ids.size(), 3u);
    // The wanted id is third in the queue and the limit is 1, so the ids must be filtered before
    // the limit is applied. The other way round, the first entry would use up the limit and the
    // answer would be empty.
    EXPECT_EQ(local_store_ids_of(store->pending_masks(1, std::set<std::string>{ids[2]})), std::vector<std::string>{ids[2]});

    store->discard_pending_mask(ids[0]);
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM mask_outbox WHERE acknowledged = 0"), 3);
    store->acknowledge_mask(ids[1]);
    EXPECT_EQ(texts(path(), "SELECT id FROM mask_outbox WHERE acknowledged = 1"), std::vector<std::string>{ids[1]});
    EXPECT_EQ(local_store_ids_of(store->pending_masks()), std::vector<std::string>{ids[2]});
    // The answer counts the rows that were marked: 1 for ids[2] and nothing for the unknown id,
    // which is no error.
    EXPECT_EQ(store->acknowledge_masks(std::vector<std::string>{ids[2], "unknown"}), 1);
    EXPECT_TRUE(store->pending_masks().empty());
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM records"), 3);

    // A fresh store never refills its queue from the outbox.
    ASSERT_TRUE(store->enqueue_mask(capture(4)));
    // The outbox still holds an unacknowledged row for capture 4 at this point, so an empty queue
    // after the restart shows that the row was not loaded.
    open();
    EXPECT_TRUE(store->pending_masks().empty());
}

// The two records differ in what they leave behind: the enqueued one has a row in records and one
// in the outbox, the detected one only a record. The count that deletion answers depends on this.
TEST_F(LocalStoreTest, DeleteAndExclude) {
    ASSERT_TRUE(store->enqueue_mask(capture(1)));
    ASSERT_TRUE(store->save_detected(capture(2, R"({"capture_error": "x"})")));
    const std::vector<std::string> ids = local_store_ids_of(store->records());
    store->set_record_excluded(ids[0], true);
    // The third change is the exclusion, after one for each record saved. It carries only the id
    // and its new state, and the memory store learns of the exclusion from it.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].exclusions, (std::map<std::string, bool>{{ids[0], true}}));
    EXPECT_EQ(store->excluded_record_ids(), std::set<std::string>{ids[0]});
    EXPECT_TRUE(memory->snapshot()->is_excluded(ids[0]));

    // An empty list and a list of empty ids both end without a report, so the number of changes
    // stays at 3.
    EXPECT_EQ(store->delete_record_ids({}), 0);
    EXPECT_EQ(store->delete_record_ids(std::vector<std::string>{"", ""}), 0);
    EXPECT_EQ(changes.size(), 3u);
    const auto before = memory->snapshot();
    EXPECT_EQ(store->delete_record_ids(std::vector<std::string>{"unknown-1", "unknown-2"}), 0);
    // Unknown ids must leave the memory snapshot as it was, its revision included. The number of
    // changes is deliberately left open here, as only the snapshot is compared.
    EXPECT_EQ(memory->snapshot()->all_records, before->all_records);
    EXPECT_EQ(memory->snapshot()->revision, before->revision);

    // Excluding needs a stored record. Deleting an unknown id is answered with 0, but excluding
    // one is an error.
    test::expect_error<ValueError>([&] { store->set_record_excluded("unknown-1", true); }, MATCH_NOT_IN_HISTORY);

    // Record and outbox rows, duplicates once; the exclusion goes with them.
    EXPECT_EQ(store->delete_record_ids(std::vector<std::string>{ids[0], ids[0], ids[1]}), 3);
    // The 3 above is two record rows plus one outbox row. The report names each id once, in the
    // order given, although ids[0] was passed twice.
    EXPECT_EQ(changes.back().removed, (std::vector<std::string>{ids[0], ids[1]}));
    EXPECT_TRUE(store->records().empty());
    EXPECT_TRUE(store->excluded_record_ids().empty());
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM mask_outbox"), 0);
    // The queue is left to its owner.
    EXPECT_EQ(store->pending_masks().size(), 1u);
}

TEST_F(LocalStoreTest, BatchWritesNormaliseEveryRowFirst) {
    // The good row stands first and the one with the bad rank second. A loop that wrote each row
    // as soon as it was checked would leave one record behind, and the count of 0 below rules that
    // out.
    const std::vector<Value> rows{capture(1, R"({"import_provider": "hdt", "history_eligible": true})"),
                                  capture(2, R"({"rank": "Mythic"})")};
    test::expect_error<ValueError>([&] { store->save_imported_many(rows); }, INVALID_RANK);
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM records"), 0);
    EXPECT_TRUE(changes.empty());

    const std::vector<Value> imported{capture(1, R"({"import_provider": "hdt", "history_eligible": true})"),
                                      capture(2, R"({"import_provider": "hdt"})")};
    // Saved before the import, so that it serves both as a stored id the next import must not
    // overwrite and as a record that came from no provider.
    ASSERT_TRUE(store->save_detected(capture(3)));
    EXPECT_EQ(store->save_imported_many(imported), 2);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].records.size(), 2u);
    // Three records are stored now. Only index 1 carries history_eligible, and only indexes 1 and
    // 2 carry a provider, hence 1 and 2. The detected record counts in neither.
    EXPECT_EQ(store->eligible_history_count(), 1);
    EXPECT_EQ(store->imported_history_count(), 2);
    // Stored ids are kept.
    EXPECT_EQ(store->save_imported_many(std::vector<Value>{capture(3, R"({"deck": "Imported"})")}), 0);
    // An import that writes no row reports no change, so the count is still 2.
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(store->records_by_ids(std::vector<std::string>{capture(3)["id"].as_string()}).at(0)["deck"],
              Value("Deck 3"));

    // update_existing_many rewrites stored ids only and answers the rows given.
    EXPECT_EQ(store->update_existing_many(std::vector<Value>{capture(3, R"({"deck": "Updated"})"), capture(9)}), 2);
    // The answer of 2 counts index 9 as well, which is not stored. The report holds only the one
    // record that was rewritten, and the total of 3 below shows that index 9 was not inserted.
    ASSERT_EQ(changes.size(), 3u);
    ASSERT_EQ(changes[2].records.size(), 1u);
    EXPECT_EQ(changes[2].records[0]["deck"], Value("Updated"));
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM records"), 3);
    EXPECT_EQ(store->update_existing_many({}), 0);

    // With a page size of 1 and one eligible record, the cursor gives one page with a record and
    // then an empty one. The empty page is the end mark, so a loop over the cursor has to stop
    // there.
    std::int64_t pages = 0;
    EligibleRecordCursor cursor = store->iter_eligible_history(1);
    while (!cursor.next_page().empty()) ++pages;
    EXPECT_EQ(pages, 1);
}

// Each call passes in the record the call before it returned, and the revision goes 0, 1, 2.
// Restoring raises it as well, so a restored record is not equal to the one first saved, though
// both are undeleted.
TEST_F(LocalStoreTest, SetDeletedRaisesTheRevision) {
    const Value saved = store->save(capture(1));
    EXPECT_EQ(saved["state_revision"], Value(0));
    const Value deleted = store->set_deleted(saved, true);
    EXPECT_EQ(deleted["state_revision"], Value(1));
    EXPECT_EQ(deleted["deleted"], Value(true));
    EXPECT_TRUE(store->records().empty());
    EXPECT_EQ(store->records(true), std::vector<Value>{deleted});
    const Value restored = store->set_deleted(deleted, false);
    EXPECT_EQ(restored["state_revision"], Value(2));
    // Read from the file and not from memory, so the last state is known to be stored too.
    EXPECT_EQ(store->read_persisted_records(false), std::vector<Value>{restored});
}

// Both commands empty the history but keep different cache keys. Clearing drops
// last_history_import and rank_timeline. The universe reset also drops active_region,
// card_universe_registry, fealt_circle_records and fealt_participation, and so leaves four of the
// keys used here. A new cache key needs a decision for each command.
TEST_F(LocalStoreTest, ClearAndResetKeepTheirKeys) {
    for (const char* key : {"capture", "matchup_estimation", "last_standard_rank", "guided_tour_seen:v1",
                            "card_universe_registry", "active_region", "last_history_import", "rank_timeline",
                            "fealt_circle_records"}) {
        store->cache(key, Value::map({{"key", key}}));
    }
    // The first enqueue also writes the consent stamp, which is why fealt_participation is among
    // the keys checked below without being in the list above.
    ASSERT_TRUE(store->enqueue_mask(capture(1)));
    ASSERT_TRUE(store->enqueue_mask(capture(2)));
    store->set_record_excluded(store->records().at(0)["id"].as_string(), true);
    changes.clear();

    // Two games are four rows, two in records and two in the outbox, and the answer is 2: each
    // game counts once. The universe reset below counts its tables separately instead.
    EXPECT_EQ(store->clear_local_history(), 2);
    // The whole clearing is one change with a flag, not a list of the removed ids, and it empties
    // the exclusions in memory as well.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].clear);
    EXPECT_TRUE(store->pending_masks().empty());
    EXPECT_TRUE(store->records(true).empty());
    EXPECT_TRUE(store->excluded_record_ids().empty());
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM mask_outbox"), 0);
    EXPECT_EQ(texts(path(), "SELECT key FROM cache ORDER BY key"),
              (std::vector<std::string>{"active_region", "capture", "card_universe_registry", "fealt_circle_records",
                                        "fealt_participation", "guided_tour_seen:v1", "last_standard_rank",
                                        "matchup_estimation"}));

    // Gives the reset a row in each of the two tables, so that its counts are not all zero.
    ASSERT_TRUE(store->enqueue_mask(capture(3)));
    changes.clear();
    const Value counts = store->reset_for_new_universe(dir.path() / "backup.sqlite3");
    EXPECT_EQ(write_json(counts, JsonFormat::compact()), R"({"records":1,"outbox":1,"imports":0,"history_audit":0})");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].clear);
    EXPECT_TRUE(store->pending_masks().empty());
    EXPECT_EQ(texts(path(), "SELECT key FROM cache ORDER BY key"),
              (std::vector<std::string>{"capture", "guided_tour_seen:v1", "last_standard_rank", "matchup_estimation"}));
}

TEST_F(LocalStoreTest, Cache) {
    // A key that was not written reads as an empty list and not as null, so a caller cannot tell
    // it from a stored empty list by this call alone.
    EXPECT_EQ(store->cache("never_written"), Value::list({}));
    EXPECT_EQ(store->cache(CARD_UNIVERSE_REGISTRY), Value::list({}));
    const Value value = parse_json(R"({"name": "Zoë", "list": [1, 2.5, null]})");
    EXPECT_EQ(store->cache("settings", value), value);
    EXPECT_EQ(texts(path(), "SELECT body FROM cache WHERE key = 'settings'"),
              std::vector<std::string>{R"({"name":"Zo\u00eb","list":[1,2.5,null]})"});

    // Writing the same value again writes nothing to the file.
    const std::string file_before = test::read_file(path());
    // The text is parsed anew, so the write is skipped because the content is equal and not
    // because the same Value object came back.
    store->cache("settings", parse_json(R"({"name": "Zoë", "list": [1, 2.5, null]})"));
    EXPECT_EQ(test::read_file(path()), file_before);

    // A null is refused as a value to write, and the refusal leaves the earlier value in place.
    test::expect_error<ValueError>([&] { store->cache("settings", Value()); }, CACHE_WITHOUT_VALUE);
    EXPECT_EQ(store->cache("settings"), value);

    const Value registry = Value::map({{"publication_id", "p1"}});
    store->cache_many(Value::map({{std::string(CARD_UNIVERSE_REGISTRY), registry}, {"other", Value::list({1})}}));
    EXPECT_EQ(store->cache(CARD_UNIVERSE_REGISTRY), registry);
    const std::vector<std::string> keys{"settings", "never_written", "other"};
    // Unlike cache(), which answers an empty list for an unwritten key, cache_values() leaves the
    // key out. Its callers have to expect missing entries.
    EXPECT_EQ(store->cache_values(keys),
              (std::map<std::string, Value>{{"settings", value}, {"other", Value::list({1})}}));
    const std::vector<std::string> snapshot_keys{std::string(CARD_UNIVERSE_REGISTRY), std::string(GLOBAL_CASCADE)};
    EXPECT_EQ(store->cache_values(snapshot_keys),
              (std::map<std::string, Value>{{std::string(CARD_UNIVERSE_REGISTRY), registry}}));
    EXPECT_TRUE(store->cache_values({}).empty());

    // A value without a JSON form fails before anything is written.
    const Value unwritable = Value::map({{"fine", 1}, {"bad", Value::set({1})}});
    // The set lies inside the second value, and the first value could be written on its own. That
    // "first" still reads as unwritten shows that the keys of one call succeed or fail together.
    EXPECT_THROW(store->cache_many(Value::map({{"first", 1}, {"second", unwritable}})), TypeError);
    EXPECT_EQ(store->cache("first"), Value::list({}));
}

// A body that cannot be parsed makes the read fail with an error that names the record id or the
// cache key. It is not skipped or answered as empty, and the damaged row stays in the file.
TEST_F(LocalStoreTest, DamagedBodiesFailTheirReads) {
    ASSERT_TRUE(store->save_detected(capture(1)));
    store->cache("settings", Value::map({{"a", 1}}));
    // Taken before the damage is done, because the error messages checked below contain it.
    const std::string id = store->records().at(0)["id"].as_string();
    {
        // A second connection writes text the store itself would not produce. The braces close it
        // again before the store reads.
        Connection connection(path());
        connection.exec("UPDATE records SET body = '{not json' ; UPDATE cache SET body = '[1,' WHERE key = 'settings'");
    }
    test::expect_error<ValueError>([&] { (void)store->read_persisted_records(); }, std::string(STORED_RECORD_DAMAGED) + id);
    test::expect_error<ValueError>([&] { (void)store->records_by_ids(std::vector<std::string>{id}); },
                                   std::string(STORED_RECORD_DAMAGED) + id);
    test::expect_error<ValueError>([&] { (void)store->cache("settings"); }, std::string(CACHE_VALUE_DAMAGED) + "settings");
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM records"), 1);
}

// --- patches and labels ----------------------------------------------------

Value timeline_registry() {
    // Universe 7 and a mask of 64 bits match the defaults of patch_capture() and deck_mask(). If
    // one changes, the others have to follow.
    const Value timeline = parse_json(test::read_file(test::test_fixture("contract/patch_timeline.json")));
    return Value::map({{"universe_id", 7}, {"mask_bits", 64}, {"patch_timeline", timeline}});
}

// 30 copies of the positions 0–14, or positions 0–13 and 20 (the card the
// 2024-05-20 hotfix changed).
std::string deck_mask(bool holds_position_20) {
    // Position p owns the bits 2p and 2p + 1, one for each copy. Positions 0 to 14 are the bits 0
    // to 29. The other deck takes the bits 0 to 27 for positions 0 to 13 and adds 40 and 41 for
    // position 20, so both decks have 30 bits set.
    std::vector<std::int64_t> bits;
    for (std::int64_t bit = 0; bit < (holds_position_20 ? 28 : 30); ++bit) bits.push_back(bit);
    if (holds_position_20) {
        bits.push_back(40);
        bits.push_back(41);
    }
    return cards::mask_hex(bits, Value(64));
}

// `hotfixed` selects the deck that holds the changed card, not a game played after the hotfix.
// Day, deck and universe are the three things that decide whether a game is invalidated, so each
// has a parameter.
Value patch_capture(std::int64_t index, const std::string& day, bool hotfixed, std::int64_t universe = 7) {
    const std::string edits = "{\"played_at\": \"" + day + "\", \"played_at_utc\": \"" + day +
                              "T12:00:00+00:00\", \"own_mask\": \"" + deck_mask(hotfixed) +
                              "\", \"card_universe_version\": " + std::to_string(universe) + "}";
    return capture(index, edits.c_str());
}

TEST_F(LocalStoreTest, InvalidatePatches) {
    // Of the five games, 1 and 5 meet every condition: universe 7, played before the hotfix and
    // holding the changed card. Game 2 was played after it, game 3 belongs to universe 8, and game
    // 4 lacks the card. Game 5 is also marked deleted, which must not spare it.
    const Value invalidated = patch_capture(1, "2024-05-15", true);
    ASSERT_TRUE(store->enqueue_mask(invalidated));
    ASSERT_TRUE(store->enqueue_mask(patch_capture(2, "2024-05-25", true)));
    ASSERT_TRUE(store->enqueue_mask(patch_capture(3, "2024-05-15", true, 8)));
    ASSERT_TRUE(store->enqueue_mask(patch_capture(4, "2024-05-15", false)));
    const Value deleted = store->set_deleted(store->save(patch_capture(5, "2024-05-15", true)), true);

    // The window decides here, as the two rows are otherwise equal. Counted back from 2024-05-25,
    // 259200 seconds are 3 days and end on 05-22, after the hotfix of 05-20. The 604800 seconds of
    // the other row are 7 days and reach 05-18, so that row may contain games from before it.
    const Value network_row = [](std::int64_t window) {
        return Value::map({{"fealt_provider", "network"}, {"evidence_window_seconds", window},
                           {"played_at", "2024-05-25"}, {"card_universe_version", 7}});
    }(259200);
    const Value weekly_row = Value::map({{"fealt_provider", "network"}, {"evidence_window_seconds", 604800},
                                         {"played_at", "2024-05-25"}, {"card_universe_version", 7}});
    store->cache(FEALT_CIRCLE_RECORDS, Value::list({network_row, weekly_row}));
    // Orsendi masks are base64 of the mask bytes.
    const auto orsendi_match = [](const char* id, bool hotfixed) {
        return Value::map({{"id", id},
                           {"played_at", "2024-05-15T10:00:00Z"},
                           {"player_deck_mask", base64_encode(hex_decode(deck_mask(hotfixed)))},
                           {"opponent_observed_mask", ""}});
    };
    // Match m1 holds the changed card and m2 does not, both played before the hotfix. The player's
    // name and the "kept" member check that only the match list is trimmed and everything around
    // it stays.
    const Value orsendi = Value::map(
        {{"snapshot",
          Value::map({{"version", 3},
                      {"universe_id", 7},
                      {"player", Value::map({{"name", "O"},
                                             {"matches", Value::list({orsendi_match("m1", true),
                                                                      orsendi_match("m2", false)})}})}})},
         {"kept", true}});
    store->cache(ORSENDI_FEALT, orsendi);
    // The audit row carries the id of its record, which is the link by which an invalidated
    // record's row is found.
    const auto audit_row = [](const Value& record) {
        return Value::map({{"id", record["id"]}, {"played_at_utc", ""}, {"valid", true}, {"reason_code", "valid"},
                           {"reason", "Valid for patch 1."}, {"patch", "1"}});
    };
    const Value kept_record = patch_capture(2, "2024-05-25", true);
    store->import_audits().put_many(std::vector<Value>{audit_row(invalidated), audit_row(kept_record)});
    changes.clear();

    // Without a timeline nothing changes, the Fealt caches neither.
    EXPECT_EQ(store->invalidate_patches(Value::map({{"universe_id", 7}})), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(store->cache(FEALT_CIRCLE_RECORDS).size(), 2u);

    // The 2 counts the live game and the deleted one. The trimmed cache entries are not part of
    // it.
    EXPECT_EQ(store->invalidate_patches(timeline_registry()), 2);
    ASSERT_EQ(changes.size(), 1u);
    std::vector<std::string> removed = changes[0].removed;
    // The order in which the ids are reported is left open, so both lists are sorted before they
    // are compared.
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected{invalidated["id"].as_string(), deleted["id"].as_string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(store->read_persisted_records().size(), 3u);
    // Four games were enqueued and one of them was invalidated. Unlike delete_record_ids(), which
    // leaves the queue alone, this command also takes the removed id out of the queue, so that the
    // game is no longer offered for upload.
    EXPECT_EQ(store->pending_masks().size(), 3u);
    for (const Value& pending : store->pending_masks()) EXPECT_NE(pending["id"], invalidated["id"]);

    // The audit row of the removed record is marked; the other stays valid.
    const std::vector<Value> audit = store->history_audit();
    ASSERT_EQ(audit.size(), 2u);
    for (const Value& row : audit) {
        // Marking changes valid, reason_code and reason. The patch the row was judged by stays,
        // and the row itself is not deleted.
        const bool removed_row = row["id"] == invalidated["id"];
        EXPECT_EQ(row["valid"], Value(!removed_row));
        EXPECT_EQ(row["reason_code"], Value(removed_row ? "invalidated_by_patches" : "valid"));
        EXPECT_EQ(row["reason"], Value(removed_row ? "Invalidated by a retroactive patch" : "Valid for patch 1."));
        EXPECT_EQ(row["patch"], Value("1"));
    }

    EXPECT_EQ(store->cache(FEALT_CIRCLE_RECORDS), Value::list({network_row}));
    const Value cleaned = store->cache(ORSENDI_FEALT);
    EXPECT_EQ(cleaned["kept"], Value(true));
    EXPECT_EQ(cleaned["snapshot"]["player"]["name"], Value("O"));
    ASSERT_EQ(cleaned["snapshot"]["player"]["matches"].size(), 1u);
    EXPECT_EQ(cleaned["snapshot"]["player"]["matches"].at(0)["id"], Value("m2"));
}

TEST_F(LocalStoreTest, ApplyArchetypeLabels) {
    // The archetype ids are given once as a number and once as text, and both must find their
    // label. Only a record marked server_classified is renamed, so the next one, with the same
    // class and id, is there to stay as it is.
    const Value server = store->save(capture(1, R"({"server_classified": true, "own_class": "DEMONHUNTER",
        "own_archetype_id": 7, "opponent_class": "MAGE", "opponent_archetype_id": "9"})"));
    const Value local = store->save(capture(2, R"({"own_class": "DEMONHUNTER", "own_archetype_id": 7})"));
    changes.clear();

    EXPECT_EQ(store->apply_archetype_labels(Value::map({}), Value::map({})), 0);
    // None of these entries is usable: id 0, a key that is no number, a blank name, an empty class
    // and a class whose value is no map. Id 7 does occur in the record, so accepting its blank
    // name would show as a change.
    EXPECT_EQ(store->apply_archetype_labels(parse_json(R"({"0": "Zero", "x": "Bad", "7": "  "})"),
                                            parse_json(R"({"": {"7": "Empty"}, "Mage": "not a map"})")),
              0);
    EXPECT_TRUE(changes.empty());

    // Id 7 has a general label and one for its class, and the class label wins: "Aggro", not
    // "Other". "Demon Hunter" matches the stored DEMONHUNTER, and the spaces around " Big Spell
    // Mage " are trimmed. Two fields change in one record, and the answer is 1.
    EXPECT_EQ(store->apply_archetype_labels(parse_json(R"({"7": "Other", "9": " Big Spell Mage "})"),
                                            parse_json(R"({"Demon Hunter": {"7": "Aggro"}})")),
              1);
    ASSERT_EQ(changes.size(), 1u);
    const std::vector<Value> records = store->records_by_ids(std::vector<std::string>{server["id"].as_string()});
    EXPECT_EQ(records.at(0)["deck"], Value("Aggro"));
    EXPECT_EQ(records.at(0)["opponent"], Value("Big Spell Mage"));
    EXPECT_EQ(store->records_by_ids(std::vector<std::string>{local["id"].as_string()}).at(0), local);
    // Nothing left to rename.
    EXPECT_EQ(store->apply_archetype_labels(parse_json(R"({"7": "Other", "9": "Big Spell Mage"})"),
                                            parse_json(R"({"DEMON HUNTER": {"7": "Aggro"}})")),
              0);
}

// A captured record of a real deck under the real registry.
Value real_capture(std::int64_t index, const cards::test_support::RealDeck& deck, const char* edits = "{}") {
    const Value& registry = cards::test_support::real_registry();
    // The edits are applied twice. This first time they shape the capture, so the class check
    // further down sees an edited class.
    MutableValue row = thaw(capture(index, edits));
    row["own_mask"] = MutableValue(deck.mask);
    row["opponent_mask"] = MutableValue(cards::mask_hex(std::vector<std::int64_t>{0}, Value(cards::test_support::REAL_MASK_BITS)));
    row["mask_bits"] = MutableValue(Value(cards::test_support::REAL_MASK_BITS));
    row["card_universe_version"] = MutableValue(Value(cards::test_support::REAL_UNIVERSE_ID));
    row["mapping_sha256"] = MutableValue(registry["mapping_sha256"]);
    // PALADIN is the class a plain capture carries. It gives way to the deck's real class, while
    // an edited one such as "Unknown" stays. The row must still have an own_class here, so an edit
    // may not remove it.
    if (row.find("own_class")->leaf() == Value("PALADIN")) row["own_class"] = MutableValue(deck.class_name);
    const Value changes = parse_json(edits);
    // The second time, the edits win over the registry fields set above. A null is stored as null
    // here, whereas capture() removes the member.
    for (const auto& [key, value] : changes.as_map()) row[key] = thaw(value);
    return freeze(std::move(row));
}

TEST_F(LocalStoreTest, ApplyRegistryDisplay) {
    const Value& registry = cards::test_support::real_registry();
    // Three real decks of different lists, each its own leader.
    std::vector<cards::test_support::RealDeck> decks;
    for (const auto& deck : cards::test_support::real_decks()) {
        // Compares masks, because several of the real decks may share one list. The first deck of
        // each list is kept.
        if (std::none_of(decks.begin(), decks.end(), [&](const auto& kept) { return kept.mask == deck.mask; })) {
            decks.push_back(deck);
        }
        if (decks.size() == 3) break;
    }
    ASSERT_EQ(decks.size(), 3u);
    ASSERT_TRUE(store->enqueue_mask(real_capture(1, decks[0])));
    ASSERT_TRUE(store->save_detected(real_capture(2, decks[1])));
    // The class is unknown but the deck is not, so the class has to be recovered from the cards.
    // The loop below expects the deck's class for this record as well.
    ASSERT_TRUE(store->save_detected(real_capture(3, decks[2], R"({"own_class": "Unknown"})")));
    // This record and the next use the first deck again, so they could be classified. They are
    // left alone because the server classified one and the other was entered by hand.
    const Value server = store->save(real_capture(4, decks[0], R"({"server_classified": true, "deck": "Server"})"));
    const Value manual = store->save(real_capture(5, decks[0], R"({"source": "manual"})"));
    // Kept to show that relabelling a record does not rewrite its outbox body, which stays as it
    // was when the game was captured.
    const std::vector<std::string> outbox = texts(path(), "SELECT body FROM mask_outbox");
    changes.clear();

    // A registry that gives nothing but a mask size changes no record and raises no error.
    EXPECT_EQ(store->apply_registry_display(Value::map({{"mask_bits", 10}})), 0);
    EXPECT_EQ(store->apply_registry_display(registry), 3);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].records.size(), 3u);
    for (const Value& record : store->records()) {
        // The index stored with the capture leads back to the deck the record was made from, so
        // the loop does not depend on the order of the records. Indexes 4 and 5 are the two
        // records that must not change.
        const std::int64_t index = record["capture_data"]["index"].as_int();
        if (index > 3) continue;
        const auto& deck = decks[static_cast<std::size_t>(index - 1)];
        EXPECT_EQ(record["deck"], Value(deck.name)) << index;
        EXPECT_EQ(record["own_class"], Value(deck.class_name)) << index;
        const Value& local = record["local_classification"];
        EXPECT_EQ(local["own"]["id"], Value(deck.archetype_id));
        EXPECT_EQ(local["classifier_version"], Value(cards::test_support::REAL_CLASSIFIER_VERSION));
        EXPECT_TRUE(local["cache_stamp"].is_string());
        EXPECT_EQ(local["cache_stamp"].as_string().size(), 64u);
    }
    EXPECT_EQ(store->records_by_ids(std::vector<std::string>{server["id"].as_string()}).at(0), server);
    EXPECT_EQ(store->records_by_ids(std::vector<std::string>{manual["id"].as_string()}).at(0), manual);
    EXPECT_EQ(texts(path(), "SELECT body FROM mask_outbox"), outbox);

    // The stamps match: nothing changes a second time, for all records or some.
    changes.clear();
    EXPECT_EQ(store->apply_registry_display(registry), 0);
    const std::string first_id = real_capture(1, decks[0])["id"].as_string();
    EXPECT_EQ(store->apply_registry_display(registry, std::vector<std::string>{first_id}), 0);
    EXPECT_TRUE(changes.empty());

    // Another publication gives new stamps.
    MutableValue republished = thaw(registry);
    // Only the publication id differs, and the classification would come out the same. The record
    // is rewritten all the same, so the publication id must be part of what the stamp covers.
    republished["publication_id"] = MutableValue(std::string("next"));
    EXPECT_EQ(store->apply_registry_display(freeze(std::move(republished)), std::vector<std::string>{first_id}), 1);
}

TEST_F(LocalStoreTest, ApplyRegistryDisplaySkipsWhatCannotBeClassified) {
    std::vector<std::string> reports;
    const auto previous = runtime::set_error_reporter([&](std::string_view where, std::exception_ptr error) {
        reports.push_back(runtime::describe_uncaught(where, error));
    });
    struct Restore {
        runtime::ErrorReporter reporter;
        // Puts the earlier reporter back on every way out, a failed ASSERT included. The one set
        // above holds a reference to `reports`, and because this object is declared later it is
        // destroyed first, while the list still exists.
        ~Restore() { (void)runtime::set_error_reporter(std::move(reporter)); }
    } restore{previous};

    const Value& registry = cards::test_support::real_registry();
    // Two real decks of different lists, each its own leader.
    std::vector<cards::test_support::RealDeck> decks;
    for (const auto& deck : cards::test_support::real_decks()) {
        if (std::none_of(decks.begin(), decks.end(), [&](const auto& kept) { return kept.mask == deck.mask; })) {
            decks.push_back(deck);
        }
        if (decks.size() == 2) break;
    }
    ASSERT_EQ(decks.size(), 2u);
    // The first record's stored server display names an archetype id that is
    // no number: classifying it throws. The second classifies.
    const Value broken =
        real_capture(1, decks[0], R"({"server_display": {"opponent": {"kind": "real", "id": "not a number"}}})");
    ASSERT_TRUE(store->save_detected(broken));
    ASSERT_TRUE(store->save_detected(real_capture(2, decks[1])));
    const std::string broken_id = broken["id"].as_string();
    const std::string good_id = real_capture(2, decks[1])["id"].as_string();
    // Read back rather than compared with `broken`, because saving may normalise the row.
    const Value stored_broken = store->records_by_ids(std::vector<std::string>{broken_id}).at(0);
    changes.clear();

    // The record that throws is left unchanged and does not stop the one after it, so the answer
    // is 1.
    EXPECT_EQ(store->apply_registry_display(registry), 1);
    EXPECT_EQ(store->records_by_ids(std::vector<std::string>{broken_id}).at(0), stored_broken);
    const Value classified = store->records_by_ids(std::vector<std::string>{good_id}).at(0);
    EXPECT_EQ(classified["deck"], Value(decks[1].name)) << write_json(classified);
    EXPECT_TRUE(classified["local_classification"]["cache_stamp"].is_string());
    // A single record that cannot be classified is passed over quietly. Only the failure to build
    // the model, tested next, reaches the reporter.
    EXPECT_TRUE(reports.empty());

    // A model that cannot be built skips every record of the call, once
    // reported, and changes nothing.
    MutableValue damaged = thaw(registry);
    // The threshold is text where a number is needed, so the fault lies in the registry and not in
    // any record.
    damaged["classifier_display"]["min_common_bits"] = MutableValue(std::string("x"));
    const Value damaged_registry = freeze(std::move(damaged));
    const std::vector<Value> before = store->read_persisted_records(true);
    changes.clear();
    EXPECT_EQ(store->apply_registry_display(damaged_registry), 0);
    EXPECT_EQ(store->apply_registry_display(damaged_registry, std::vector<std::string>{good_id, broken_id}), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(store->read_persisted_records(true), before);
    // Two calls covering two records each give two reports and not four: the failure belongs to
    // the model, which serves the whole call.
    ASSERT_EQ(reports.size(), 2U);  // once per call
    for (const std::string& report : reports) {
        EXPECT_NE(report.find("Invalid classifier threshold: min_common_bits"), std::string::npos) << report;
    }

    // The good registry again: its stamps match, nothing changes.
    EXPECT_EQ(store->apply_registry_display(registry), 0);
}

// Without the card catalog a record is still classified and written, hence the 1, but its class
// stays "Unknown". The failed load must not be remembered for the life of the store.
TEST_F(LocalStoreTest, ClassRecoveryWaitsForALoadableCatalog) {
    LocalStoreOptions options = fixed_clock();
    options.catalog_path = dir.path() / "missing-catalog.json";
    open(std::move(options));
    const auto& decks = cards::test_support::real_decks();
    ASSERT_TRUE(store->save_detected(real_capture(1, decks[0], R"({"own_class": "Unknown"})")));
    EXPECT_EQ(store->apply_registry_display(cards::test_support::real_registry()), 1);
    EXPECT_EQ(store->records().at(0)["own_class"], Value("Unknown"));

    // The next call tries the load again.
    std::filesystem::copy_file(runtime::asset_path(cards::CATALOG_FILE), dir.path() / "missing-catalog.json");
    // The registry and the stored record are the same as in the call before, yet the record is
    // written again. A class that could not be recovered must therefore keep the record from
    // counting as up to date, or the class would stay unknown for good.
    EXPECT_EQ(store->apply_registry_display(cards::test_support::real_registry()), 1);
    EXPECT_EQ(store->records().at(0)["own_class"], Value(decks[0].class_name));
}

// --- universe-change backup ------------------------------------------------

TEST_F(LocalStoreTest, UniverseResetBacksUpFirst) {
    ASSERT_TRUE(store->enqueue_mask(capture(1)));
    ASSERT_TRUE(store->enqueue_mask(capture(2)));
    ASSERT_TRUE(store->save_detected(capture(3, R"({"capture_error": "x"})")));
    store->set_record_excluded(capture(3)["id"].as_string(), true);
    for (const char* key : {"capture", "card_universe_registry", "active_region", "onboarding_completed:7"}) {
        store->cache(key, Value::map({{"key", key}}));
    }
    const std::filesystem::path folder = path().parent_path();
    // The dump is made by a child process from the file itself, so it holds nothing that exists
    // only in this store's memory.
    const test::ProcessResult dump_before = test::run_test_tool({"store", "dump", folder.string()});
    ASSERT_EQ(dump_before.exit_code, 0) << dump_before.err;
    const std::vector<std::string> keys_before = texts(path(), "SELECT key FROM cache ORDER BY key");

    // A target in a folder that does not exist: nothing changes.
    changes.clear();
    const std::filesystem::path nowhere = dir.path() / "no-such-folder" / "backup.sqlite3";
    test::expect_error<DatabaseError>([&] { store->reset_for_new_universe(nowhere); }, "unable to open database file");
    // The failed reset must leave both halves alone: the tables, exclusions and cache keys in the
    // file, and the queue and history in memory. The missing folder is not created either.
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM records"), 3);
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM mask_outbox"), 2);
    EXPECT_EQ(store->excluded_record_ids().size(), 1u);
    EXPECT_EQ(texts(path(), "SELECT key FROM cache ORDER BY key"), keys_before);
    EXPECT_EQ(store->pending_masks().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));

    const std::filesystem::path backup = account::universe_backup_path(folder, LOCAL_STORE_NOW);
    const Value counts = store->reset_for_new_universe(backup);
    EXPECT_EQ(write_json(counts, JsonFormat::compact()), R"({"records":3,"outbox":2,"imports":0,"history_audit":0})");
    EXPECT_TRUE(backup.filename().string().starts_with("matches-before-universe-change-"));
    EXPECT_TRUE(backup.filename().string().ends_with(".sqlite3"));
    EXPECT_EQ(local_store_count(path(), "SELECT COUNT(*) FROM records"), 0);

    const test::ProcessResult check = test::run_test_tool({"store", "check", backup.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(parse_json(check.out)["integrity"], Value("ok"));
    EXPECT_EQ(parse_json(check.out)["exclusions"], Value(1));
    const test::ProcessResult dump_after = test::run_test_tool({"store", "dump", backup.string()});
    // The same dump, now taken of the backup, must match the one from before the reset text for
    // text. The cache keys are compared as well, since the reset drops some of them from the live
    // file.
    EXPECT_EQ(dump_after.out, dump_before.out);
    EXPECT_EQ(texts(backup, "SELECT key FROM cache ORDER BY key"), keys_before);
}

// --- observer --------------------------------------------------------------

TEST_F(LocalStoreTest, EveryWriteReportsOnceAfterItsCommit) {
    std::vector<std::int64_t> stored_at_report;
    // Replaces the fixture's observer, so it has to note the change and apply it to the memory
    // store itself. Otherwise records() would go stale.
    store->set_commit_observer([&](const HistoryChange& change) {
        changes.push_back(change);
        // The commit is visible to any other connection.
        stored_at_report.push_back(local_store_count(path(), "SELECT COUNT(*) FROM records"));
        memory->apply(change);
    });
    const Value first = store->save(capture(1));
    ASSERT_TRUE(store->enqueue_mask(capture(2)));
    store->set_deleted(first, true);
    store->set_record_excluded(first["id"].as_string(), true);
    store->delete_record_ids(std::vector<std::string>{first["id"].as_string()});
    store->clear_local_history();
    // The rows in the table when each change arrives: save 1, enqueue 2, then 2 for marking as
    // deleted and 2 for excluding, since both keep the row, then 1 after the removal and 0 after
    // the clearing. A report sent before its commit would show the count of the step before.
    EXPECT_EQ(stored_at_report, (std::vector<std::int64_t>{1, 2, 2, 2, 1, 0}));
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes[0].records, std::vector<Value>{first});
    EXPECT_EQ(changes[2].records.at(0)["deleted"], Value(true));
    EXPECT_TRUE(changes[3].exclusions.has_value());
    EXPECT_EQ(changes[4].removed, std::vector<std::string>{first["id"].as_string()});
    EXPECT_TRUE(changes[5].clear);
}

TEST_F(LocalStoreTest, AFailedWriteReportsNothing) {
    // Five calls below each wait for the lock until the timeout, so it is cut to 100 ms.
    open(fixed_clock(std::chrono::milliseconds(100)));
    ASSERT_TRUE(store->enqueue_mask(capture(1)));
    changes.clear();
    const std::string file_before = test::read_file(path());
    const auto snapshot_before = memory->snapshot();
    {
        Connection other(path());
        // An open transaction on another connection keeps the store from writing. It ends with the
        // block, before the file is read again below.
        Transaction lock(other);
        EXPECT_THROW(store->save(capture(2)), DatabaseError);
        EXPECT_THROW(store->enqueue_mask(capture(3)), DatabaseError);
        EXPECT_THROW(store->delete_record_ids(std::vector<std::string>{capture(1)["id"].as_string()}), DatabaseError);
        EXPECT_THROW(store->clear_local_history(), DatabaseError);
        EXPECT_THROW(store->reset_for_new_universe(dir.path() / "backup.sqlite3"), DatabaseError);
    }
    EXPECT_TRUE(changes.empty());
    // The comparison is with the snapshot taken before the failures, so a failed write must not
    // lead the memory store to publish a new one.
    EXPECT_EQ(memory->snapshot(), snapshot_before);
    EXPECT_EQ(test::read_file(path()), file_before);
    // The queue has to follow the commit as well: the failed enqueue must not add capture 3, and
    // the failed clearing and reset must not empty it.
    EXPECT_EQ(store->pending_masks().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "backup.sqlite3"));
}

// The store commands of the test tool, as a child process on a real file.
TEST(LocalStoreTool, EnqueueClearAndReset) {
    test::TempDir dir;
    const std::string folder = (dir.path() / "account").string();
    const std::string capture_line = write_json(capture(1));
    // Five lines: a new game, the same game again, one with a bad result, one that is no object
    // and one with a capture error. The good line at the end shows that the errors before it do
    // not stop the run.
    const std::string input = capture_line + "\n" + capture_line + "\n" + write_json(capture(2, R"({"result": "TIED"})")) +
                              "\n" + "[1]\n" + write_json(capture(3, R"({"capture_error": "no deck code"})")) + "\n";
    const test::ProcessResult enqueued = test::run_test_tool({"store", "enqueue", folder}, {.input = input});
    ASSERT_EQ(enqueued.exit_code, 0) << enqueued.err;
    // One answer for each input line, in order. Errors are printed among the answers and the exit
    // code stays 0.
    EXPECT_EQ(enqueued.out, "true\nfalse\nerror: Expected WON or LOST\nerror: Match row is not a JSON object\ntrue\n");

    const test::ProcessResult check = test::run_test_tool({"store", "check", folder});
    EXPECT_EQ(parse_json(check.out)["records"], Value(2));
    // Two records but one outbox row, because the game with the capture error is saved and not
    // queued.
    EXPECT_EQ(parse_json(check.out)["outbox"], Value(1));

    const test::ProcessResult reset = test::run_test_tool({"store", "reset-universe", folder});
    ASSERT_EQ(reset.exit_code, 0) << reset.err;
    const Value answer = parse_json(reset.out);
    EXPECT_EQ(write_json(answer["counts"], JsonFormat::compact()),
              R"({"records":2,"outbox":1,"imports":0,"history_audit":0})");
    // The tool prints only the file name of the backup, so the path is put together from the
    // account folder before it is checked.
    const std::string backup = answer["backup"].as_string();
    EXPECT_TRUE(backup.starts_with("matches-before-universe-change-")) << backup;
    EXPECT_EQ(parse_json(test::run_test_tool({"store", "check", (dir.path() / "account" / backup).string()}).out)["records"],
              Value(2));

    // A second reset finds the history already empty and still writes its backup, this time to the
    // path given. The answer again holds the file name alone.
    const std::string named = (dir.path() / "named.sqlite3").string();
    const test::ProcessResult again =
        test::run_test_tool({"store", "reset-universe", folder, "--backup", named});
    EXPECT_EQ(parse_json(again.out)["backup"], Value("named.sqlite3"));
    EXPECT_TRUE(std::filesystem::exists(named));

    // Capture 4 goes into the file that was reset twice, so the tool must be able to go on writing
    // to it. It is also the one game the clearing then counts.
    ASSERT_EQ(test::run_test_tool({"store", "enqueue", folder}, {.input = write_json(capture(4)) + "\n"}).out, "true\n");
    const test::ProcessResult cleared = test::run_test_tool({"store", "clear-history", folder});
    EXPECT_EQ(cleared.out, "1\n");
    EXPECT_EQ(parse_json(test::run_test_tool({"store", "check", folder}).out)["records"], Value(0));
}

}  // namespace
}  // namespace lorvane::store
