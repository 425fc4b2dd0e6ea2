// The check of the server's /match receipt and the record fields it projects.
#include "store/uploads/match_receipt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "support/expect_error.h"

namespace lorvane::store {
namespace {

// A server reply passes through two stages: validate checks the parsed JSON against the expected
// match id and either throws or returns a checked receipt, and project combines that receipt with
// the local record and the registry into a delta of record fields. The first tests cover what
// counts as valid and as resolved, the later ones the names and status in the delta. Projection
// makes checks of its own, so a receipt that passed validation can still be refused there.
Value receipt(const char* json) { return parse_json(json); }

TEST(MatchReceiptValidator, OkAndIdDecideValidity) {
    // ok is judged by truthiness and need not be a boolean, so 1 and a non-empty string pass as
    // well.
    for (const char* ok : {"true", "1", "\"x\""}) {
        SCOPED_TRACE(ok);
        const auto valid = MatchReceiptValidator::validate(
            receipt((std::string(R"({"client_match_id":"m1","ok":)") + ok + "}").c_str()), "m1");
        EXPECT_FALSE(valid.resolved());
        EXPECT_FALSE(valid.duplicate());
    }
    // False, 0, an empty string, list or map, null and a missing ok are all refused. So are a
    // reply that is not a map, even a list wrapping a good receipt, and a receipt for another id.
    const std::vector<std::string> invalid = {
        R"({"client_match_id":"m1","ok":false})", R"({"client_match_id":"m1","ok":0})",
        R"({"client_match_id":"m1","ok":""})",    R"({"client_match_id":"m1","ok":[]})",
        R"({"client_match_id":"m1","ok":{}})",    R"({"client_match_id":"m1","ok":null})",
        R"({"client_match_id":"m1"})",            R"([{"client_match_id":"m1","ok":true}])",
        R"({"client_match_id":"m2","ok":true})",  R"("ok")",
    };
    for (const std::string& text : invalid) {
        SCOPED_TRACE(text);
        test::expect_error<ReceiptValidationError>(
            [&] { (void)MatchReceiptValidator::validate(parse_json(text), "m1"); }, "Invalid match receipt");
    }
}

TEST(MatchReceiptValidator, ResolvedNeedsTheOpponentIdAndIsResolvedWins) {
    struct Row {
        const char* json;
        bool resolved;
    };
    // An opponent id of 0 counts as missing, so such a receipt is valid but unresolved. When both
    // flags are present, is_resolved decides, as in the last row, where it is false and resolved
    // is true.
    const std::vector<Row> rows = {
        {R"({"ok":true,"client_match_id":"m1","is_resolved":true,"opponent_archetype_id":7})", true},
        {R"({"ok":true,"client_match_id":"m1","resolved":true,"opponent_archetype_id":7})", true},
        {R"({"ok":true,"client_match_id":"m1","is_resolved":true,"opponent_archetype_id":0})", false},
        {R"({"ok":true,"client_match_id":"m1","is_resolved":true})", false},
        {R"({"ok":true,"client_match_id":"m1","is_resolved":false,"resolved":true,"opponent_archetype_id":7})",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const auto valid = MatchReceiptValidator::validate(receipt(row.json), "m1");
        EXPECT_EQ(valid.resolved(), row.resolved);
        // The payload carries the computed verdict, not the flag as sent: the last row sends
        // resolved as true and gets false back. The opponent id is passed on unchanged.
        EXPECT_EQ(valid.payload()["resolved"], Value(row.resolved));
        EXPECT_EQ(valid.payload()["opponent_archetype_id"], receipt(row.json)["opponent_archetype_id"]);
    }
}

const Value RECORD = parse_json(
    R"({"id":"m1","own_class":"MAGE","opponent_class":"WARRIOR","mask_bits":60,"card_universe_version":7})");
// Name 3 exists only under the class MAGE and name 7 only in the general table, so labelling both
// sides needs the class lookup as well as the fallback to archetype_names.
const Value REGISTRY = parse_json(
    R"({"archetype_names_by_class":{"MAGE":{"3":"Tempo Mage"}},"archetype_names":{"7":"Control Warrior"}})");

TEST(MatchReceiptProjector, ResolvedReceiptLabelsBothSides) {
    // The duplicate flag must not affect the projection: a repeated post gets the same labels as a
    // first one.
    for (bool duplicate : {false, true}) {
        SCOPED_TRACE(duplicate);
        const auto valid = MatchReceiptValidator::validate(
            freeze(MutableValue::map({{"ok", true},
                                      {"client_match_id", "m1"},
                                      {"duplicate", duplicate},
                                      {"is_resolved", true},
                                      {"player_archetype_id", 3},
                                      {"opponent_archetype_id", 7}})),
            "m1");
        EXPECT_EQ(valid.duplicate(), duplicate);
        const ServerMatchDelta delta = MatchReceiptProjector::project(valid, RECORD, REGISTRY);
        EXPECT_EQ(delta.match_id, "m1");
        EXPECT_FALSE(delta.refresh_pending_display);
        EXPECT_EQ(delta.fields["deck"], Value("Tempo Mage"));
        EXPECT_EQ(delta.fields["opponent"], Value("Control Warrior"));
        EXPECT_EQ(delta.fields["classification_status"], Value("resolved"));
        EXPECT_EQ(delta.fields["server_classified"], Value(true));
    }
}

TEST(MatchReceiptProjector, PendingReceiptAsksForADisplayRefresh) {
    // The receipt claims to be resolved, but opponent id 0 overrules that, so the delta marks the
    // match as server-pending and asks for the display to be refreshed.
    const auto valid = MatchReceiptValidator::validate(
        receipt(R"({"ok":true,"client_match_id":"m1","is_resolved":true,"opponent_archetype_id":0})"), "m1");
    const ServerMatchDelta delta = MatchReceiptProjector::project(valid, RECORD, REGISTRY);
    EXPECT_TRUE(delta.refresh_pending_display);
    EXPECT_EQ(delta.fields["classification_status"], Value("server-pending"));
    EXPECT_EQ(delta.fields["server_classified"], Value(false));
}

TEST(MatchReceiptProjector, Refusals) {
    // Validated against its own id m2, this receipt is valid. Only projection, which compares it
    // with the record's m1, can notice that the two do not belong together.
    const auto other = MatchReceiptValidator::validate(receipt(R"({"ok":true,"client_match_id":"m2"})"), "m2");
    test::expect_error<ValueError>([&] { (void)MatchReceiptProjector::project(other, RECORD, REGISTRY); },
                                   "Receipt does not belong to this local match");
    // Validation asks only for the opponent id, so this receipt counts as resolved. Projection
    // needs both ids to label both sides and therefore refuses it.
    const auto no_player = MatchReceiptValidator::validate(
        receipt(R"({"ok":true,"client_match_id":"m1","is_resolved":true,"opponent_archetype_id":7})"), "m1");
    test::expect_error<ValueError>([&] { (void)MatchReceiptProjector::project(no_player, RECORD, REGISTRY); },
                                   "Resolved match receipt is missing archetype IDs");
}

}  // namespace
}  // namespace lorvane::store
