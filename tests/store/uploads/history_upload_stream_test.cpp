// The payload stream over a real account file of imported records: what each
// record becomes, what the counters say, and what is written back.
#include "store/uploads/history_upload_stream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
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
    EXPECT_EQ(counter("skipped_deleted") + counter("eligible") + counter("card_unavailable"), counter("found"));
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

}  // namespace
}  // namespace lorvane::store
