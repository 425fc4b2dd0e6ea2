/*
 * Feeds hand-written collection snapshots to aggregate_owned_copies and checks the counts per card
 * and quality it returns, along with what it says about rows it could not use. A row is matched to
 * a card by its text id or its dbf id, and the dbf id goes through an index handed in by the test.
 * Rows that fail leave marks: an uncertain card, an unresolved dbf id, or the flag for a row that
 * belongs to no known card. The later tests show how these marks decide whether total gives a
 * number or nothing, while lower_bound still reports what was counted.
 */
#include "cards/collection/owned_copies.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace lorvane::cards {
namespace {

using Issues = std::vector<OwnedCopyIssue>;

// Wraps the entries in the shared, immutable form the aggregation takes. An empty index made here
// still resolves no dbf id, and other tests pass nullptr instead to cover that input.
std::shared_ptr<const DbfCardIndex> index_of(DbfCardIndex entries) {
    return std::make_shared<const DbfCardIndex>(std::move(entries));
}

// The card rows are written as JSON text so that a case can mix types freely, such as a count of
// "2.5", true or null.
Value owned_copies_payload(const char* cards_json) {
    return Value::map({{"captured_at", "2025-01-01T00:00:00Z"}, {"cards", parse_json(cards_json)}});
}

// The four named qualities are present even at zero, so an expected card must list them all to
// compare equal.
Value qualities(std::int64_t normal, std::int64_t golden = 0) {
    return Value::map({{"normal", normal}, {"golden", golden}, {"diamond", 0}, {"signature", 0}});
}

// Runs one table of snapshots through the aggregation and compares each field of the result, so a
// case also proves that no unexpected mark was set.
TEST(OwnedCopies, Aggregation) {
    struct Case {
        const char* name;
        Value snapshot;
        DbfCardIndex index;
        OwnershipIdentity identity;
        std::vector<std::string> id_fields;
        bool captured;
        Value by_card;
        std::set<std::string, std::less<>> uncertain;
        std::set<std::int64_t> unresolved;
        bool unidentified;
        Issues issues;
    };
    const auto text = OwnershipIdentity::Text;
    const auto dbf = OwnershipIdentity::Dbf;
    const std::vector<std::string> id{"id"};
    const std::vector<std::string> deck_ids{"id", "card_id", "cardId"};
    // Two rows of 2^62 add up to 2^63, one more than a signed 64-bit integer holds. The case
    // expects the first row's count to stay, the second row to be reported as invalid_count, and
    // card B to become uncertain.
    const Value big = Value::map({{"id", "B"}, {"count", std::int64_t{1} << 62}});
    // The number that opens an issue is the zero-based row, and -1 stands for the cards value as a
    // whole. A row with a zero or negative count leaves neither a count nor an issue, even when it
    // names no card. A fractional number is cut down, so 2.5 counts as 2, but the text "2.5" is an
    // invalid count and makes its card uncertain.
    const Case cases[] = {
        {"no payload", Value(), {}, text, id, false, Value::map({}), {}, {}, false, {}},
        {"no capture time, no cards", Value::map({{"dust", 40}}), {}, text, id, false, Value::map({}), {}, {}, false, {}},
        {"cards as a map", Value::map({{"cards", Value::map({{"A", 1}})}}), {}, text, id, true, Value::map({}), {}, {},
         true, {{-1, "invalid_rows"}}},
        {"negative count without identity", owned_copies_payload(R"([{"count": -3}])"), {}, text, id, true, Value::map({}), {}, {},
         false, {}},
        {"unresolved dbf id", owned_copies_payload(R"([{"dbf_id": 999, "count": 1}])"), {{1, "A"}}, text, id, true, Value::map({}),
         {}, {999}, false, {{0, "unresolved_dbf", "", 999}}},
        {"dbf id through the index", owned_copies_payload(R"([{"dbfId": "42", "count": 1}, {"dbf_id": -5, "count": 1}])"),
         {{42, "Z"}}, text, id, true, Value::map({{"Z", qualities(1)}}), {}, {}, true,
         {{1, "missing_identity", "", 0}}},
        {"invalid dbf id under dbf", owned_copies_payload(R"([{"id": "X", "dbf_id": "abc", "count": 1}])"), {}, dbf, id, true,
         Value::map({}), {"X"}, {}, true, {{0, "invalid_dbf", "X", 0}}},
        {"invalid dbf id ignored under text", owned_copies_payload(R"([{"id": "X", "dbf_id": "abc", "count": 1}])"), {}, text, id,
         true, Value::map({{"X", qualities(1)}}), {}, {}, false, {}},
        {"dbf policy with deck id fields", owned_copies_payload(R"([{"cardId": "Y", "dbf_id": 42, "count": 1}])"), {{42, "Z"}},
         dbf, deck_ids, true, Value::map({{"Z", qualities(1)}}), {}, {}, false, {}},
        {"dbf policy falls back to the text id", owned_copies_payload(R"([{"card_id": "Y", "dbf_id": 43, "count": 1}])"),
         {{42, "Z"}}, dbf, deck_ids, true, Value::map({{"Y", qualities(1)}}), {}, {}, false, {}},
        {"qualities",
         owned_copies_payload(R"([{"id": "A", "premium_type": 0, "count": 2}, {"id": "A", "premium_type": 1, "count": 1},
                     {"id": "A", "premium_type": 7, "count": 1}, {"id": "A", "premium_type": "gold", "count": 1},
                     {"id": "A", "premium_type": null, "count": 1}, {"id": "A", "premium_type": "3", "count": 1}])"),
         {}, text, id, true,
         Value::map({{"A", Value::map({{"normal", 3}, {"golden", 1}, {"diamond", 0}, {"signature", 1},
                                       {"premium_7", 1}, {"unknown_quality", 1}})}}),
         {}, {}, false, {{3, "invalid_quality", "A", 0}}},
        {"counts",
         owned_copies_payload(R"([{"id": "A", "count": "2"}, {"id": "C", "count": "2.5"}, {"id": "D", "count": 2.5},
                     {"id": "E", "count": true}, {"id": "F"}, {"id": "G", "count": null}, {"id": "H", "count": 0},
                     {"id": "I", "count": " -1 "}, 7])"),
         {}, text, id, true,
         Value::map({{"A", qualities(2)}, {"D", qualities(2)}, {"E", qualities(1)}}), {"C", "F", "G"}, {}, true,
         {{1, "invalid_count", "C"}, {4, "invalid_count", "F"}, {5, "invalid_count", "G"}, {8, "invalid_row"}}},
        {"overflowing total", Value::map({{"cards", Value::list({big, big})}}), {}, text, id, true,
         Value::map({{"B", qualities(std::int64_t{1} << 62)}}), {"B"}, {}, false, {{1, "invalid_count", "B"}}},
        {"id as a number", owned_copies_payload(R"([{"id": 12, "count": 1}, {"id": "", "dbf_id": 0, "count": 1}])"), {}, text, id,
         true, Value::map({{"12", qualities(1)}}), {}, {}, true, {{1, "missing_identity"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index is copied into the call, so c.index is still there for the comparison at the
        // end of the loop.
        const auto counts = aggregate_owned_copies(c.snapshot, index_of(c.index), c.identity, c.id_fields);
        EXPECT_EQ(counts->captured, c.captured);
        EXPECT_EQ(counts->by_card, c.by_card) << write_json(counts->by_card);
        EXPECT_EQ(counts->uncertain_ids, c.uncertain);
        EXPECT_EQ(counts->unresolved_dbfs, c.unresolved);
        EXPECT_EQ(counts->unidentified, c.unidentified);
        EXPECT_EQ(counts->issues, c.issues);
        // The result exposes the index it was given; the contents are compared here, not the
        // pointers.
        EXPECT_EQ(*counts->dbf_ids, c.index);
    }
}

// Pins the order of the quality keys as well as the sums, since a map printed or shown in order
// depends on it.
TEST(OwnedCopies, QualityOrderAndBounds) {
    const auto counts = aggregate_owned_copies(
        owned_copies_payload(R"([{"id": "A", "premium_type": 9, "count": 1}, {"id": "A", "premium_type": 2, "count": 2},
                   {"id": "A", "premium_type": 8, "count": 1}])"),
        nullptr);
    std::vector<std::string> names;
    for (const auto& entry : counts->by_card["A"].as_map()) names.push_back(entry.first);
    // The four named qualities come first, then the others in the order their rows appeared: 9
    // before 8, not sorted by number.
    EXPECT_EQ(names, (std::vector<std::string>{"normal", "golden", "diamond", "signature", "premium_9", "premium_8"}));
    // One copy of premium_9, two diamonds and one copy of premium_8 make 4.
    EXPECT_EQ(counts->lower_bound("A"), 4);
    EXPECT_EQ(counts->total("A"), 4);
    EXPECT_EQ(counts->lower_bound("Z"), 0);
    EXPECT_EQ(counts->total("Z"), 0);  // everything identified: absence is zero
    // A null index reads back as an empty one, so callers can use dbf_ids without a null check.
    EXPECT_TRUE(counts->dbf_ids->empty());

    // Nothing captured: nothing is exact.
    const auto none = aggregate_owned_copies(Value(), nullptr);
    // Without a capture, a missing card means "not known" instead of "none owned", hence a lower
    // bound of 0 but no total.
    EXPECT_FALSE(none->exact("A", 5));
    EXPECT_EQ(none->lower_bound("A"), 0);
    EXPECT_EQ(none->total("A"), std::nullopt);
}

// While a dbf id is unresolved, its copies might belong to a card known here by text id alone. A
// total is therefore given just for cards that can be told apart from it, through the index or a
// dbf id passed by the caller.
TEST(OwnedCopies, ExactWithUnresolvedDbfIds) {
    const auto counts = aggregate_owned_copies(
        owned_copies_payload(R"([{"dbf_id": 999, "count": 1}, {"id": "C", "count": "2.5"}, {"id": "D", "premium_type": 7, "count": 1},
                   {"id": "E", "premium_type": "gold", "count": 1}])"),
        index_of({}));
    // Row 2 is absent because quality 7 is a number and gets its own premium_7 key, whereas the
    // text "gold" in row 3 is an invalid quality.
    EXPECT_EQ(counts->issues, (Issues{{0, std::string(UNRESOLVED_DBF), "", 999},
                                      {1, std::string(INVALID_COUNT), "C", 0},
                                      {3, std::string(INVALID_QUALITY), "E", 0}}));
    EXPECT_EQ(counts->total("D"), std::nullopt);  // not identified while a dbf id is unresolved
    // 5 is not among the unresolved ids {999}, so the unresolved row cannot be this card and the
    // count of 1 is exact.
    EXPECT_EQ(counts->total("D", 5), 1);
    EXPECT_EQ(counts->total("D", "5"), 1);
    // Text that is not a number identifies nothing, so it is treated like a missing dbf id.
    EXPECT_EQ(counts->total("D", "five"), std::nullopt);
    EXPECT_EQ(counts->total("D", 999), std::nullopt);  // its own dbf id is the unresolved one
    EXPECT_EQ(counts->total("C", 5), std::nullopt);    // uncertain
    EXPECT_EQ(counts->by_card["D"]["premium_7"], Value(1));
    // A copy of unreadable quality is still owned, so it is counted under a key of its own.
    EXPECT_EQ(counts->by_card["E"]["unknown_quality"], Value(1));

    // An indexed card id counts as identified.
    const auto indexed = aggregate_owned_copies(owned_copies_payload(R"([{"dbf_id": 999, "count": 1}, {"id": "D", "count": 2}])"),
                                                index_of({{5, "D"}}));
    // D is in the index under 5, so the row with 999 cannot be another copy of D.
    EXPECT_EQ(indexed->total("D"), 2);
    EXPECT_EQ(indexed->total("Q"), std::nullopt);
    EXPECT_TRUE(indexed->indexed_ids.contains("D"));

    // One unattributable row: nothing is exact.
    const auto broken = aggregate_owned_copies(owned_copies_payload(R"([{"id": "D", "count": 2}, "junk"])"), nullptr);
    EXPECT_EQ(broken->lower_bound("D"), 2);
    // The dbf id does not help here: the "junk" row could stand for any card, so even D keeps just
    // its lower bound of 2.
    EXPECT_EQ(broken->total("D", 5), std::nullopt);
}

}  // namespace
}  // namespace lorvane::cards
