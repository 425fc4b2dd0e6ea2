/*
 * Checks how a complete deck or a partly seen one is matched to an archetype. The two helpers
 * build an index from a model, classify the deck both as text and as a number, require the same
 * answer and return it as JSON text for the tables. A complete deck looks for the most shared
 * copies and turns to seeds when no leader is close enough. A partly seen deck looks for the
 * fewest mismatches over leaders, members and seeds together. The last tests cover class tags and
 * failures.
 */
#include "cards/classifier/display_classifiers.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "cards/classifier/classifier_test_support.h"
#include "support/expect_error.h"

namespace lorvane::cards {
namespace {

using test_support::bits;
using test_support::leader;
using test_support::model;
using test_support::result_text;
using test_support::seed;

// Returns the result of the text form, or "none". The text form runs first, so in the failure
// tests its error is the one that gets out.
std::string exact(const Value& source, const std::string& deck, const Value& class_value = Value("MAGE")) {
    const ClassifierModelIndex index(source);
    const auto by_text = ExactDeckDisplayClassifier::classify(index, deck, class_value);
    // The number form answers alike.
    EXPECT_EQ(result_text(ExactDeckDisplayClassifier::classify(index, bitstring_number(deck), class_value)),
              result_text(by_text));
    return result_text(by_text);
}

// Does for seen cards what the helper above does for complete decks.
std::string observed(const Value& source, const std::string& seen, const Value& class_value = Value("MAGE")) {
    const ClassifierModelIndex index(source);
    const auto by_text = ObservedDeckDisplayClassifier::classify(index, seen, class_value);
    EXPECT_EQ(result_text(ObservedDeckDisplayClassifier::classify(index, bitstring_number(seen), class_value)),
              result_text(by_text));
    return result_text(by_text);
}

// The size matters, not just the overlap: two decks of 20 need 14 shared copies, but once either
// side has 30 the need rises to 20.
const std::string DECK_30 = bits({{0, 30}});
const std::string DECK_20 = bits({{0, 20}});

TEST(ExactDeckDisplayClassifier, Matches) {
    // The masks below have 30 copies apiece: the shared ones lie under bit 30 and the rest from
    // bit 100 up, outside DECK_30. This keeps the threshold at 20 while the overlap varies.
    const Value shares_22_high = leader(Value(12), bits({{0, 22}, {100, 108}}));
    const Value shares_22_low = leader(Value(11), bits({{8, 30}, {110, 118}}));
    const Value shares_20 = leader(Value(5), bits({{0, 20}, {100, 110}}));
    const Value shares_19 = leader(Value(6), bits({{0, 19}, {100, 111}}));
    const Value seed_28 = seed("MAGE:9", "Frost", bits({{0, 28}, {120, 122}}));
    const Value seed_24 = seed("MAGE:9", "Frost", bits({{0, 24}, {120, 126}}));
    const Value other_seed_24 = seed("MAGE:10", "Fire", bits({{6, 30}, {130, 136}}));

    struct Case {
        const char* what;
        Value source;
        std::string deck;
        const char* expected;
    };
    // A leader sharing 20 reaches the threshold and wins over a seed sharing 28, because seeds are
    // considered after leaders have failed; at 19 the seed gets its turn. Equal leaders are
    // settled by the lower id in either order, while equal seeds keep the model's order, so
    // MAGE:10 stands before MAGE:9. A publication target replaces the row's own id: 3 becomes 44,
    // read from text as an integer.
    const Case cases[] = {
        {"equal shares, lower id first", model({shares_22_low, shares_22_high}), DECK_30,
         R"({"kind":"real","id":11,"common_bits":22})"},
        {"equal shares, lower id last", model({shares_22_high, shares_22_low}), DECK_30,
         R"({"kind":"real","id":11,"common_bits":22})"},
        {"a leader at its threshold beats a closer seed", model({shares_20}, {seed_28}), DECK_30,
         R"({"kind":"real","id":5,"common_bits":20})"},
        {"no leader at 20, a seed at 24", model({shares_19}, {seed_24}), DECK_30,
         R"({"kind":"provisional","id":"MAGE:9","name":"Frost","common_bits":24})"},
        {"equal seeds keep the first", model({}, {other_seed_24, seed_24}), DECK_30,
         R"({"kind":"provisional","id":"MAGE:10","name":"Fire","common_bits":24})"},
        {"20 cards against 20 copies sharing 14", model({leader(Value(7), bits({{0, 14}, {100, 106}}))}), DECK_20,
         R"({"kind":"real","id":7,"common_bits":14})"},
        {"20 cards against 20 copies sharing 13", model({leader(Value(7), bits({{0, 13}, {100, 107}}))}), DECK_20,
         "none"},
        {"20 cards against 30 copies sharing 19", model({shares_19}), DECK_20, "none"},
        {"members are never used", model({}, {}, {leader(Value(3), DECK_30)}), DECK_30, "none"},
        {"empty deck", model({leader(Value(3), DECK_30)}), "", "none"},
        {"a publication target names the result",
         model({Value::map({{"archetype_id", Value(3)},
                            {"class_name", Value("MAGE")},
                            {"deck_mask", Value(DECK_30)},
                            {"publication_target", Value::map({{"kind", Value("real")}, {"id", Value("44")}})}})}),
         DECK_30, R"({"kind":"real","id":44,"common_bits":30})"},
    };
    for (const Case& c : cases) EXPECT_EQ(exact(c.source, c.deck), c.expected) << c.what;
}

// A mismatch is a seen copy that the candidate lacks. Copies in the candidate that have not been
// seen yet do not count against it.
TEST(ObservedDeckDisplayClassifier, Matches) {
    // Nine is the smallest count that allows 4 mismatches; the five copies of the next mask allow
    // 3.
    const std::string seen_9 = bits({{0, 9}});
    const std::string seen_5 = bits({{0, 5}});
    // Starts at bit 4, so it lacks the seen bits 0 to 3. The next leader starts one later and
    // lacks five.
    const Value lacks_4 = leader(Value(20), bits({{4, 34}}));
    const Value lacks_5 = leader(Value(21), bits({{5, 35}}));

    struct Case {
        const char* what;
        Value source;
        std::string seen;
        const char* expected;
    };
    // With 20 copies seen the limit is 6, so both leaders qualify and 4 mismatches beat 5. Being
    // real decides just between equal counts: 1 against 1 goes to the leader, but a seed with 0
    // wins. Equal seeds are ordered by cold_id or, without one, by the last part of the seed id: 4
    // comes before 9, and a cold_id of "3" before 4. Numbers precede texts, and z (U+007A)
    // precedes the accented e (U+00E9). A cold target is reported as provisional, with class and
    // id joined as MAGE:4.
    const Case cases[] = {
        {"2 seen copies are too few", model({leader(Value(1), bits({{0, 30}}))}), bits({{0, 2}}), "none"},
        {"9 seen copies allow 4 mismatches", model({lacks_4}), seen_9, R"({"kind":"real","id":20,"mismatches":4})"},
        {"but not 5", model({lacks_5}), seen_9, "none"},
        {"fewest mismatches win", model({lacks_5, lacks_4}), bits({{0, 20}}),
         R"({"kind":"real","id":20,"mismatches":4})"},
        {"real before provisional",
         model({leader(Value(30), bits({{1, 31}}))}, {seed("MAGE:2", "Seed", bits({{1, 31}}))}), seen_5,
         R"({"kind":"real","id":30,"mismatches":1})"},
        {"a closer seed beats a real one",
         model({leader(Value(30), bits({{1, 31}}))}, {seed("MAGE:2", "Seed", bits({{0, 30}}))}), seen_5,
         R"({"kind":"provisional","id":"MAGE:2","name":"Seed","mismatches":0})"},
        {"two real ones: the lower id",
         model({leader(Value(9), bits({{1, 31}})), leader(Value(3), bits({{2, 32}, {0, 1}}))}), seen_5,
         R"({"kind":"real","id":3,"mismatches":1})"},
        {"members count", model({}, {}, {leader(Value(8), bits({{0, 30}}))}), seen_5,
         R"({"kind":"real","id":8,"mismatches":0})"},
        {"a seed without cold_id: the part after its last colon",
         model({},
               {seed("MAGE:9", "Nine", bits({{0, 30}}), "MAGE", Value(9)), seed("MAGE:x:4", "Four", bits({{0, 30}}))}),
         seen_5, R"({"kind":"provisional","id":"MAGE:x:4","name":"Four","mismatches":0})"},
        {"cold_id before the seed id",
         model({}, {seed("MAGE:x:4", "Four", bits({{0, 30}})),
                    seed("MAGE:9", "Nine", bits({{0, 30}}), "MAGE", Value("3"))}),
         seen_5, R"({"kind":"provisional","id":"MAGE:9","name":"Nine","mismatches":0})"},
        {"integer identities before texts",
         model({}, {seed("MAGE:abc", "Text", bits({{0, 30}})), seed("MAGE:50", "Fifty", bits({{0, 30}}))}), seen_5,
         R"({"kind":"provisional","id":"MAGE:50","name":"Fifty","mismatches":0})"},
        {"texts by code points",
         model({}, {seed("MAGE:\u00e9", "Acute", bits({{0, 30}})), seed("MAGE:z", "Zed", bits({{0, 30}}))}), seen_5,
         R"({"kind":"provisional","id":"MAGE:z","name":"Zed","mismatches":0})"},
        {"a cold publication target",
         model({}, {Value::map({{"seed_id", Value("MAGE:9")},
                                {"class_name", Value("MAGE")},
                                {"deck_mask", Value(bits({{0, 30}}))},
                                {"publication_target", Value::map({{"kind", Value("cold")},
                                                                   {"id", Value(4)},
                                                                   {"class_name", Value("MAGE")},
                                                                   {"name", Value("Frost")}})}})}),
         seen_5, R"({"kind":"provisional","id":"MAGE:4","name":"Frost","mismatches":0})"},
    };
    for (const Case& c : cases) EXPECT_EQ(observed(c.source, c.seen), c.expected) << c.what;
}

TEST(DisplayClassifiers, Classes) {
    const Value untagged = model({leader(Value(1), DECK_30, "")});
    const Value tagged = model({leader(Value(1), DECK_30, "MAGE")});
    const std::string seen = bits({{0, 5}});
    // Without class tags in the model the asked class has no effect, so the three names get the
    // same answer.
    for (const char* class_name : {"MAGE", "ROGUE", ""}) {
        EXPECT_EQ(exact(untagged, DECK_30, Value(class_name)), R"({"kind":"real","id":1,"common_bits":30})");
        EXPECT_EQ(observed(untagged, seen, Value(class_name)), R"({"kind":"real","id":1,"mismatches":0})");
    }
    // The same leader with a MAGE tag is no longer offered to another class, although its mask
    // fits perfectly.
    EXPECT_EQ(exact(tagged, DECK_30, Value("ROGUE")), "none");
    EXPECT_EQ(observed(tagged, seen, Value("ROGUE")), "none");
    // The class value goes through the class key rule, so blanks and case do not matter.
    EXPECT_EQ(exact(tagged, DECK_30, Value(" mage")), R"({"kind":"real","id":1,"common_bits":30})");
}

TEST(DisplayClassifiers, Failures) {
    const ClassifierModelIndex index(model({}));
    // The model has no rows, so this shows that the deck text is checked even when there is
    // nothing to compare it with.
    test::expect_error<ValueError>([&] { (void)ExactDeckDisplayClassifier::classify(index, "0120", Value("MAGE")); },
                                   "Invalid server mask bitstring");

    // A seed id made of blanks counts as missing. The seed matches in both classifiers, and they
    // fail instead of returning a result without an identity.
    for (const char* blank_id : {"", "  "}) {
        const Value source = model({}, {seed(blank_id, "Nameless", DECK_30)});
        test::expect_error<ValueError>([&] { (void)exact(source, DECK_30); }, "Missing provisional seed identity");
        test::expect_error<ValueError>(
            [&] {
                (void)observed(source, bits({{0, 5}}));
            },
            "Missing provisional seed identity");
    }

    // Ids are read when the match needs them: a tie, or the winner's result.
    const Value unreadable_tie = model({leader(Value(1), DECK_30), leader(Value("one"), DECK_30)});
    // Both leaders share 30 copies, so the tie needs their ids compared, and "one" cannot be read
    // as a number.
    test::expect_error<ValueError>([&] { (void)exact(unreadable_tie, DECK_30); }, "Invalid archetype id");
    // Here the unreadable leader shares 25 against 30. There is no tie and it does not win, so its
    // id does no harm.
    EXPECT_EQ(exact(model({leader(Value(1), DECK_30), leader(Value("one"), bits({{0, 25}}))}), DECK_30),
              R"({"kind":"real","id":1,"common_bits":30})");
    // A single candidate needs no comparison, but its id goes into the result and is read at that
    // point.
    test::expect_error<ValueError>(
        [&] {
            (void)observed(model({leader(Value("one"), DECK_30)}), bits({{0, 5}}));
        },
        "Invalid archetype id");
    // The target's id takes the place of the row's. When it is unreadable the match fails, and the
    // valid archetype_id 3 is not used instead.
    const Value bad_target =
        model({Value::map({{"archetype_id", Value(3)},
                           {"deck_mask", Value(DECK_30)},
                           {"publication_target", Value::map({{"kind", Value("real")}, {"id", Value("x")}})}})});
    test::expect_error<ValueError>([&] { (void)exact(bad_target, DECK_30); }, "Invalid archetype id");
}

}  // namespace
}  // namespace lorvane::cards
