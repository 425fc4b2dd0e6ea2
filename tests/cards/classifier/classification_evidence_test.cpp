/*
 * Checks which games may be used as evidence. A game gets two separate answers: what kind of
 * matchup it supports, if any, and whether the result of the own deck counts. Each case makes a
 * small edit to a captured or an imported base record and states both answers, so it shows what
 * that one change costs. The combined inspection must agree with the two single questions and must
 * also cope with records of the wrong shape.
 */
#include "cards/classifier/classification_evidence.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"
#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

// A captured game, classified here on both sides with real results.
const Value CAPTURED = parse_json(R"({"source":"mask-v2","deck":"Frost Mage","opponent":"Rogue Rush",
    "own_class":"MAGE","opponent_class":"ROGUE","result":"WON","own_mask":"0300","incomplete":false,
    "capture_error":"","deleted":false,"duplicate_of":"","server_classified":false,"own_archetype_id":null,
    "local_classification":{"own":{"kind":"real","id":1,"common_bits":30,"name":"Frost Mage"},
        "opponent":{"kind":"real","id":2,"mismatches":0,"name":"Rogue Rush"},
        "classifier_version":"v","cache_stamp":"s"},
    "server_display":{},"game_type":"GT_RANKED","capture_data":{},"import_data":{}})");

// An imported game with labels on both sides.
const Value IMPORTED = parse_json(R"({"source":"hdt","deck":"Frost Mage","opponent":"Rogue Rush",
    "own_class":"MAGE","result":"LOST","own_mask":"0300","incomplete":false,"own_archetype_id":5,
    "local_classification":{},"server_display":{}})");

// The two answers are independent. A tie, a missing own mask or a friendly game removes the own
// result but leaves the matchup, while an unknown opponent removes the matchup and leaves the own
// result.
TEST(ClassificationEvidencePolicy, Eligibility) {
    using Edit = std::function<void(MutableValue&)>;
    // The base is a pointer to one of the two constant records. Edits produce a new value, so no
    // case can influence a later one.
    struct Case {
        const char* what;
        const Value* base;
        Edit edit;
        std::optional<std::string> matchup;
        bool own_result;
    };
    // Unedited cases need a real function that does nothing, because calling an empty
    // std::function throws std::bad_function_call.
    const Edit none = [](MutableValue&) {};
    // For a captured game the label must equal the name classified here: changing the deck to
    // "Other Mage" loses the matchup, though the own result stays. Labels are trimmed and case
    // folded by Unicode rules before the comparison with "unknown", so a Kelvin sign, a tab or a
    // wide space does not hide it. "Unknown Rogue" and "Ünknown" remain ordinary names. A null
    // label counts as empty, but the number 5 counts as a label.
    const Case cases[] = {
        {"classified here, both real", &CAPTURED, none, "local", true},
        {"one side provisional", &CAPTURED,
         [](MutableValue& r) { r["local_classification"]["opponent"]["kind"] = "provisional"; }, "provisional", true},
        {"a label other than the local name", &CAPTURED, [](MutableValue& r) { r["deck"] = "Other Mage"; },
         std::nullopt, true},
        {"no local classification", &CAPTURED, [](MutableValue& r) { r["local_classification"] = MutableValue::map(); },
         std::nullopt, false},
        {"server classified", &CAPTURED,
         [](MutableValue& r) {
             // Clearing the local classification alone gives neither answer, as the case before
             // shows, so both answers here are owed to the server flag.
             r["local_classification"] = MutableValue::map();
             r["server_classified"] = true;
         },
         "confirmed", true},
        {"an own archetype id", &CAPTURED,
         [](MutableValue& r) {
             r["local_classification"] = MutableValue::map();
             // An own archetype id identifies only one side: it is enough for the own result but
             // not for a matchup.
             r["own_archetype_id"] = 9;
         },
         std::nullopt, true},
        {"a provisional server entry", &CAPTURED,
         [](MutableValue& r) {
             r["local_classification"] = MutableValue::map();
             // Even a provisional entry from the server supports the own result, but with nothing
             // for the opponent it gives no matchup.
             r["server_display"]["own"] = parse_json(R"({"kind":"provisional","id":"MAGE:3","name":"x"})");
         },
         std::nullopt, true},
        {"friendly, said only by the capture data", &CAPTURED,
         [](MutableValue& r) { r["capture_data"]["game_type"] = "GT_VS_FRIEND"; }, "local", false},
        {"friendly", &CAPTURED, [](MutableValue& r) { r["game_type"] = "GT_VS_FRIEND"; }, "local", false},
        {"friendly import", &IMPORTED,
         [](MutableValue& r) { r["import_data"] = parse_json(R"({"game_type":"GT_VS_FRIEND"})"); }, "recorded", false},
        {"an unknown own label", &CAPTURED, [](MutableValue& r) { r["deck"] = "  UNKNOWN "; }, std::nullopt, false},
        {"an empty opponent label", &CAPTURED, [](MutableValue& r) { r["opponent"] = ""; }, std::nullopt, true},
        {"an opponent that folds to unknown only in full Unicode (Kelvin sign)", &IMPORTED,
         [](MutableValue& r) { r["opponent"] = "UN\u212ANOWN"; }, std::nullopt, true},
        {"an opponent unknown between Unicode spaces", &IMPORTED,
         [](MutableValue& r) { r["opponent"] = "\u00a0Unknown\u3000"; }, std::nullopt, true},
        {"an opponent unknown with a tab", &IMPORTED, [](MutableValue& r) { r["opponent"] = "UNKNOWN\t"; },
         std::nullopt, true},
        {"an opponent named with unknown in it", &IMPORTED, [](MutableValue& r) { r["opponent"] = "Unknown Rogue"; },
         "recorded", true},
        {"an opponent of six letters", &IMPORTED, [](MutableValue& r) { r["opponent"] = "unknow"; }, "recorded",
         true},
        {"a non-ASCII opponent", &IMPORTED, [](MutableValue& r) { r["opponent"] = "Ünknown"; }, "recorded", true},
        {"a numeric opponent", &IMPORTED, [](MutableValue& r) { r["opponent"] = 5; }, "recorded", true},
        {"a null opponent", &IMPORTED, [](MutableValue& r) { r["opponent"] = MutableValue(Value()); }, std::nullopt,
         true},
        {"incomplete, opponent unknown", &CAPTURED,
         [](MutableValue& r) {
             // For a captured game, being incomplete is accepted for the own result when the
             // opponent is unknown. With a known opponent, as in the next case, the same flag
             // refuses the own result and keeps the matchup.
             r["incomplete"] = true;
             r["opponent"] = "Unknown";
         },
         std::nullopt, true},
        {"incomplete, opponent known", &CAPTURED, [](MutableValue& r) { r["incomplete"] = true; }, "local", false},
        {"deleted", &CAPTURED, [](MutableValue& r) { r["deleted"] = true; }, "local", false},
        {"a capture error", &CAPTURED, [](MutableValue& r) { r["capture_error"] = "decode"; }, "local", false},
        {"a duplicate", &CAPTURED, [](MutableValue& r) { r["duplicate_of"] = "other-id"; }, "local", false},
        {"an unknown class", &CAPTURED, [](MutableValue& r) { r["own_class"] = "Unknown"; }, "local", false},
        {"no class", &CAPTURED, [](MutableValue& r) { r["own_class"] = ""; }, "local", false},
        {"a tie", &CAPTURED, [](MutableValue& r) { r["result"] = "TIED"; }, "local", false},
        {"no own mask", &CAPTURED, [](MutableValue& r) { r["own_mask"] = ""; }, "local", false},
        {"imported with labels", &IMPORTED, none, "recorded", true},
        {"imported, incomplete", &IMPORTED, [](MutableValue& r) { r["incomplete"] = true; }, std::nullopt, false},
        // Only "" and "unknown" keep a matchup out; the own result also refuses "unidentified deck".
        {"an unidentified own deck", &IMPORTED, [](MutableValue& r) { r["deck"] = "Unidentified Deck"; }, "recorded",
         false},
        {"another source", &IMPORTED, [](MutableValue& r) { r["source"] = "legacy"; }, "recorded", false},
    };
    // One constant policy serves all cases, so an answer may depend on the record only.
    const ClassificationEvidencePolicy policy;
    for (const Case& c : cases) {
        const Value record = test_support::edited(*c.base, c.edit);
        EXPECT_EQ(policy.matchup(record), c.matchup) << c.what;
        EXPECT_EQ(policy.own_result(record), c.own_result) << c.what;
        // The combined answer is compared with the expected pair as well, so it cannot drift from
        // the two separate methods.
        EXPECT_EQ(policy.inspect(record), (EvidenceEligibility{c.matchup, c.own_result})) << c.what;
    }

    // It never fails, whatever the record holds.
    for (const char* odd : {R"({})", R"(3)", R"(null)", R"({"source":"mask-v2","deck":"A","opponent":"B",
        "local_classification":["own"],"server_display":"x","capture_data":7})"}) {
        // The last input has a valid source and both labels, but a list, a string and a number
        // where objects belong. Such fields must be read as absent, which leaves the empty result.
        EXPECT_EQ(policy.inspect(parse_json(odd)), EvidenceEligibility{}) << odd;
    }
}

}  // namespace
}  // namespace lorvane::cards
