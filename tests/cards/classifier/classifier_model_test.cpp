/*
 * Checks how a classifier model is turned into an index of candidate rows per class, and the
 * arithmetic that decides how close a match must be. Small models go through ClassifierModelIndex,
 * and the tests look at which rows survive, which class they land in and which thresholds are
 * read. The free functions for limits, class keys and bit texts are tested on their own.
 * Normalising masks is the default and leaves unusable rows out; with it turned off, a bad mask
 * makes the construction fail.
 */
#include "cards/classifier/classifier_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/error.h"
#include "cards/classifier/classifier_test_support.h"
#include "cards/masks/wire_mask.h"
#include "support/expect_error.h"

namespace lorvane::cards {
namespace {

using test_support::bits;
using test_support::leader;
using test_support::model;
using test_support::seed;

// Reads the ids as integers in list order, so the lists that hold the text id "x" are checked by
// size or entry by entry instead.
std::vector<std::int64_t> ids(const CandidateList& candidates) {
    std::vector<std::int64_t> out;
    for (const auto& candidate : candidates) out.push_back(candidate->row["archetype_id"].as_int());
    return out;
}

// Covers the two bounds used in matching: how many copies a full deck must share with a candidate,
// and how many seen copies a candidate may lack.
TEST(ClassifierModel, Limits) {
    struct Threshold {
        std::int64_t query, candidate, configured, expected;
    };
    // The expected values fit configured * larger size / 30, rounded up: 20 * 20 / 30 is 13.3 and
    // gives 14, 25 * 20 / 30 is 16.7 and gives 17, and a size of 30 on either side gives the
    // configured 20. A negative setting ends at 0.
    for (const auto& [query, candidate, configured, expected] : std::initializer_list<Threshold>{
             {20, 20, 20, 14}, {20, 30, 20, 20}, {30, 20, 20, 20}, {20, 20, 25, 17}, {20, 20, 0, 0}, {20, 20, -1, 0}}) {
        EXPECT_EQ(full_match_threshold(query, candidate, configured), expected) << query << "/" << candidate;
    }

    struct Limit {
        std::int64_t count, minimum, base, expected;
    };
    std::vector<Limit> limits;
    // Except for the open last step, the counts are the two ends of a step: 3 to 8 allow 3
    // mismatches, 9 to 13 allow 4, 14 to 19 allow 5, and so on up to 8 from 30 copies. A step that
    // moves by one count fails here.
    const std::int64_t counts[] = {3, 8, 9, 13, 14, 19, 20, 24, 25, 29, 30, 45};
    const std::int64_t defaults[] = {3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8};
    for (std::size_t i = 0; i < std::size(counts); ++i) limits.push_back({counts[i], 3, 3, defaults[i]});
    limits.push_back({10, 30, 3, 3});  // a minimum of 30 keeps the base
    limits.push_back({10, 3, 12, 8});  // the base is capped at 8
    // Published thresholds may be any integer; the arithmetic does not wrap.
    constexpr auto low = std::numeric_limits<std::int64_t>::min();
    // With the lowest possible minimum, 29 copies still get 7, the same as with a minimum of 3.
    limits.push_back({29, low, 3, 7});
    // At 3 copies nothing is added to the base, and there is no lower bound: the lowest integer
    // comes back unchanged.
    limits.push_back({3, 3, low, low});
    for (const auto& [count, minimum, base, expected] : limits) {
        EXPECT_EQ(observed_mismatch_limit(count, minimum, base), expected) << count << "/" << minimum << "/" << base;
    }
    // Called with the count alone, the function uses a minimum and base that give the same 4 as
    // the row for 9 above.
    EXPECT_EQ(observed_mismatch_limit(9), 4);
}

TEST(ClassifierModel, ClassKeys) {
    // A key is the upper-case text without spaces, inside or around. Upper-casing may lengthen the
    // text, as the sharp s becomes SS. Null and 0 mean no class, while another number such as 7
    // becomes its digits.
    const std::pair<Value, const char*> cases[] = {
        {Value("Death Knight"), "DEATHKNIGHT"},
        {Value(" mage "), "MAGE"},
        {Value("demon_hunter"), "DEMON_HUNTER"},  // underscores stay
        {Value("stra\u00dfe"), "STRASSE"},
        {Value(""), ""},
        {Value(), ""},
        {Value(0), ""},
        {Value(7), "7"},
    };
    for (const auto& [value, key] : cases) EXPECT_EQ(class_key(value), key) << key;
}

// Follows seven leader entries, of which three survive, through the list over all classes, the
// lists per class and the observed list that joins leaders and members.
TEST(ClassifierModel, CompilesRowsIntoClassModels) {
    const Value source = model(
        {
            leader(Value(1), bits({{0, 30}}), "MAGE"),
            leader(Value(2), bits({{30, 60}}), "Death Knight"),
            leader(Value(3), " 1111 ", ""),                  // untagged, short, blanks around
            leader(Value(4), bits({{0, 10}}, 201), "MAGE"),  // longer than the width: left out
            leader(Value(5), "0120", "MAGE"),                // not 0/1: left out
            leader(Value(6), "", "MAGE"),                    // empty: left out
            Value("not a row"),
        },
        {seed("MAGE:9", "Frost", bits({{60, 90}}))},
        {leader(Value(1), bits({{0, 29}}), "MAGE"), leader(Value("x"), bits({{1, 2}}), "MAGE"),
         leader(Value(7), bits({{2, 3}}), "MAGE")});
    const ClassifierModelIndex index(source);

    EXPECT_EQ(index.version(), Value("test-1"));
    EXPECT_EQ(index.mask_bits(), 200);
    // The model sets no thresholds, so this value and its two neighbours are the fallbacks.
    EXPECT_EQ(index.min_common_bits(), 20);
    EXPECT_EQ(index.min_observed_cards(), 3);
    EXPECT_EQ(index.max_observed_mismatches(), 3);
    EXPECT_TRUE(index.source().same(source));
    EXPECT_TRUE(index.tagged());

    EXPECT_EQ(ids(index.all_classes().leaders), (std::vector<std::int64_t>{1, 2, 3}));
    // The three keys are MAGE, DEATHKNIGHT and the blank key that holds the untagged row. That row
    // is not copied into the tagged classes.
    ASSERT_EQ(index.by_class().size(), 3U);
    EXPECT_EQ(ids(index.by_class().at("").leaders), std::vector<std::int64_t>{3});
    EXPECT_EQ(ids(index.by_class().at("DEATHKNIGHT").leaders), std::vector<std::int64_t>{2});
    const ClassifierClassModel& mage = index.by_class().at("MAGE");
    EXPECT_EQ(ids(mage.leaders), std::vector<std::int64_t>{1});
    // Both the leaders and the members have a row with id 1, and the member stays in this list.
    // Duplicates are dropped just in the observed list below.
    EXPECT_EQ(mage.members.size(), 3U);
    EXPECT_EQ(mage.seeds.size(), 1U);
    // Observed: leaders then members, the first of each id; an unreadable id stays.
    ASSERT_EQ(mage.observed.size(), 3U);
    // The leader with id 1 has 30 copies and the member has 29, so 30 shows that the leader was
    // kept.
    EXPECT_EQ(mage.observed[0]->copies, 30U);
    EXPECT_EQ(mage.observed[1]->row["archetype_id"], Value("x"));
    EXPECT_EQ(mage.observed[2]->row["archetype_id"], Value(7));

    // The kept row carries the padded, trimmed mask and its number.
    const auto& untagged = *index.by_class().at("").leaders[0];
    // The text " 1111 " loses its blanks and is filled with zeros on the right to 200 characters,
    // so its bits remain at positions 0 to 3.
    EXPECT_EQ(untagged.row["deck_mask"].as_string(), bits({{0, 4}}));
    EXPECT_EQ(untagged.number.set_bits(), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(untagged.copies, 4U);

    // for_class: the class's model, all rows for an empty class, nothing for a class without rows.
    EXPECT_EQ(&index.for_class(Value("death knight")), &index.by_class().at("DEATHKNIGHT"));
    // Addresses are compared, so the index must hand out references to its own models and not
    // copies.
    EXPECT_EQ(&index.for_class(Value("")), &index.all_classes());
    EXPECT_EQ(&index.for_class(Value()), &index.all_classes());
    // In a tagged model an unknown class gets nothing, not even the untagged row 3.
    EXPECT_TRUE(index.for_class(Value("ROGUE")).leaders.empty());
    EXPECT_TRUE(index.for_class(Value("ROGUE")).seeds.empty());

    // An untagged model answers every class with all rows.
    const ClassifierModelIndex untagged_index(model({leader(Value(8), bits({{0, 30}}), "")}));
    EXPECT_FALSE(untagged_index.tagged());
    EXPECT_EQ(&untagged_index.for_class(Value("ROGUE")), &untagged_index.all_classes());
}

TEST(ClassifierModel, WidthsAndNormalisation) {
    // One mask is short, one is 201 characters long and one has a character other than 0 and 1, so
    // the target width decides how many rows survive.
    const Value source = model({leader(Value(1), "11"), leader(Value(2), bits({{0, 3}}, 201)), leader(Value(3), "12")});
    // A target width overrides the model's.
    EXPECT_EQ(ClassifierModelIndex(source, 2).all_classes().leaders.size(), 1U);
    EXPECT_EQ(ClassifierModelIndex(source, 2).mask_bits(), 2);
    // At width 201 the short mask is padded and the long one fits. The row with "12" is still left
    // out, which makes two.
    EXPECT_EQ(ClassifierModelIndex(source, 201).all_classes().leaders.size(), 2U);

    // Without normalisation masks are taken as published and must be 0/1 text.
    test::expect_error<ValueError>([&] { (void)ClassifierModelIndex(source, {}, false); },
                                   "Invalid server mask bitstring");
    const ClassifierModelIndex raw(model({leader(Value(1), "11"), leader(Value(2), "")}), {}, false);
    ASSERT_EQ(raw.all_classes().leaders.size(), 2U);
    // The mask is not padded here: "11" stays two characters, and its number is 2 wide instead of
    // 200.
    EXPECT_EQ(raw.all_classes().leaders[0]->row["deck_mask"], Value("11"));
    EXPECT_EQ(raw.all_classes().leaders[0]->number.width(), 2U);
    EXPECT_EQ(raw.all_classes().leaders[1]->number.width(), 0U);
    // The limit is on the length of the text and not on the bits set, so zeros alone exceed it.
    test::expect_error<ValueError>(
        [&] { (void)ClassifierModelIndex(model({leader(Value(1), std::string(MAX_MASK_BITS + 1, '0'))}), {}, false); },
        MASK_TOO_WIDE);
    // The mask must be text: the integer 11 is refused although its digits would be valid.
    test::expect_error<ValueError>(
        [&] {
            (void)ClassifierModelIndex(model({Value::map({{"archetype_id", Value(1)}, {"deck_mask", Value(11)}})}), {},
                                       false);
        },
        INVALID_SERVER_BITSTRING);
    // Normalising at width 0 is no normalisation.
    EXPECT_THROW((void)ClassifierModelIndex(source, 0), ValueError);

    // No model, or one of another kind, is an empty model.
    for (const Value& none : {Value(), Value::list({})}) {
        // Building from null or from a list does not throw; the accessors answer with zero, null
        // or empty lists.
        const ClassifierModelIndex empty(none);
        EXPECT_EQ(empty.mask_bits(), 0);
        EXPECT_TRUE(empty.version().is_null());
        EXPECT_TRUE(empty.all_classes().leaders.empty());
        EXPECT_TRUE(empty.by_class().empty());
        EXPECT_FALSE(empty.tagged());
    }
}

// Runs the same values through the three threshold keys, which share their reading rules and
// differ in the fallback.
TEST(ClassifierModel, Thresholds) {
    struct Case {
        Value value;
        std::int64_t expected;  // -1: fails
    };
    for (const char* key : {"min_common_bits", "min_observed_cards", "max_observed_mismatches"}) {
        const std::int64_t fallback = std::string_view(key) == "min_common_bits" ? 20 : 3;
        // Null takes the fallback, but 0 is a real setting and stays 0. Blanks around digits are
        // dropped, 7.9 is cut to 7 and true counts as 1. Text without a number and a list are
        // errors.
        for (const auto& [value, expected] : std::initializer_list<Case>{{Value(), fallback},
                                                                         {Value(0), 0},
                                                                         {Value(" 12 "), 12},
                                                                         {Value(7.9), 7},
                                                                         {Value(true), 1},
                                                                         {Value(""), -1},
                                                                         {Value("many"), -1},
                                                                         {Value::list({}), -1}}) {
            const Value source = model({}, {}, {}, {{key, value}});
            // Picks the accessor that belongs to the key under test, so a value stored under the
            // wrong threshold is noticed.
            const auto read = [&](const ClassifierModelIndex& index) {
                if (std::string_view(key) == "min_common_bits") return index.min_common_bits();
                if (std::string_view(key) == "min_observed_cards") return index.min_observed_cards();
                return index.max_observed_mismatches();
            };
            // A negative number can mark failure because no case expects a negative threshold. The
            // message must name the key at fault.
            if (expected < 0) {
                test::expect_error<ValueError>([&] { (void)ClassifierModelIndex(source); },
                                               std::string("Invalid classifier threshold: ") + key);
            } else {
                EXPECT_EQ(read(ClassifierModelIndex(source)), expected) << key;
            }
        }
    }
}

TEST(ClassifierModel, BitstringNumbers) {
    EXPECT_EQ(bitstring_number("").width(), 0U);
    // Position 0 is the leftmost character, so "0100001" has bits 1 and 6. The leading zero counts
    // towards the width of 7.
    const BitMask number = bitstring_number("0100001");
    EXPECT_EQ(number.width(), 7U);
    EXPECT_EQ(number.set_bits(), (std::vector<std::size_t>{1, 6}));
    test::expect_error<ValueError>([] { (void)bitstring_number("01a"); }, "Invalid server mask bitstring");
    // This function does not trim. Blanks around a mask are accepted when the index normalises it,
    // but not here.
    test::expect_error<ValueError>([] { (void)bitstring_number(" 01"); }, "Invalid server mask bitstring");
    test::expect_error<ValueError>([] { (void)bitstring_number(std::string(MAX_MASK_BITS + 1, '1')); },
                                   "Mask is wider than 131072 bits");
}

}  // namespace
}  // namespace lorvane::cards
