// The import's hand-offs, admission, checkpoint keys and duplicate rules.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/sha256.h"
#include "store/imports/import_checkpoints.h"
#include "store/imports/import_duplicates.h"
#include "store/imports/migration_admission.h"
#include "store/imports/migration_batches.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;

// Checks the parts of an import that decide what is written and when: batching evaluated items,
// admitting one migration at a time, naming checkpoints and settling duplicates. The batch tests
// make numbered items, feed them through a pull source and drain the batches that come out. The
// source shares its position with the test, which shows how far the builder has read at a given
// moment. The admission test uses real threads, and the others compare keys and decisions computed
// without a database.
EvaluatedImport item(int i, bool record = true, bool audit = true, bool invalid = false) {
    EvaluatedImport out;
    if (record) out.record = Value::map({{"id", "r" + std::to_string(i)}});
    if (audit) out.audit = Value::map({{"id", "a" + std::to_string(i)}});
    if (invalid) out.invalid_id = "x" + std::to_string(i);
    return out;
}

// A pull source over the items that counts how many were pulled.
EvaluatedSource counted(std::vector<EvaluatedImport> items, std::shared_ptr<std::size_t> pulled) {
    // Both pointers are shared because the returned function may be copied; its copies then read
    // the same items and advance the same position.
    auto held = std::make_shared<std::vector<EvaluatedImport>>(std::move(items));
    return [held, pulled]() -> std::optional<EvaluatedImport> {
        if (*pulled >= held->size()) return std::nullopt;
        // The position advances with each item handed out, so it doubles as the count of pulls and
        // stays at the size once the source is empty.
        return (*held)[(*pulled)++];
    };
}

std::vector<ImportCommitBatch> drain(const ImportBatchSource& source) {
    std::vector<ImportCommitBatch> batches;
    while (auto batch = source()) batches.push_back(std::move(*batch));
    return batches;
}

TEST(MigrationBatches, BudgetsAndChannels) {
    for (const std::int64_t rows : {0, 501, -1}) {
        test::expect_error<ValueError>([&] { MigrationBudget{rows}; }, "Migration batch size must be between 1 and 500");
    }
    EXPECT_EQ(MigrationBudget().rows(), 500);
    // The limit holds per channel, so records and invalid ids are each overfilled alone, while
    // exactly 500 rows pass.
    test::expect_error<ValueError>([] { ImportCommitBatch(std::vector<Value>(501, Value::map({}))); },
                                   "Import batch channel exceeds 500 rows");
    test::expect_error<ValueError>([] { ImportCommitBatch({}, {}, std::vector<std::string>(501, "x")); },
                                   "Import batch channel exceeds 500 rows");
    EXPECT_NO_THROW(ImportCommitBatch(std::vector<Value>(500, Value::map({}))));
}

TEST(MigrationBatches, ChunksFollowTheBudget) {
    const std::vector<int> numbers(1001, 7);
    const auto chunks = MigrationBatchBuilder().source_batches(std::span<const int>(numbers));
    ASSERT_EQ(chunks.size(), 3U);
    EXPECT_EQ(chunks[0].size(), 500U);
    EXPECT_EQ(chunks[1].size(), 500U);
    EXPECT_EQ(chunks[2].size(), 1U);
    EXPECT_TRUE(MigrationBatchBuilder().source_batches(std::span<const int>()).empty());

    std::vector<EvaluatedImport> items;
    // Each item fills both the record and the audit channel, so 1001 items split into 500, 500 and
    // 1, with r1000 alone in the last batch.
    for (int i = 0; i < 1001; ++i) items.push_back(item(i));
    auto pulled = std::make_shared<std::size_t>(0);
    const auto batches = drain(MigrationBatchBuilder().build(counted(items, pulled)));
    ASSERT_EQ(batches.size(), 3U);
    EXPECT_EQ(batches[0].records().size(), 500U);
    EXPECT_EQ(batches[1].audits().size(), 500U);
    EXPECT_EQ(batches[2].records().front()["id"], Value("r1000"));

    // The third item carries only an invalid id, which is enough to make a batch.
    std::vector<EvaluatedImport> three{item(0), item(1), item(2, false, false, true)};
    const auto single = drain(MigrationBatchBuilder(MigrationBudget(1)).build(counted(three, std::make_shared<std::size_t>(0))));
    ASSERT_EQ(single.size(), 3U);
    EXPECT_EQ(single[2].invalid_ids(), std::vector<std::string>{"x2"});
}

TEST(MigrationBatches, EmptyChunksAreSkippedAndNothingIsPulledBeforeTheWriterAsks) {
    std::vector<EvaluatedImport> items{item(0)};
    for (int i = 1; i <= 3; ++i) items.push_back(item(i, false, false, false));
    items.push_back(item(4, false, true));
    auto pulled = std::make_shared<std::size_t>(0);
    // The budget counts items pulled, not rows produced: the chunks are items 0 and 1, then 2 and
    // 3, then 4 alone.
    const ImportBatchSource source = MigrationBatchBuilder(MigrationBudget(2)).build(counted(items, pulled));
    EXPECT_EQ(*pulled, 0U);
    const auto first = source();
    // Exactly one chunk has been read; a builder that read ahead would raise this above 2.
    EXPECT_EQ(*pulled, 2U);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->records().size(), 1U);
    // The chunk of items 2 and 3 holds nothing and is not handed out.
    const auto second = source();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->audits().front()["id"], Value("a4"));
    EXPECT_TRUE(second->records().empty());
    EXPECT_FALSE(source().has_value());
}

TEST(MigrationAdmission, ReentryIsRefusedAndAnotherThreadWaits) {
    MigrationAdmission admission;
    {
        auto scope = admission.enter();
        // The nested call runs on the thread that already holds the admission, where waiting would
        // never end, so it must throw instead.
        const auto progress = [&] { (void)admission.enter(); };
        test::expect_error<StateError>(progress, "A local history migration is already running");
        EXPECT_TRUE(admission.active());
    }
    EXPECT_FALSE(admission.active());
    // Idle again after an error too.
    try {
        // Unwinding destroys the scope before the handler runs, and that alone must free the
        // admission.
        auto scope = admission.enter();
        throw ValueError("boom");
    } catch (const ValueError&) {
    }
    EXPECT_FALSE(admission.active());

    std::atomic<bool> first_ended{false};
    std::atomic<bool> second_saw_end{false};
    std::atomic<bool> first_started{false};
    std::thread first([&] {
        auto scope = admission.enter();
        first_started = true;
        // The pause gives the second thread time to reach enter while the first still holds the
        // scope. If it did not wait there, it would read first_ended as false.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        first_ended = true;
    });
    while (!first_started) std::this_thread::yield();
    std::thread second([&] {
        auto scope = admission.enter();
        second_saw_end = first_ended.load();
    });
    first.join();
    second.join();
    EXPECT_TRUE(second_saw_end);
}

TEST(ImportCheckpoints, KeysNameTheSourceNotItsSpelling) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "HDT";
    fs::create_directories(folder);
    fs::create_symlink(folder, dir.path() / "link");
    const std::string key = migration_key("hdt", folder, "u-1");
    EXPECT_EQ(key.rfind("tracker_migration:v1:u-1:", 0), 0U);
    EXPECT_EQ(key.size(), std::string("tracker_migration:v1:u-1:").size() + 64);
    // Letter case in the path does not count, so HDT and hdt share one checkpoint.
    EXPECT_EQ(migration_key("hdt", dir.path() / "hdt", "u-1"), key);
    // The link has to be resolved to its target before hashing, or its own name would give another
    // key.
    EXPECT_EQ(migration_key("hdt", dir.path() / "link", "u-1"), key);
    // The provider is part of the hashed text and the universe part of the prefix, so a change in
    // either gives a separate checkpoint.
    EXPECT_NE(migration_key("hearthstone", folder, "u-1"), key);
    EXPECT_NE(migration_key("hdt", folder, "u-2"), key);

    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(migration_key("hdt", "~/x/DeckStats.xml", "u"),
              migration_key("hdt", fs::path(home) / "x" / "DeckStats.xml", "u"));
    // The hashed text is the provider, a bar and the resolved path in lower case. The expected
    // value resolves /tmp as well, since it may itself be a link on some systems; Ab need not
    // exist.
    EXPECT_EQ(migration_key("hdt", "/tmp/Ab", "u"),
              "tracker_migration:v1:u:" + sha256_hex("hdt|" + fs::weakly_canonical("/tmp").string() + "/ab"));

    // A non-empty uid wins over the number; with a blank or missing uid the key falls back to the
    // number, as in legacy-u12.
    EXPECT_EQ(checkpoint_universe(Value::map({{"universe_uid", "uid-9"}, {"universe_id", 12}})), "uid-9");
    EXPECT_EQ(checkpoint_universe(Value::map({{"universe_uid", ""}, {"universe_id", 12}})), "legacy-u12");
    EXPECT_EQ(migration_key("hdt", folder, checkpoint_universe(Value::map({{"universe_id", 12}}))).substr(0, 31),
              "tracker_migration:v1:legacy-u12");
}

// The entries are all the same card, so two such records differ only in how many entries they
// list.
Value with_cards(int entries) {
    std::vector<Value> cards(static_cast<std::size_t>(entries), Value::map({{"id", "A"}, {"count", 1}}));
    return Value::map({{"id", "1"}, {"import_data", Value::map({{"player_cards", Value::list(cards)}})}});
}

TEST(ImportDuplicateResolver, Rules) {
    using D = ImportDuplicateDecision;
    EXPECT_EQ(ImportDuplicateResolver::hdt(with_cards(2), std::nullopt), (D{"keep", "new_identity"}));
    // The candidate comes first and the stored record second. Three entries against two win, while
    // a tie of two against two leaves the stored record in place.
    EXPECT_EQ(ImportDuplicateResolver::hdt(with_cards(3), with_cards(2)), (D{"keep", "more_complete_player_cards"}));
    EXPECT_EQ(ImportDuplicateResolver::hdt(with_cards(2), with_cards(2)),
              (D{"skip", "existing_evidence_at_least_as_complete"}));
    EXPECT_EQ(ImportDuplicateResolver::hdt(with_cards(1), with_cards(2)),
              (D{"skip", "existing_evidence_at_least_as_complete"}));

    // A record counts as live when its source is mask-v2 and its import_provider is blank or
    // missing. That stops a hearthstone candidate, while an hdt one still goes on to evaluation.
    const Value live = Value::map({{"id", "1"}, {"source", "mask-v2"}, {"import_provider", ""}});
    EXPECT_EQ(ImportDuplicateResolver::local("hearthstone", live), (D{"skip_live", "existing_live_capture"}));
    EXPECT_EQ(ImportDuplicateResolver::local("hearthstone", Value::map({{"source", "mask-v2"}})),
              (D{"skip_live", "existing_live_capture"}));
    EXPECT_EQ(ImportDuplicateResolver::local("hdt", live), (D{"evaluate", "candidate_requires_validation"}));
    EXPECT_EQ(ImportDuplicateResolver::local("hdt", Value::map({{"deleted", true}})),
              (D{"skip_deleted", "local_deletion"}));
    // The same source with a provider filled in marks an imported record, so it does not block the
    // candidate as a live one would.
    EXPECT_EQ(ImportDuplicateResolver::local("hearthstone",
                                             Value::map({{"source", "mask-v2"}, {"import_provider", "hearthstone"}})),
              (D{"evaluate", "candidate_requires_validation"}));
    EXPECT_EQ(ImportDuplicateResolver::local("hearthstone", Value::map({})),
              (D{"evaluate", "candidate_requires_validation"}));

    EXPECT_EQ(ImportDuplicateResolver::replay_key("k", {"k"}), (D{"skip", "already_completed"}));
    EXPECT_EQ(ImportDuplicateResolver::replay_key("k", {"j"}), (D{"keep", "new_completed_key"}));

    // The cutoff is in seconds since 1970; at this size a double still separates the
    // one-microsecond step used below.
    const double cutoff = 1'767'225'600.0;  // 2026-01-01T00:00:00Z
    const auto candidate = [](const std::string& played, const std::string& id = "c") {
        return Value::map({{"id", id}, {"played_at_utc", played}});
    };
    const auto never = [](const Value&) { return false; };
    const auto always = [](const Value&) { return true; };
    struct Case {
        Value record;
        std::set<std::string> admitted;
        bool match;
        D expected;
    };
    // A game exactly at the cutoff is skipped, and 01:00 at +01:00 is that same instant. One
    // microsecond later passes the cutoff and is stopped by its id being in the admitted set. A
    // time without an offset is unreadable, even when its date lies after the cutoff.
    const std::vector<Case> cases{
        {candidate("2026-01-01T00:00:00+00:00"), {}, false, {"skip", "before_recovery_cutoff"}},
        {candidate("2026-01-01T01:00:00+01:00"), {}, false, {"skip", "before_recovery_cutoff"}},
        {candidate("2026-01-01T00:00:00.000001Z"), {"c"}, false, {"skip", "already_admitted_in_batch"}},
        {candidate("2026-01-01T00:00:01Z"), {"d"}, true, {"skip", "existing_recovery_match"}},
        {candidate("2026-01-01T00:00:01Z"), {"d"}, false, {"keep", "new_recovery_match"}},
        {candidate(""), {}, false, {"skip", "unreadable_played_at_utc"}},
        {candidate("2026-01-02T00:00:00"), {}, false, {"skip", "unreadable_played_at_utc"}},
        {candidate("yesterday"), {}, false, {"skip", "unreadable_played_at_utc"}},
        {Value::map({{"id", "c"}}), {}, false, {"skip", "unreadable_played_at_utc"}},
    };
    for (const Case& c : cases) {
        // Wrapping one lambda in std::function gives both branches of the conditional a common
        // type.
        EXPECT_EQ(ImportDuplicateResolver::recovery(c.record, cutoff, c.admitted,
                                                    c.match ? std::function<bool(const Value&)>(always) : never),
                  c.expected)
            << c.expected.reason;
    }

    const Value stored = Value::map({{"id", "1"}, {"deck", "A"}, {"wins", 1}});
    // Field order does not matter, only names and values. Without a second record there is nothing
    // to equal, so the answer is false.
    EXPECT_TRUE(ImportDuplicateResolver::unchanged(stored, Value::map({{"id", "1"}, {"wins", 1}, {"deck", "A"}})));
    EXPECT_FALSE(ImportDuplicateResolver::unchanged(stored, Value::map({{"id", "1"}, {"deck", "B"}, {"wins", 1}})));
    EXPECT_FALSE(ImportDuplicateResolver::unchanged(stored, std::nullopt));
}

}  // namespace
}  // namespace lorvane::store
