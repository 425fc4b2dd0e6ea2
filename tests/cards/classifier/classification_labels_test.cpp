/*
 * Checks how archetype ids become names on screen and how local results and server receipts become
 * changes to a match record. Each test builds a projector over a small name registry, calls one of
 * its projections and compares the compact JSON text, so the order of keys counts as much as their
 * values. The delta tests pass in the current record as plain data and look at the returned
 * changes. Projectors over null or an empty map show what happens when no names are known, and bad
 * input is checked by error type and message.
 */
#include "cards/classifier/classification_labels.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "cards/classifier/classifier_test_support.h"
#include "support/expect_error.h"

namespace lorvane::cards {
namespace {

using test_support::compact;

// Names keyed by text, as a registry read back from JSON has them.
const Value REGISTRY = parse_json(R"({
    "archetype_names": {"12": "Any Twelve", "13": "Thirteen", "14": "Fourteen"},
    "archetype_names_by_class": {"MAGE": {"12": "Mage Twelve", "7": "Mage Seven", "14": ""}}
})");

// A label is looked up in the names of the given class first and then in the names over all
// classes. With class MAGE, id 12 stops at "Mage Twelve"; id 13 has no MAGE entry and goes on to
// "Thirteen"; id 99 is in neither table and gives nothing.
TEST(ClassificationLabelProjector, Labels) {
    const ClassificationLabelProjector labels(REGISTRY);
    struct Case {
        Value class_value, id;
        // No value means that no name was found. An id that cannot be read as a number ends the
        // same way here, without an error.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {Value("MAGE"), Value(12), "Mage Twelve"},
        {Value(" mage"), Value("12"), "Mage Twelve"},  // class key rule, id read as an integer
        {Value("MAGE"), Value(12.0), "Mage Twelve"},
        {Value("ROGUE"), Value(12), "Any Twelve"},  // no class entry: the names over all classes
        {Value("MAGE"), Value(13), "Thirteen"},
        {Value("MAGE"), Value(14), "Fourteen"},  // an empty class name falls back too
        {Value(), Value(12), "Any Twelve"},
        {Value("MAGE"), Value(99), std::nullopt},
        {Value("MAGE"), Value("twelve"), std::nullopt},
        {Value("MAGE"), Value(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(labels.label(c.class_value, c.id), c.expected) << compact(c.id);

    // A null registry is accepted: lookups find nothing, and both name tables read as empty maps
    // instead of null.
    const ClassificationLabelProjector none{Value()};
    EXPECT_EQ(none.label(Value("MAGE"), Value(12)), std::nullopt);
    EXPECT_EQ(compact(none.archetype_names()), "{}");
    EXPECT_EQ(compact(none.archetype_names_by_class()), "{}");
}

// The two sides are chosen independently: a local result comes first, then the record's
// server_display entry, then null. Real entries are given a name from the registry, while
// provisional ones keep the name they carry.
TEST(ClassificationLabelProjector, Display) {
    const ClassificationLabelProjector labels(REGISTRY);
    // This registry is a map without name tables, so a real id has no label and its number is
    // used, as in "Archetype #12".
    const ClassificationLabelProjector unnamed{Value::map({})};
    // There is no name key here, so the projected name is added at the end, after common_bits.
    const Value real = parse_json(R"({"kind":"real","id":12,"common_bits":30})");
    const Value seeded = parse_json(R"({"kind":"provisional","id":"MAGE:3","name":"Seedy","mismatches":1})");
    // The own entry has a text id and an outdated name. The id stays the text "13" in the output,
    // and "Old" is replaced by "Thirteen" at the same position, because the MAGE table has no 13.
    const Value record = parse_json(R"({"own_class":"MAGE","opponent_class":"ROGUE","server_display":{
        "own":{"kind":"real","id":"13","name":"Old"},
        "opponent":{"kind":"provisional","id":"ROGUE:4","name":"Server Seed"}}})");
    // Without server_display there is nothing to fall back on, so a side that has no local result
    // comes out as null.
    const Value bare = parse_json(R"({"own_class":"MAGE","opponent_class":"ROGUE"})");

    struct Case {
        const char* what;
        const ClassificationLabelProjector* labels;
        const Value* record;
        // An absent value means that there is no local result for that side, which lets the server
        // entry through.
        std::optional<Value> own, opponent;
        const char* expected;
    };
    const Case cases[] = {
        {"a real result takes the class's label, last", &labels, &bare, real, seeded,
         R"({"own":{"kind":"real","id":12,"common_bits":30,"name":"Mage Twelve"},)"
         R"("opponent":{"kind":"provisional","id":"MAGE:3","name":"Seedy","mismatches":1}})"},
        {"no label names the number", &unnamed, &bare, real, std::nullopt,
         R"({"own":{"kind":"real","id":12,"common_bits":30,"name":"Archetype #12"},"opponent":null})"},
        {"server entries fill missing sides; a real one is renamed in place", &labels, &record, std::nullopt,
         std::nullopt,
         R"({"own":{"kind":"real","id":"13","name":"Thirteen"},)"
         R"("opponent":{"kind":"provisional","id":"ROGUE:4","name":"Server Seed"}})"},
        {"local results before server entries", &labels, &record, real, std::nullopt,
         R"({"own":{"kind":"real","id":12,"common_bits":30,"name":"Mage Twelve"},)"
         R"("opponent":{"kind":"provisional","id":"ROGUE:4","name":"Server Seed"}})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compact(c.labels->display(*c.record, c.own, c.opponent)), c.expected) << c.what;

    // Unlike a plain label lookup, projecting a real result with an unreadable id fails, and it
    // does not fall back to a name such as "Archetype #twelve".
    test::expect_error<ValueError>(
        [&] { (void)labels.display(bare, parse_json(R"({"kind":"real","id":"twelve"})"), std::nullopt); },
        "Invalid archetype id");
}

// The local delta holds just the fields whose new value differs from the current record, so
// applying the same result twice changes nothing the second time.
TEST(ClassificationLabelProjector, LocalDelta) {
    const ClassificationLabelProjector labels(REGISTRY);
    const Value result = parse_json(R"({
        "own":{"kind":"real","id":12,"common_bits":30,"name":"Mage Twelve"},
        "opponent":{"kind":"provisional","id":"MAGE:3","name":"Seedy","mismatches":1}})");
    // This record already holds what the result would write: deck and opponent repeat the names of
    // the two sides, and the classification carries the version and stamp.
    const Value current = parse_json(R"({"deck":"Mage Twelve","opponent":"Seedy","incomplete":false,
        "server_classified":false,"local_classification":{
        "own":{"kind":"real","id":12,"common_bits":30,"name":"Mage Twelve"},
        "opponent":{"kind":"provisional","id":"MAGE:3","name":"Seedy","mismatches":1},
        "classifier_version":"v1","cache_stamp":"stamp"}})");
    EXPECT_EQ(compact(labels.local_delta(current, result, Value("v1"), "stamp")), "{}");

    // The classification is compared and written as one unit. A change from "v1" to "v2" brings
    // both sides and the stamp along, while the equal deck, opponent and incomplete fields stay
    // out.
    EXPECT_EQ(compact(labels.local_delta(current, result, Value("v2"), "stamp")),
              R"({"local_classification":{"own":{"kind":"real","id":12,"common_bits":30,"name":"Mage Twelve"},)"
              R"("opponent":{"kind":"provisional","id":"MAGE:3","name":"Seedy","mismatches":1},)"
              R"("classifier_version":"v2","cache_stamp":"stamp"}})");

    // Nothing found: both labels "Unknown", incomplete; server fields untouched.
    const Value nothing = parse_json(R"({"own":null,"opponent":null})");
    // The null version is written as null and not dropped. The incomplete flag appears because it
    // goes from false to true.
    EXPECT_EQ(compact(labels.local_delta(current, nothing, Value(), "s2")),
              R"({"deck":"Unknown","opponent":"Unknown","local_classification":{"own":null,"opponent":null,)"
              R"("classifier_version":null,"cache_stamp":"s2"},"incomplete":true})");
    // A missing field differs from any value but null.
    EXPECT_EQ(compact(labels.local_delta(Value::map({}), result, Value("v1"), "stamp")),
              compact(Value::map({{"deck", Value("Mage Twelve")},
                                  {"opponent", Value("Seedy")},
                                  {"local_classification", current["local_classification"]},
                                  {"incomplete", Value(false)}})));
}

// A receipt delta is not reduced to differences: mask_bits is written as 200 although the record
// already has it. A resolved receipt settles both sides and clears server_display, while a pending
// one changes the sides it has something to say about and leaves the incomplete flag out.
TEST(ClassificationLabelProjector, ReceiptDelta) {
    const ClassificationLabelProjector labels(REGISTRY);
    // The classes come from the record, not the receipt. MAGE has its own name for 7, and ROGUE
    // has no table, so opponent 13 is called "Thirteen". The earlier opponent entry shows when a
    // pending receipt keeps, replaces or removes it.
    const Value record = parse_json(R"({"id":"r1","deck":"Old Deck","opponent":"Old Opponent","own_class":"MAGE",
        "opponent_class":"ROGUE","mask_bits":200,"server_patch_id":"34.0","card_universe_version":5,
        "server_display":{"opponent":{"kind":"provisional","id":2,"name":"Earlier"}}})");

    struct Case {
        const char* what;
        const char* receipt;
        const char* expected;
    };
    // In the resolved case the opponent id arrives as the text "13" and is stored as the number
    // 13. A universe version that is absent or null falls back to the record's 5. In the pending
    // cases a seed given as null removes the earlier opponent entry, but a seed key that is absent
    // keeps it. An own id of 7 sets own_archetype_id but not archetype_id, and an id of 0 counts
    // as no id, so the seed supplies the deck name.
    const Case cases[] = {
        {"resolved", R"({"resolved":true,"patch_id":"35.2","card_universe_version":6,
            "player_archetype_id":7,"opponent_archetype_id":"13"})",
         R"({"server_patch_id":"35.2","card_universe_version":6,"mask_bits":200,"deck":"Mage Seven",)"
         R"("opponent":"Thirteen","own_archetype_id":7,"archetype_id":7,"opponent_archetype_id":13,)"
         R"("classification_status":"resolved","server_classified":true,"server_display":{},"incomplete":false})"},
        {"resolved without a name", R"({"resolved":true,"patch_id":"35.2","player_archetype_id":70,
            "opponent_archetype_id":71})",
         R"({"server_patch_id":"35.2","card_universe_version":5,"mask_bits":200,"deck":"Archetype #70",)"
         R"("opponent":"Archetype #71","own_archetype_id":70,"archetype_id":70,"opponent_archetype_id":71,)"
         R"("classification_status":"resolved","server_classified":true,"server_display":{},"incomplete":false})"},
        {"pending: a real own side and an opponent seed", R"({"resolved":false,"patch_id":"35.2",
            "card_universe_version":6,"player_archetype_id":7,"opponent_archetype_id":null,
            "player_provisional_seed":null,"opponent_provisional_seed":{"id":3,"name":"Seedling"}})",
         R"({"server_patch_id":"35.2","card_universe_version":6,"mask_bits":200,"own_archetype_id":7,)"
         R"("deck":"Mage Seven","opponent":"Seedling","classification_status":"server-pending",)"
         R"("server_classified":false,"server_display":{"opponent":{"kind":"provisional","id":3,"name":"Seedling"},)"
         R"("own":{"kind":"real","id":7,"name":"Mage Seven"}}})"},
        {"pending: a null seed removes the earlier entry", R"({"resolved":false,"patch_id":"",
            "card_universe_version":null,"player_archetype_id":null,"opponent_archetype_id":null,
            "opponent_provisional_seed":null})",
         R"({"server_patch_id":"34.0","card_universe_version":5,"mask_bits":200,)"
         R"("classification_status":"server-pending","server_classified":false,"server_display":{}})"},
        {"pending: an id of 0 falls to the seed", R"({"resolved":false,"player_archetype_id":0,
            "player_provisional_seed":{"id":"MAGE:8","name":"Own Seed"}})",
         R"({"server_patch_id":"34.0","card_universe_version":5,"mask_bits":200,"deck":"Own Seed",)"
         R"("classification_status":"server-pending","server_classified":false,"server_display":{)"
         R"("opponent":{"kind":"provisional","id":2,"name":"Earlier"},)"
         R"("own":{"kind":"provisional","id":"MAGE:8","name":"Own Seed"}}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact(labels.receipt_delta(record, parse_json(c.receipt))), c.expected) << c.what;
    }

    // A mask_bits of 0 is a present value and passes. With no universe version in either the
    // receipt or the record, the field is written as null.
    const Value no_patch = parse_json(R"({"mask_bits":0})");
    EXPECT_EQ(compact(labels.receipt_delta(no_patch, parse_json(R"({"resolved":false})"))),
              R"({"server_patch_id":"","card_universe_version":null,"mask_bits":0,)"
              R"("classification_status":"server-pending","server_classified":false,"server_display":{}})");

    // A resolved receipt needs both ids, and 0 counts as missing. The first receipt has 0 for the
    // opponent and the second has no player id.
    for (const char* receipt : {R"({"resolved":true,"player_archetype_id":7,"opponent_archetype_id":0})",
                                R"({"resolved":true,"opponent_archetype_id":7})"}) {
        test::expect_error<ValueError>([&] { (void)labels.receipt_delta(record, parse_json(receipt)); },
                                       "Resolved match receipt is missing archetype IDs");
    }
    // An id that is present but unreadable is an error in a pending receipt too; it is not treated
    // like 0 or null.
    test::expect_error<ValueError>(
        [&] { (void)labels.receipt_delta(record, parse_json(R"({"resolved":false,"player_archetype_id":"x"})")); },
        "Invalid archetype id");
    // The width is read from the record, so a record without mask_bits fails even when the receipt
    // is pending and names no side.
    test::expect_error<MissingKeyError>(
        [&] { (void)labels.receipt_delta(parse_json(R"({"id":"r1"})"), parse_json(R"({"resolved":false})")); },
        "Match record has no mask_bits");
}

}  // namespace
}  // namespace lorvane::cards
