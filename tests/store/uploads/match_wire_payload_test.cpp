// The /match body of a stored record: its exact JSON, and the field rules and
// refusals of one change at a time.
#include "store/uploads/match_wire_payload.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "support/expect_error.h"

namespace lorvane::store {
namespace {

// A complete record and a matching registry form the baseline: one test compares the body built
// from them character by character, and a table then alters the baseline per case and expects
// either a refusal with a given message or particular fields in the body. The time is passed in as
// an argument, so the result does not depend on the real clock. The record and registry must agree
// on 60 bits and universe 7, or the baseline itself would be refused.
constexpr const char* HASH = "d800aad01efe88a81bcd9485cc2fa6ab442bd7fa847710dc28f7ffa52064e209";
// The fraction .25 is exact in binary, so the value can be compared after a round trip through
// JSON.
constexpr double MATCH_WIRE_PAYLOAD_NOW = 1770000000.25;

Value match_wire_payload_registry() {
    return Value::map({{"validated", true},
                       {"universe_id", 7},
                       {"mask_bits", 60},
                       {"collection_hash", HASH},
                       {"direct_classifier_version", 4}});
}

// Returned as a mutable value so that each case can edit a copy of its own. It holds no
// collection_hash, so the baseline body takes the hash from the registry.
MutableValue match_wire_payload_record() {
    return thaw(parse_json(R"({"id":"match-1","region":"EU","own_class":"MAGE","opponent_class":"WARRIOR",
        "result":"WON","rank":"Legend","legend_rank":250,"played_at_utc":"2026-02-01T10:00:00+00:00",
        "mask_bits":60,"card_universe_version":7,"own_mask":"ffffff3f00000000",
        "opponent_mask":"0000004000030000",
        "fealt_participation":{"sharing":true,"changed_at":1769940000.5,"consent_version":"fealt-network-v1"}})"));
}

TEST(MatchWirePayload, BodyOfAFullRecord) {
    const Value body = build_match_wire_payload(freeze(match_wire_payload_record()), match_wire_payload_registry(), MATCH_WIRE_PAYLOAD_NOW);
    // Comparing text fixes the key order too. Masks change from hex to base64 of the same bytes:
    // ff ff ff 3f 00 00 00 00 becomes ////PwAAAAA=. The result WON is sent as win, and the rank
    // Legend as LEGEND.
    EXPECT_EQ(write_json(body, JsonFormat::compact_ascii()),
              std::string(R"({"region":"EU","schema_version":1,"client_match_id":"match-1","universe_id":7,)") +
                  R"("collection_hash":")" + HASH +
                  R"(","mask_bits":60,"player_class":"MAGE","player_deck_mask":"////PwAAAAA=","result":"win",)"
                  R"("source":"lorvane-client","fealt_participation":{"sharing":true,"changed_at":1769940000.5,)"
                  R"("consent_version":"fealt-network-v1"},"catalog_version":4,)"
                  R"("played_at":"2026-02-01T10:00:00+00:00","opponent_class":"WARRIOR",)"
                  R"("opponent_observed_mask":"AAAAQAADAAA=","rank_league":"LEGEND","legend_rank":250})");
}

// Exactly one of error and check is used per case. A refused case leaves check empty, and calling
// an empty std::function would throw.
struct Change {
    const char* name;
    std::function<void(MutableValue& match_wire_payload_record, MutableValue& match_wire_payload_registry)> apply;
    const char* error;  // the refusal, or nullptr when a body is built
    std::function<void(const Value& body)> check;
};

void drop(MutableValue& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) map.erase(key);
}

TEST(MatchWirePayload, OneChangeAtATime) {
    // The tied case also removes the registry, yet the complaint is about the result, so the
    // result is checked first. The case without a universe id has to drop it from both the record
    // and the registry. An upper-case hash is lowered and accepted, while one with 63 digits is
    // refused. The class " unknown " is still recognised despite its spaces and lower case. In the
    // last case the first byte is 02, binary 10: the upper bit of a pair is set without the lower,
    // which claims a second copy with no first.
    const std::vector<Change> changes = {
        {"tied without registry", [](auto& r, auto& g) { r["result"] = "TIED"; g = MutableValue(); },
         "Only WON/LOST matches can be uploaded to /match", {}},
        {"not validated", [](auto&, auto& g) { g["validated"] = false; },
         "Validate the current card universe before uploading a match", {}},
        {"other width", [](auto& r, auto&) { r["mask_bits"] = 62; },
         "Match mask width does not match the current card universe", {}},
        {"no universe id", [](auto& r, auto& g) { drop(r, {"card_universe_version"}); drop(g, {"universe_id"}); },
         "Queued match has no valid card universe id", {}},
        {"63-digit hash", [](auto& r, auto&) { r["collection_hash"] = std::string(HASH).substr(1); },
         "Queued match has no valid collection hash", {}},
        {"upper-case hash", [](auto& r, auto&) { r["collection_hash"] = ascii_upper(HASH); }, nullptr,
         [](const Value& b) { EXPECT_EQ(b["collection_hash"], Value(HASH)); }},
        {"unknown player class", [](auto& r, auto&) { r["own_class"] = " unknown "; },
         "Queued match has no player class", {}},
        {"unknown opponent", [](auto& r, auto&) { r["opponent_class"] = "UNKNOWN"; }, nullptr,
         [](const Value& b) {
             // The opponent's class and mask are sent together or not at all: an unknown class
             // also drops a usable mask, and an empty mask in the next case also drops a known
             // class.
             EXPECT_FALSE(b.contains("opponent_class"));
             EXPECT_FALSE(b.contains("opponent_observed_mask"));
         }},
        {"no opponent mask", [](auto& r, auto&) { r["opponent_mask"] = ""; }, nullptr,
         [](const Value& b) {
             EXPECT_FALSE(b.contains("opponent_class"));
             EXPECT_FALSE(b.contains("opponent_observed_mask"));
         }},
        {"legend without position", [](auto& r, auto&) { drop(r, {"legend_rank"}); }, nullptr,
         [](const Value& b) {
             // A missing or zero position drops only legend_rank; the league is still sent.
             EXPECT_EQ(b["rank_league"], Value("LEGEND"));
             EXPECT_FALSE(b.contains("legend_rank"));
         }},
        {"legend position 0", [](auto& r, auto&) { r["legend_rank"] = 0; }, nullptr,
         [](const Value& b) { EXPECT_FALSE(b.contains("legend_rank")); }},
        {"gold 11", [](auto& r, auto&) { r["rank"] = "Gold"; r["rank_level"] = 11; }, nullptr,
         [](const Value& b) {
             // Level 11 is left out while 4 is kept, and a boolean true is not taken for level 1.
             // The record still holds legend_rank 250, which must not be sent for a league other
             // than Legend.
             EXPECT_EQ(b["rank_league"], Value("GOLD"));
             EXPECT_FALSE(b.contains("rank_level"));
             EXPECT_FALSE(b.contains("legend_rank"));
         }},
        {"gold true", [](auto& r, auto&) { r["rank"] = "Gold"; r["rank_level"] = true; }, nullptr,
         [](const Value& b) { EXPECT_FALSE(b.contains("rank_level")); }},
        {"gold 4", [](auto& r, auto&) { r["rank"] = "Gold"; r["rank_level"] = 4; }, nullptr,
         [](const Value& b) { EXPECT_EQ(b["rank_level"], Value(4)); }},
        {"unknown rank", [](auto& r, auto&) { r["rank"] = "Unknown"; }, nullptr,
         [](const Value& b) {
             // Without a recognised league, no rank field is sent at all, not even the legend
             // position the record still has.
             EXPECT_FALSE(b.contains("rank_league"));
             EXPECT_FALSE(b.contains("rank_level"));
             EXPECT_FALSE(b.contains("legend_rank"));
         }},
        {"no versions", [](auto&, auto& g) { drop(g, {"direct_classifier_version"}); }, nullptr,
         [](const Value& b) { EXPECT_FALSE(b.contains("catalog_version")); }},
        {"invalid stamp", [](auto& r, auto&) { r["fealt_participation"]["sharing"] = "yes"; }, nullptr,
         [](const Value& b) {
             // The string "yes" is not a boolean, so the whole stamp is replaced and not just the
             // bad field: changed_at becomes the time passed in, 1770000000.25, instead of the
             // record's 1769940000.5.
             EXPECT_EQ(b["fealt_participation"], parse_json(R"({"sharing":true,"changed_at":1770000000.25,
                 "consent_version":"fealt-network-v1"})"));
         }},
        {"second copy alone", [](auto& r, auto&) { r["own_mask"] = "0200000000000000"; },
         "Invalid 10 pair: second copy requires first copy", {}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Both values are built anew for every case, so a change cannot carry over into the next
        // one.
        MutableValue r = match_wire_payload_record();
        MutableValue g = thaw(match_wire_payload_registry());
        change.apply(r, g);
        const Value rec = freeze(r);
        const Value reg = freeze(g);
        if (change.error != nullptr) {
            test::expect_error<ValueError>([&] { (void)build_match_wire_payload(rec, reg, MATCH_WIRE_PAYLOAD_NOW); }, change.error);
        } else {
            change.check(build_match_wire_payload(rec, reg, MATCH_WIRE_PAYLOAD_NOW));
        }
    }
}

}  // namespace
}  // namespace lorvane::store
