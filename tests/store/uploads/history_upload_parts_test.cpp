// The pieces of the history upload that need no server: the cutting of match
// objects into parts, the frozen part plan on real SQLite files, and the
// availability rules with their published revisions.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "account/server/api_error.h"
#include "base/error.h"
#include "base/json.h"
#include "store/database/sqlite.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload_availability.h"
#include "store/uploads/history_upload_batches.h"
#include "store/uploads/history_upload_plan.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

const std::string HISTORY_UPLOAD_PARTS_IMPORT_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// An object whose compact JSON is exactly `bytes` long.
Value object_of(std::size_t bytes, const std::string& fill = "x") {
    // The braces, the key and the quotes take 8 bytes, so the text fills the rest: 200 bytes means
    // 192 times "x". A two-byte fill reaches the exact length only when the asked size is even.
    std::string text;
    while (text.size() + 8 < bytes) text += fill;
    return Value::map({{"k", text}});
}

HistoryObjectSource objects_of(std::vector<Value> objects) {
    // List and position are held by shared pointers, so copies of the returned function continue
    // one sequence and do not start again.
    auto all = std::make_shared<std::vector<Value>>(std::move(objects));
    auto next = std::make_shared<std::size_t>(0);
    return [all, next]() -> std::optional<Value> {
        if (*next >= all->size()) return std::nullopt;
        return (*all)[(*next)++];
    };
}

// Pulls parts until the source is exhausted and notes how many matches each holds, not how many
// bytes.
std::vector<std::size_t> part_sizes(HistoryPartSource parts) {
    std::vector<std::size_t> sizes;
    while (auto part = parts()) sizes.push_back(part->size());
    return sizes;
}

TEST(HistoryUploadBatches, PartBoundaries) {
    EXPECT_EQ(history_batch_allowance(HISTORY_UPLOAD_PARTS_IMPORT_ID), 1296);
    struct Case {
        std::size_t bytes;
        std::int64_t target;
        std::int64_t max;
        std::vector<std::size_t> parts;
    };
    // Each match costs 181 bytes beyond its own text, and a part 1296 once. At 200 bytes, 200
    // matches take 77496, so the count limit cuts first. At 300 bytes, 163 matches take 79699 and
    // one more would make 80180, above 80000. The last case reaches neither limit.
    for (const Case& c : {Case{200, 80000, 200, {200, 200, 50}}, Case{300, 80000, 200, {163, 163, 124}},
                          Case{300, 10000000, 5000, {450}}}) {
        SCOPED_TRACE(c.bytes);
        // Checks the helper itself first, because the expected cuts depend on its exact size.
        ASSERT_EQ(write_json(object_of(c.bytes), JsonFormat::compact()).size(), c.bytes);
        std::vector<Value> objects(450, object_of(c.bytes));
        EXPECT_EQ(part_sizes(build_history_upload_batches(objects_of(objects), HISTORY_UPLOAD_PARTS_IMPORT_ID, c.target, c.max)),
                  c.parts);
    }
}

TEST(HistoryUploadBatches, OneMatchLimit) {
    // 78523 + 181 + 1296 is exactly 80000, the default target, and still fits. One byte more
    // cannot be helped by cutting, so the match is refused.
    EXPECT_EQ(part_sizes(build_history_upload_batches(objects_of({object_of(78523)}), HISTORY_UPLOAD_PARTS_IMPORT_ID)),
              std::vector<std::size_t>{1});
    test::expect_error<ValueError>(
        [&] { (void)part_sizes(build_history_upload_batches(objects_of({object_of(78524)}), HISTORY_UPLOAD_PARTS_IMPORT_ID)); },
        MATCH_EXCEEDS_BATCH_LIMIT);
    // 1000 × "é": 2008 bytes of UTF-8 (6008 when escaped), + 181 + 1296 = 3485.
    const Value accented = object_of(2008, "\xc3\xa9");
    // The limit counts UTF-8 bytes as sent: 3485 just suffices and 3484 does not. Counting escaped
    // text would refuse both, and counting characters would accept both.
    EXPECT_EQ(part_sizes(build_history_upload_batches(objects_of({accented}), HISTORY_UPLOAD_PARTS_IMPORT_ID, 3485)),
              std::vector<std::size_t>{1});
    test::expect_error<ValueError>(
        [&] { (void)part_sizes(build_history_upload_batches(objects_of({accented}), HISTORY_UPLOAD_PARTS_IMPORT_ID, 3484)); },
        MATCH_EXCEEDS_BATCH_LIMIT);
}

// Parts of consecutive numbers with the given sizes.
HistoryPartSource numbered_parts(const std::vector<int>& sizes, std::shared_ptr<int> pulls,
                                 int fail_after = -1) {
    // The numbering runs on across parts: sizes {2, 3, 4} give 0 to 1, 2 to 4 and 5 to 8, so a
    // moved or lost part shows in its contents.
    auto index = std::make_shared<std::size_t>(0);
    auto next = std::make_shared<std::int64_t>(0);
    return [=]() -> std::optional<std::vector<Value>> {
        ++*pulls;
        // Throws once that many parts have been handed out: with 2, the third pull fails after two
        // good parts.
        if (fail_after >= 0 && static_cast<int>(*index) == fail_after) throw ValueError("source failed");
        if (*index >= sizes.size()) return std::nullopt;
        std::vector<Value> part;
        for (int i = 0; i < sizes[(*index)]; ++i) part.emplace_back((*next)++);
        ++*index;
        return part;
    };
}

// The upper end is not included.
std::vector<Value> numbers(std::int64_t from, std::int64_t to) {
    std::vector<Value> out;
    for (std::int64_t i = from; i < to; ++i) out.emplace_back(i);
    return out;
}

// Reads the row through a connection of its own, so it reports what is in the file and not what
// the plan object remembers.
std::optional<std::string> ready_row(const std::filesystem::path& path) {
    Connection connection(path, {.create = false});
    Statement statement = connection.prepare("SELECT value FROM metadata WHERE key='ready'");
    if (!statement.step()) return std::nullopt;
    return std::string(statement.column_text(0));
}

TEST(HistoryUploadPlan, FileNameFromStrictUuid) {
    test::TempDir root;
    {
        // The id is given in upper case, while the file name and import_id() use lower case; both
        // spellings therefore lead to the same plan.
        auto plan = FrozenHistoryUploadPlanStore::open(root.path(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
        EXPECT_EQ(plan->path(), root.path() / "history_uploads" / (HISTORY_UPLOAD_PARTS_IMPORT_ID + ".sqlite"));
        EXPECT_EQ(plan->import_id(), HISTORY_UPLOAD_PARTS_IMPORT_ID);
    }
    EXPECT_TRUE(std::filesystem::exists(root.path() / "history_uploads" / (HISTORY_UPLOAD_PARTS_IMPORT_ID + ".sqlite")));

    // Stricter than the reading of game ids: braces and a form without dashes are refused too. The
    // id becomes a file name, so a text such as "../x" must not get that far.
    for (const char* bad : {"../x", "", "0f8fad5b-d9cb-469f-a165-70867728950", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                            "0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950g"}) {
        SCOPED_TRACE(bad);
        test::TempDir fresh;
        test::expect_error<ValueError>([&] { (void)FrozenHistoryUploadPlanStore::open(fresh.path(), bad); },
                                       HISTORY_IMPORT_ID_NOT_UUID);
        // The refusal comes before any directory is made.
        EXPECT_TRUE(std::filesystem::is_empty(fresh.path()));
    }
}

TEST(HistoryUploadPlan, PrepareOnceAndRollBack) {
    test::TempDir root;
    MutableValue counters = thaw(Value::map({{"found", 9}, {"eligible", 9}}));
    auto pulls = std::make_shared<int>(0);
    {
        // The first attempt fails on its third pull, after two parts were delivered, and the same
        // object must then be able to prepare from the start.
        auto plan = FrozenHistoryUploadPlanStore::open(root.path(), HISTORY_UPLOAD_PARTS_IMPORT_ID);
        // A failing source leaves neither its parts nor a ready row.
        test::expect_error<ValueError>([&] { (void)plan->prepare(numbered_parts({2, 3, 4}, pulls, 2), counters); },
                                       "source failed");
        EXPECT_FALSE(plan->part(0));
        EXPECT_FALSE(plan->ready());

        EXPECT_EQ(plan->prepare(numbered_parts({2, 3, 4}, pulls), counters), freeze(counters));
        // The counters are stored as the value of the ready row, which is how a later opening can
        // return them.
        EXPECT_EQ(ready_row(plan->path()), std::optional<std::string>(R"({"found":9,"eligible":9})"));
    }
    auto plan = FrozenHistoryUploadPlanStore::open(root.path(), HISTORY_UPLOAD_PARTS_IMPORT_ID);
    // A source that fails when pulled: a plan that is already ready must answer without touching
    // it. The stored counters win over the ones passed in.
    HistoryPartSource failing = [] () -> std::optional<std::vector<Value>> { throw StateError("pulled"); };
    MutableValue other = thaw(Value::map({{"found", 1}}));
    EXPECT_EQ(plan->prepare(failing, other), Value::map({{"found", 9}, {"eligible", 9}}));

    // Splitting the 3-match part moves the later one up.
    plan->split(1, *plan->part(1));
    // The three matches 2, 3 and 4 are divided into one and two, the smaller half first. The old
    // part 2 with 5 to 8 becomes part 3, and the indices stay without gaps.
    EXPECT_EQ(plan->part(0), numbers(0, 2));
    EXPECT_EQ(plan->part(1), numbers(2, 3));
    EXPECT_EQ(plan->part(2), numbers(3, 5));
    EXPECT_EQ(plan->part(3), numbers(5, 9));
    EXPECT_FALSE(plan->part(4));
}

class QuotaStore : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared before the quota store, which is built from it and works on the same data.
    std::shared_ptr<PersistentDataManager> store =
        std::make_shared<PersistentDataManager>(dir.path() / "matches.sqlite3");
    HistoryUploadQuotaStore quota{store};
};

TEST(HistoryUploadAvailabilityRules, Selection) {
    // These differ in whether a start or a resume is open and in the universe they belong to.
    // Leaving can_resume out, as closed does, is not the same as a stated true.
    const Value resumable = Value::map({{"can_start", false}, {"can_resume", true}, {"universe_uid", "u-7"}});
    const Value open = Value::map({{"can_start", true}, {"universe_uid", "u-7"}});
    const Value closed = Value::map({{"can_start", false}, {"universe_uid", "u-7"}});
    const Value other = Value::map({{"can_start", false}, {"can_resume", false}, {"universe_uid", "u-8"}});
    struct Case {
        const char* name;
        Value cached;
        Value status;
        Value expected;
    };
    // A status for another universe is ignored. One that allows neither start nor resume overrides
    // the cached value; otherwise a filled cache wins, and the status serves when the cache is
    // empty.
    for (const Case& c : std::vector<Case>{
             {"status of another universe dropped", resumable, other, resumable},
             {"nothing at all", Value::map({}), other, Value::map({})},
             {"cached wins over status", resumable, open, resumable},
             {"status when no cache", Value::map({}), open, open},
             {"terminal status wins", resumable, closed, closed},
             {"numeric uid compared as text", Value::map({}),
              Value::map({{"can_start", true}, {"universe_uid", 7}}),
              Value::map({{"can_start", true}, {"universe_uid", 7}})},
         }) {
        SCOPED_TRACE(c.name);
        // The numeric case asks for universe "7" while its status holds the number 7, so the two
        // match only when compared as text.
        EXPECT_EQ(select_history_upload_availability(c.cached, c.status,
                                                     std::string(c.name).starts_with("numeric") ? "7" : "u-7"),
                  c.expected);
    }
    // Used means that neither a start nor a resume is open. For a missing can_resume the accessor
    // gives null and not false.
    EXPECT_TRUE((HistoryUploadAvailability{{}, 1, closed}).used());
    EXPECT_FALSE((HistoryUploadAvailability{{}, 1, resumable}).used());
    EXPECT_TRUE((HistoryUploadAvailability{{}, 1, open}).can_resume().is_null());
}

TEST_F(QuotaStore, RevisionsAndRejections) {
    const auto first = quota.snapshot("acct", "u-7");
    // Reading does not raise the revision; a caller can take an unchanged number as unchanged
    // data.
    EXPECT_EQ(quota.snapshot("acct", "u-7").revision, first.revision);
    const auto started =
        quota.session_started("acct", "u-7", Value::map({{"universe_uid", "u-7"}, {"import_id", HISTORY_UPLOAD_PARTS_IMPORT_ID}}));
    // Starting a session publishes exactly one new revision, and a later snapshot reports that
    // same one.
    EXPECT_EQ(started.revision, first.revision + 1);
    EXPECT_EQ(quota.snapshot("acct", "u-7").revision, started.revision);
    // The stored state is built from the server's answer: a start is closed, a resume is open, and
    // the import id is kept for it.
    EXPECT_EQ(store->cache(HistoryUploadQuotaStore::key("acct", "u-7")),
              Value::map({{"can_start", false}, {"can_resume", true}, {"universe_uid", "u-7"}, {"import_id", HISTORY_UPLOAD_PARTS_IMPORT_ID}}));
    test::expect_error<TypeError>([&] { (void)quota.commit("acct", "u-7", Value::list({})); },
                                  EXPECTED_HISTORY_UPLOAD_AVAILABILITY);

    // A busy server says nothing about the quota, so no state is stored and the cache still
    // answers with an empty list.
    quota.session_rejected("acct", "u-8", account::ApiError("Busy", {.status = 503, .code = "BUSY"}));
    EXPECT_EQ(store->cache("history_import_state:acct:u-8"), Value::list({}));

    // This rejection does settle the matter: its details are stored together with a closed start
    // and the universe asked for.
    quota.session_rejected(
        "acct", "u-8",
        account::ApiError("Used", {.status = 409,
                                   .code = "IMPORT_ALREADY_USED",
                                   .details = Value::map({{"import_id", "old"}, {"can_resume", Value()}})}));
    EXPECT_EQ(store->cache("history_import_state:acct:u-8"),
              Value::map({{"can_start", false}, {"can_resume", Value()}, {"universe_uid", "u-8"}, {"import_id", "old"}}));
    // The null can_resume from the details is kept as null, and it counts as not resumable.
    EXPECT_TRUE(quota.snapshot("acct", "u-8").used());
}

}  // namespace
}  // namespace lorvane::store
