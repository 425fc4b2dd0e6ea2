/*
 * Runs long series of random edits on a persistent sequence and on the match store, and compares
 * the outcome with something simpler: a plain vector for the sequence, a layout made afresh from
 * the same records for the store. Sequence edits go to both sides at the same position, so the two
 * stay comparable step by step. Copies and snapshots taken on the way are read again later, which
 * shows whether an edit leaked into them. The seeds are fixed and mt19937 yields the same numbers
 * on every platform, so a failing step can be reached again.
 */
#include "store/history/persistent_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "store/history/history_test_records.h"
#include "store/history/match_memory_store.h"

namespace lorvane::store {
namespace {

using testing::history_record;

// Every edit is checked against a plain vector, and every earlier version
// kept aside must still read as it did when it was made.
TEST(PersistentSequence, EditsMatchAVectorAndEarlierVersionsStayAsTheyWere) {
    std::mt19937 random(9501);
    PersistentSequence<int> sequence;
    std::vector<int> expected;
    std::vector<std::pair<PersistentSequence<int>, std::vector<int>>> kept;
    for (int step = 0; step < 20000; ++step) {
        // Half the steps insert (0 to 4), three in ten erase (5 to 7) and two in ten assign (8 and
        // 9). Inserts outnumber erases by about 0.2 a step, so the sequence grows to roughly 4000
        // elements over the run. An empty sequence has to take the insert branch, because the
        // others draw a position modulo the size.
        const unsigned kind = random() % 10;
        if (expected.empty() || kind < 5) {
            // The extra one lets the position equal the size, which is an insert at the end.
            const std::size_t at = random() % (expected.size() + 1);
            const int value = static_cast<int>(random() % 100000);
            sequence.insert(at, value);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), value);
        } else if (kind < 8) {
            const std::size_t at = random() % expected.size();
            sequence.erase(at);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            const std::size_t at = random() % expected.size();
            // Assigned values are zero or negative while inserted ones are zero or positive, so a
            // lost assignment shows up as a wrong sign.
            const int value = -static_cast<int>(random() % 100000);
            sequence.assign(at, value);
            expected[at] = value;
        }
        ASSERT_EQ(sequence.size(), expected.size()) << "step " << step;
        if (!expected.empty()) {
            // One random element per step keeps the run cheap. The complete comparison waits until
            // after the loop.
            const std::size_t probe = random() % expected.size();
            ASSERT_EQ(sequence[probe], expected[probe]) << "step " << step;
        }
        // Keeps 21 versions, from step 0 to step 19940, each beside a copy of the vector as it
        // stood then.
        if (step % 997 == 0) kept.emplace_back(sequence, expected);
    }
    EXPECT_EQ(sequence.to_vector(), expected);
    EXPECT_EQ(std::vector<int>(sequence.rbegin(), sequence.rend()), std::vector<int>(expected.rbegin(), expected.rend()));
    for (const auto& [version, values] : kept) {
        EXPECT_EQ(std::vector<int>(version), values);
        // Equality has to depend on the elements alone: a version reached through thousands of
        // edits equals one built in one go from the same values.
        EXPECT_EQ(version, PersistentSequence<int>(values));
    }
    // Emptied to nothing and filled again.
    while (!sequence.empty()) sequence.erase(sequence.size() / 2);
    EXPECT_EQ(sequence.begin(), sequence.end());
    for (int i = 0; i < 300; ++i) sequence.push_back(i);
    EXPECT_EQ(sequence.back(), 299);
    EXPECT_EQ(sequence.end() - sequence.begin(), 300);
}

// Copies made at any moment, of any copy, are edited in turn: an edit of one
// copy never shows in another, whether it copies its path or edits nodes
// that copy alone holds.
TEST(PersistentSequence, EditsOfOneCopyNeverReachAnother) {
    std::mt19937 random(9502);
    // Only the first copy is filled below. The others start empty and get their elements from
    // inserts of their own or by being overwritten with another copy.
    std::vector<PersistentSequence<int>> copies(5);
    std::vector<std::vector<int>> expected(5);
    for (int i = 0; i < 3000; ++i) {
        copies[0].push_back(i);
        expected[0].push_back(i);
    }
    for (int step = 0; step < 30000; ++step) {
        const std::size_t which = random() % copies.size();
        // One step in twenty copies, 1 to 8 insert, 9 to 14 erase and 15 to 19 assign. The copying
        // keeps making sequences that have just begun to share their contents, which is the state
        // the edits after it have to cope with.
        const unsigned kind = random() % 20;
        PersistentSequence<int>& sequence = copies[which];
        std::vector<int>& values = expected[which];
        if (kind == 0) {
            // The source may be the target itself, so assigning a sequence to itself is covered
            // too.
            const std::size_t from = random() % copies.size();
            sequence = copies[from];
            values = expected[from];
        } else if (values.empty() || kind < 9) {
            const std::size_t at = random() % (values.size() + 1);
            const int value = static_cast<int>(random() % 100000);
            sequence.insert(at, value);
            values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), value);
        } else if (kind < 15) {
            const std::size_t at = random() % values.size();
            sequence.erase(at);
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            const std::size_t at = random() % values.size();
            const int value = -static_cast<int>(random() % 100000);
            sequence.assign(at, value);
            values[at] = value;
        }
        // All five copies are compared, not just the one edited last, since a leaked edit would
        // show in a copy that this step did not touch.
        if (step % 1000 == 0) {
            for (std::size_t i = 0; i < copies.size(); ++i) ASSERT_EQ(copies[i].to_vector(), expected[i]) << step;
        }
    }
    for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i].to_vector(), expected[i]) << i;
}

TEST(PersistentSequence, BuiltSequencesSearchAndStepLikeSortedVectors) {
    for (const int count : {0, 1, 63, 64, 65, 4096, 4097, 10000}) {
        std::vector<int> values(static_cast<std::size_t>(count));
        // The values are the even numbers from 0, so an odd probe falls between two elements and
        // an even one within range hits an element. With 64 elements the probe 63 is absent and
        // its lower bound is index 32, which holds 64.
        for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = 2 * i;
        const PersistentSequence<int> sequence(values);
        ASSERT_EQ(sequence.size(), values.size());
        ASSERT_EQ(sequence.to_vector(), values);
        // The probes reach below the first value, onto the last one (2 * count - 2, answer count -
        // 1) and past the end (2 * count + 5, answer count). For a count of 0 the answer to all of
        // them is 0.
        for (const int probe : {-1, 0, 1, count - 1, count, 2 * count - 2, 2 * count + 5}) {
            const auto expected = std::lower_bound(values.begin(), values.end(), probe) - values.begin();
            EXPECT_EQ(static_cast<std::ptrdiff_t>(sequence.partition_point([probe](int v) { return v < probe; })),
                      expected);
            // Searched from any hint: at, before and past the answer, far off, out of range.
            for (const std::ptrdiff_t hint : {std::ptrdiff_t{0}, std::ptrdiff_t{1}, expected - 2, expected - 1,
                                              expected, expected + 1, expected + 3, std::ptrdiff_t{count / 2},
                                              std::ptrdiff_t{count} - 1, std::ptrdiff_t{count}, std::ptrdiff_t{count} + 7}) {
                // expected - 2, expected - 1 and count - 1 can be negative, and the cast to
                // std::size_t would turn them into huge numbers. Hints past the end are kept, as
                // the search must still give the right answer from there.
                if (hint < 0) continue;
                EXPECT_EQ(static_cast<std::ptrdiff_t>(sequence.partition_point_near(
                              static_cast<std::size_t>(hint), [probe](int v) { return v < probe; })),
                          expected)
                    << "count " << count << " probe " << probe << " hint " << hint;
            }
            // The standard algorithms run on the sequence's own iterators here, so this checks
            // their stepping and distances rather than the member searches.
            EXPECT_EQ(std::lower_bound(sequence.begin(), sequence.end(), probe) - sequence.begin(), expected);
            EXPECT_EQ(std::binary_search(sequence.begin(), sequence.end(), probe),
                      std::binary_search(values.begin(), values.end(), probe));
        }
    }
}

// A history large enough for a deep tree, changed by commits of every size:
// a single record, a few hundred, more than an eighth of the history (laid
// out afresh instead of edited), removals and exclusion flips. After each one
// the lists and the index equal a layout made afresh, and a snapshot held from
// the start still reads as it did.
TEST(MatchMemoryStore, LargeHistoryCommitsOfEverySizeEqualAFreshLayout) {
    std::mt19937 random(9502);
    // The store starts with h0 to h4999 while commits draw from h0 to h5999. A commit can
    // therefore replace a record, add a new one, or try to remove an id that is not held.
    constexpr unsigned IDS = 6000;
    const auto id = [&] { return "h" + std::to_string(random() % IDS); };
    const auto record = [&](const std::string& key) {
        // Gives days from 2026-01-10 to 2026-09-19, 90 dates in all. With thousands of records
        // many share a date, so the order among equal dates is put to the test as well.
        std::string played_at = "2026-0";
        played_at.append(std::to_string(1 + random() % 9)).append("-1").append(std::to_string(random() % 10));
        return history_record({.id = key,
                               .played_at = played_at,
                               .region = random() % 3 ? "EU" : "US",
                               .deck = "Deck " + std::to_string(random() % 30),
                               .deleted = random() % 7 == 0,
                               .wins = static_cast<int>(random() % 3)});
    };
    std::vector<Value> initial;
    for (unsigned i = 0; i < 5000; ++i) initial.push_back(record("h" + std::to_string(i)));
    std::set<std::string> excluded;
    for (unsigned i = 0; i < 5000; i += 37) excluded.insert("h" + std::to_string(i));
    MatchMemoryStore store(initial, excluded);
    const auto first = store.snapshot();
    // Copied into plain vectors at once, so the comparison at the end does not rest on the
    // snapshot's own lists.
    const std::vector<Value> first_all = first->all_records;
    const std::vector<Value> first_personal = first->personal;

    // Compares with same(), which asks for the same object and not just equal contents: a commit
    // must list the very records that the snapshot holds by id. The size check comes first because
    // the loop steps through b without looking for its end.
    const auto same_objects = [](const RecordList& a, const RecordList& b) {
        if (a.size() != b.size()) return false;
        auto other = b.begin();
        for (const Value& held : a) {
            if (!held.same(*other++)) return false;
        }
        return true;
    };
    // Buckets go into an ordered map by the text of their key, so the order of the buckets does
    // not matter, while the order of the ids inside one does. An entry is made when an id is met,
    // so an empty bucket compares equal to one that is absent.
    const auto bucket_texts = [](const MatchIndexStore::Buckets& buckets) {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& [key, ids] : buckets) {
            for (const Value& held : *ids) out[text_form(key)].push_back(held.as_string());
        }
        return out;
    };
    for (int step = 0; step < 120; ++step) {
        HistoryChange change;
        const unsigned kind = random() % 8;
        // Kinds 0 to 2 commit one record, 3 and 4 commit 1 to 300, and 5 commits 700 to 1599,
        // where an eighth of the 5000 starting records is 625. Kinds 6 and 7 bring no records,
        // only removals or exclusions.
        const unsigned size = kind < 3 ? 1 : kind < 5 ? 1 + random() % 300 : kind < 6 ? 700 + random() % 900 : 0;
        // Ids are drawn independently, so one change may carry the same id more than once.
        for (unsigned n = 0; n < size; ++n) change.records.push_back(record(id()));
        if (kind == 6) {
            for (unsigned n = 1 + random() % 40; n > 0; --n) change.removed.push_back(id());
        }
        if (kind == 7) {
            std::map<std::string, bool> flips;
            // An id drawn twice keeps its last flag. A flag may also repeat the state the id
            // already has, or name an id without a record.
            for (unsigned n = 1 + random() % 60; n > 0; --n) flips[id()] = random() % 2 == 0;
            change.exclusions = std::move(flips);
        }
        store.apply(change);
        const auto snapshot = store.snapshot();
        // Laid out from the snapshot's own records and exclusions, so the checks below ask whether
        // the edited lists and index agree with them.
        const auto fresh = prepare_history_snapshot(snapshot->records_by_id, snapshot->excluded_ids);
        ASSERT_TRUE(same_objects(snapshot->all_records, fresh->all_records)) << "step " << step;
        ASSERT_TRUE(same_objects(snapshot->records, fresh->records)) << "step " << step;
        ASSERT_TRUE(same_objects(snapshot->personal, fresh->personal)) << "step " << step;
        const MatchIndexStore& index = *snapshot->indexes;
        const MatchIndexStore& built = *fresh->indexes;
        ASSERT_EQ(index.size(), built.size()) << "step " << step;
        // Both sides are dereferenced, so ids are compared and not where they are stored. The size
        // check above keeps the index within both.
        for (std::size_t i = 0; i < index.size(); ++i) ASSERT_EQ(*index.order()[i], *built.order()[i]);
        ASSERT_EQ(bucket_texts(index.by_region()), bucket_texts(built.by_region())) << "step " << step;
        ASSERT_EQ(bucket_texts(index.by_deck()), bucket_texts(built.by_deck())) << "step " << step;
        ASSERT_EQ(bucket_texts(index.by_status()), bucket_texts(built.by_status())) << "step " << step;
        ASSERT_EQ(bucket_texts(index.by_author()), bucket_texts(built.by_author())) << "step " << step;
    }
    // Rewrites that keep each record's place: runs of neighbours, records a
    // few places apart and far apart, some deleted or restored on the way.
    for (int step = 0; step < 40; ++step) {
        const auto before = store.snapshot();
        const std::size_t stride = std::vector<std::size_t>{1, 3, 40, 150, 700}[random() % 5];
        const std::size_t count = 1 + random() % 300;
        HistoryChange change;
        // The walk wraps around the history and may meet a record again: among 5600 records a
        // stride of 700 is back at its start after 8 steps. The change then holds two rewrites of
        // one record, both made from the snapshot taken before.
        for (std::size_t n = 0, at = random() % before->all_records.size(); n < count;
             ++n, at = (at + stride) % before->all_records.size()) {
            MutableValue rewritten = thaw(before->all_records[at]);
            // Gives 3 to 5 wins where the first loop gave 0 to 2, so a record's first rewrite
            // always differs from what was held. The id and date stay untouched, which is what
            // keeps the record in its place.
            rewritten["wins"] = MutableValue(static_cast<int>(random() % 3) + 3);
            if (random() % 5 == 0) rewritten["deleted"] = MutableValue(random() % 2 == 0);
            change.records.push_back(freeze(std::move(rewritten)));
        }
        store.apply(change);
        const auto snapshot = store.snapshot();
        const auto fresh = prepare_history_snapshot(snapshot->records_by_id, snapshot->excluded_ids);
        ASSERT_TRUE(same_objects(snapshot->all_records, fresh->all_records)) << "rewrite " << step;
        ASSERT_TRUE(same_objects(snapshot->records, fresh->records)) << "rewrite " << step;
        ASSERT_TRUE(same_objects(snapshot->personal, fresh->personal)) << "rewrite " << step;
        ASSERT_EQ(bucket_texts(snapshot->indexes->by_status()), bucket_texts(fresh->indexes->by_status()))
            << "rewrite " << step;
    }
    // The first snapshot was never touched by the commits after it.
    EXPECT_TRUE(same_objects(first->all_records, RecordList(first_all)));
    EXPECT_TRUE(same_objects(first->personal, RecordList(first_personal)));
}

}  // namespace
}  // namespace lorvane::store
