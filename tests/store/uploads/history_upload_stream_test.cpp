// The payload stream over a real account file of imported records: what each
// record becomes, what the counters say, and what is written back.
#include "store/uploads/history_upload_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/sha256.h"
#include "store/imports/import_report.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload_kit.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

using namespace upload_kit;

class HistoryStream : public ::testing::Test {
protected:
    void SetUp() override { store = std::make_shared<PersistentDataManager>(dir.path() / "matches.sqlite3"); }

    // Runs a whole stream; the objects produced.
    std::vector<Value> drain(const Value& timeline = import_kit::timeline(),
                             const HistoryProgress& extra = {}) {
        counters = thaw(HistoryImportReportBuilder::upload_counters(store->eligible_history_count()));
        std::vector<Value> out;
        HistoryUploadPayloadStream stream(
            store, import_kit::registry(), timeline, counters,
            [&](const std::string& text) {
                progress.push_back(text);
                if (extra) extra(text);
            },
            [] { return NOW; });
        while (auto object = stream.next()) out.push_back(*object);
        return out;
    }

    [[nodiscard]] std::int64_t counter(const char* key) const { return freeze(counters)[key].as_int(); }
    [[nodiscard]] std::int64_t stamp() const { return store->versions()->stamp("matches"); }

    test::TempDir dir;
    std::shared_ptr<PersistentDataManager> store;
    MutableValue counters = MutableValue::map();
    std::vector<std::string> progress;
};

// The set of met ids against a set of strings: ids of every length (the
// empty one too), prefixes of one another, ids one character apart, record
// ids in the UUID form and the same ids in upper case or with one character
// that is no digit (other texts, so other ids), each met again in another
// order, through every growth of the table, with and without a size hint.
TEST(HistoryStreamMetIds, AnIdIsNewOnlyTheFirstTime) {
    std::vector<std::string> ids{"", "a", "ab", "abc", "b", "ba"};
    for (int i = 0; i < 6000; ++i) {
        ids.push_back(record_id(i));
        ids.push_back(record_id(i).substr(0, static_cast<std::size_t>(i % 37)));
        ids.push_back(std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)));
        if (i % 7 == 0) {
            std::string upper = record_id(i);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ids.push_back(upper);
            std::string odd = record_id(i);
            odd[static_cast<std::size_t>(i % 36)] = odd[static_cast<std::size_t>(i % 36)] == '-' ? '0' : 'g';
            ids.push_back(odd);
        }
    }
    std::mt19937 random(9403);
    std::vector<std::string> order = ids;
    order.insert(order.end(), ids.begin(), ids.end());
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t hint : {std::size_t{0}, std::size_t{40}, ids.size()}) {
        MetRecordIds met;
        met.reserve(hint);
        std::set<std::string> reference;
        for (const std::string& id : order) ASSERT_EQ(met.insert(id), reference.insert(id).second) << id << " " << hint;
        EXPECT_EQ(met.size(), reference.size());
    }
}

TEST_F(HistoryStream, EveryEligibleRecordBecomesOneObject) {
    ASSERT_EQ(save_records(*store, 0, 450), 450);
    const std::int64_t before = stamp();
    const std::vector<Value> objects = drain();
    ASSERT_EQ(objects.size(), 450u);
    EXPECT_EQ(counter("eligible"), 450);
    EXPECT_EQ(counter("invalid"), 0);
    // 200, 200 and 50 updates.
    EXPECT_EQ(stamp(), before + 3);
    EXPECT_EQ(progress, (std::vector<std::string>{"Preparing/uploading server history\u2026 1 / 450",
                                                  "Preparing/uploading server history\u2026 450 / 450"}));
    EXPECT_FALSE(objects[0].contains("source"));
    EXPECT_FALSE(objects[0].contains("client_match_id"));
    EXPECT_EQ(objects[0]["played_at"], Value("2026-04-10T12:00:00+00:00"));
    for (const Value& record : store->records()) {
        EXPECT_EQ(record["classification_status"], Value("historical-uploading"));
        EXPECT_EQ(record["patch"], Value("36.0"));
        EXPECT_EQ(record["server_patch_id"], Value("36.0"));
        EXPECT_EQ(record["history_eligible"], Value(true));
    }
}

// A record written back holds the texts memory indexes it by (its id, its
// deck) as the very values the index already holds, so that they are not
// kept twice; everything else is the written record.
TEST_F(HistoryStream, RecordsWrittenBackShareTheTextsTheIndexHolds) {
    ASSERT_EQ(save_records(*store, 0, 450), 450);
    const std::int64_t before = stamp();
    ASSERT_EQ(drain().size(), 450u);
    ASSERT_EQ(stamp(), before + 3);
    const std::shared_ptr<const HistorySnapshot> snapshot = store->snapshot();
    ASSERT_EQ(snapshot->records_by_id->size(), 450u);
    for (const auto& [key, record] : *snapshot->records_by_id) {
        ASSERT_EQ(record["classification_status"], Value("historical-uploading"));
        const auto entry = snapshot->indexes->keys().find(key);
        ASSERT_NE(entry, snapshot->indexes->keys().end());
        EXPECT_EQ(record["id"].identity(), key.identity()) << key.as_string();
        EXPECT_EQ(record["id"].identity(), entry->first.identity()) << key.as_string();
        EXPECT_EQ(record["deck"], Value("Tempo Mage"));
        EXPECT_EQ(record["deck"].identity(), entry->second->deck.identity()) << key.as_string();
    }
    // What the file holds is what memory holds.
    std::vector<std::string> ids;
    for (int i = 0; i < 450; ++i) ids.push_back(record_id(i));
    const std::vector<Value> stored = store->records_by_ids(ids);
    ASSERT_EQ(stored.size(), 450u);
    for (const Value& record : stored) {
        const Value* held = snapshot->find(record["id"].as_string());
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(write_json(record), write_json(*held));
    }
}

TEST_F(HistoryStream, RefusedAndDeletedRecords) {
    ASSERT_EQ(save_records(*store, 0, 3), 3);
    // Played under 35.0.1, before TIME_005 (position 26) came with 35.2.
    const std::vector<Value> early{hdt_record(3, "2026-02-10", deck_with(0, 26))};
    ASSERT_EQ(store->save_imported_many(early), 1);
    const Value deleted = store->records_by_ids(std::vector<std::string>{record_id(1)}).at(0);
    store->set_deleted(deleted, true);
    const std::int64_t before = stamp();
    const std::vector<Value> objects = drain();
    EXPECT_EQ(objects.size(), 2u);
    EXPECT_EQ(counter("eligible"), 2);
    EXPECT_EQ(counter("card_unavailable"), 1);
    // A deleted record is no longer eligible: it is not among those found,
    // and the progress runs over the others.
    EXPECT_EQ(counter("skipped_deleted"), 1);
    EXPECT_EQ(counter("eligible") + counter("card_unavailable"), counter("found"));
    EXPECT_EQ(progress.back(), "Preparing/uploading server history\u2026 3 / 3");
    EXPECT_EQ(stamp(), before + 1);
    const Value kept = store->records_by_ids(std::vector<std::string>{record_id(1)}).at(0);
    EXPECT_NE(kept["classification_status"], Value("historical-uploading"));
}

TEST_F(HistoryStream, WrongUniverseCountsInvalid) {
    ASSERT_EQ(save_records(*store, 0, 5), 5);
    MutableValue timeline = thaw(import_kit::timeline());
    timeline["universe_id"] = MutableValue(8);
    EXPECT_TRUE(drain(freeze(std::move(timeline))).empty());
    EXPECT_EQ(counter("invalid"), 5);
    EXPECT_EQ(counter("eligible"), 0);
}

TEST_F(HistoryStream, RecordSavedAgainDuringTheScanIsProducedOnce) {
    ASSERT_EQ(save_records(*store, 0, 3), 3);
    bool saved = false;
    const std::vector<Value> objects = drain(import_kit::timeline(), [&](const std::string&) {
        if (saved) return;
        saved = true;
        // Another writer saves record 0 again: it moves to the highest row.
        (void)store->save(hdt_record(0));
    });
    ASSERT_TRUE(saved);
    // The scan met four rows; the repeated id was not produced again.
    EXPECT_EQ(objects.size(), 3u);
    EXPECT_EQ(counter("eligible"), 3);
    EXPECT_EQ(progress.back(), "Preparing/uploading server history\u2026 3 / 3");
}

// The stored record as the stream writes it back: only the five upload
// fields change; the labels the display refresh gave stay.
Value prepared(const Value& stored) {
    MutableValue copy = thaw(stored);
    copy["patch"] = MutableValue(std::string("36.0"));
    copy["server_patch_id"] = MutableValue(std::string("36.0"));
    copy["classification_status"] = MutableValue(std::string("historical-uploading"));
    copy["history_eligible"] = MutableValue(true);
    copy["history_filter_reason"] = MutableValue(std::string());
    return freeze(std::move(copy));
}

TEST_F(HistoryStream, PreparationKeepsTheStoredRecord) {
    std::vector<Value> rows;
    for (int i = 0; i < 5; ++i) {
        MutableValue row = thaw(hdt_record(i));
        row["classification_status"] = MutableValue(std::string("historical-local"));
        row["history_filter_reason"] = MutableValue(std::string("stale"));
        rows.push_back(freeze(std::move(row)));
    }
    ASSERT_EQ(store->save_imported_many(rows), 5);
    std::map<std::string, Value> before;
    for (const Value& record : store->records()) before.emplace(record["id"].as_string(), record);
    ASSERT_EQ(before.size(), 5u);

    // A first preparation, then a resumed one that rebuilds its plan.
    for (const char* run : {"first", "resumed"}) {
        SCOPED_TRACE(run);
        const std::vector<Value> objects = drain();
        ASSERT_EQ(objects.size(), 5u);
        // The parts are built from the canonical conversion as before.
        EXPECT_EQ(sha256_hex(write_json(Value::list(objects), JsonFormat::compact())),
                  "cc05b347efe6fe7932870d882e6925a12c93334a003034bcea021ed201dcbe6a");
        const std::vector<Value> after = store->records();
        ASSERT_EQ(after.size(), 5u);
        for (const Value& record : after) {
            const Value& stored = before.at(record["id"].as_string());
            EXPECT_EQ(record["deck"], Value("Tempo Mage"));
            EXPECT_EQ(record["opponent"], Value("Control Warrior"));
            EXPECT_EQ(write_json(record), write_json(prepared(stored)));
        }
    }
}

TEST_F(HistoryStream, ARefusedRecordSavedAgainDuringTheScanIsCountedOnce) {
    // Played under 35.0.1, before TIME_005 (position 26) came with 35.2.
    const Value early = hdt_record(3, "2026-02-10", deck_with(0, 26));
    ASSERT_EQ(store->save_imported_many(std::vector<Value>{early}), 1);
    ASSERT_EQ(save_records(*store, 0, 3), 3);
    bool saved = false;
    const std::vector<Value> objects = drain(import_kit::timeline(), [&](const std::string&) {
        if (saved) return;
        saved = true;
        // The refused record, met first, is saved again: it moves to the
        // highest row and the scan meets it once more.
        (void)store->save(early);
    });
    ASSERT_TRUE(saved);
    EXPECT_EQ(objects.size(), 3u);
    EXPECT_EQ(counter("eligible"), 3);
    EXPECT_EQ(counter("card_unavailable"), 1);
    EXPECT_EQ(counter("eligible") + counter("card_unavailable"), counter("found"));
    EXPECT_EQ(progress, (std::vector<std::string>{"Preparing/uploading server history\u2026 1 / 4",
                                                  "Preparing/uploading server history\u2026 4 / 4"}));
}

TEST_F(HistoryStream, DeletedRecordsAreNotEligible) {
    ASSERT_EQ(save_records(*store, 0, 3), 3);
    EXPECT_EQ(store->eligible_history_count(), 3);
    for (const Value& record : store->records()) (void)store->set_deleted(record, true);
    EXPECT_EQ(store->eligible_history_count(), 0);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(counter("skipped_deleted"), 3);
    EXPECT_EQ(counter("eligible"), 0);
    EXPECT_TRUE(progress.empty());
}

}  // namespace
}  // namespace lorvane::store
