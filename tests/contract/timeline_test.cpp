/*
 * Checks the rules that tie a match to the patch in force when it was played. Small helpers make
 * variants of one good match, one fixture timeline and one good template, so a table row names
 * just what differs and the error text or patch number expected. The tests build on each other:
 * times, deck rules and card masks first, then lookup of an entry, whole matches and templates,
 * and last the widening of masks and the fingerprint printed by the tool. Checks against now use a
 * fixed value, so results do not depend on the day of the run.
 */
#include "contract/timeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/base64.h"
#include "base/error.h"
#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::contract {
namespace {

constexpr double TIMELINE_NOW = 1717200000;  // 2024-06-01T00:00:00Z

// The text of the error the call raises, or "" when it passes.
std::string timeline_error_of(const std::function<void()>& call) {
    // An Error is turned into text; another exception leaves the helper and fails the test. An
    // expected "" therefore means that no Error was raised.
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// The base with the members of `change` (a JSON object) set and `drop` removed.
Value changed(const Value& base, const std::string& change, const char* drop = nullptr) {
    // The work is done on a thawed copy, so the shared base keeps its value between table rows.
    // Removal comes after setting, so a key named in both ends up absent.
    MutableValue copy = thaw(base);
    const Value members = parse_json(change);
    for (const auto& [key, value] : members.as_map()) copy[key] = value;
    if (drop != nullptr) copy.erase(drop);
    return freeze(std::move(copy));
}

Value fixture_timeline() { return parse_json(test::read_file(test::test_fixture("contract/patch_timeline.json"))); }

// A match that passes as it stands. It was played at 18:15:30 UTC on 1 May, while entry 1 of the
// fixture holds, and its deck mask carries 30 copies.
const Value BASE_MATCH = parse_json(R"({
    "region": "EU", "player_class": "MAGE", "opponent_class": "ROGUE", "result": "win",
    "rank_league": "GOLD", "legend_rank": null, "played_at": "2024-05-01T20:15:30+02:00",
    "universe_id": 7, "mask_bits": 64, "collection_hash": "h7",
    "player_deck_mask": "////PwAAAAA=", "opponent_observed_mask": ""})");

TEST(Timeline, Utc) {
    // Milliseconds are cut, not rounded: .9999 becomes .999, where rounding would carry into
    // second 31. The last row is half a second before year 10000.
    const std::pair<Value, const char*> cases[] = {
        {Value(1714587330.9999), "2024-05-01T18:15:30.999Z"},
        {Value("2024-05-01T18:15:30.001Z"), "2024-05-01T18:15:30.001Z"},
        {Value("2024-05-01T20:15:30+02:00"), "2024-05-01T18:15:30.000Z"},
        {Value(1714587330), "2024-05-01T18:15:30.000Z"},
        {Value(253402300799.5), "9999-12-31T23:59:59.500Z"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(utc(value), text) << write_json(value);
    // Zero is refused although it names a real instant, and so is 253402300800, the first second
    // of year 10000. The value true must not pass as the number 1.
    for (const Value& bad : {Value(true), Value(1e300), Value(0), Value(253402300800.0)}) {
        EXPECT_EQ(timeline_error_of([&] { (void)utc(bad); }), "invalid timestamp") << write_json(bad);
    }
    EXPECT_EQ(timeline_error_of([&] { (void)utc(Value("2024-05-01T18:15:30")); }), TIMESTAMP_NEEDS_OFFSET);
    EXPECT_EQ(timestamp(Value("2024-05-01T18:15:30Z")), 1714587330);
}

TEST(Timeline, DeckSizeRules) {
    // position is the index in the ID list. When a card is listed twice the last index counts:
    // TIME_005 at 0 and 2 gives 2. A special size appears only if its card is listed.
    const std::pair<const char*, const char*> cases[] = {
        {R"(["A","JAIL_430","TIME_005"])",
         R"({"default":30,"special":[{"size":20,"card_id":"JAIL_430","position":1},{"size":40,"card_id":"TIME_005","position":2}]})"},
        {R"(["A","B"])", R"({"default":30,"special":[]})"},
        {R"(["TIME_005","A","TIME_005"])", R"({"default":30,"special":[{"size":40,"card_id":"TIME_005","position":2}]})"},
    };
    for (const auto& [ids, rules] : cases) {
        EXPECT_EQ(write_json(deck_size_rules(parse_json(ids)), JsonFormat::compact()), rules) << ids;
    }
}

TEST(Timeline, MaskPositions) {
    // The result holds the occupied positions and the total number of copies. This mask and the
    // next occupy the same two positions and differ in having 2 or 4 copies.
    EXPECT_EQ(mask_positions(Value("BQAAAAAAAAA="), 60), (MaskPositions{{0, 1}, 2}));
    EXPECT_EQ(mask_positions(Value("DwAAAAAAAAA="), 60), (MaskPositions{{0, 1}, 4}));
    EXPECT_EQ(mask_positions(Value("////PwAAAAA="), 64).copies, 30);
    EXPECT_EQ(mask_positions(Value("AAAAAAAAAEA="), 64), (MaskPositions{{31}, 1}));
    // At an odd width the last bit belongs to no whole pair: it is read as nothing.
    EXPECT_EQ(mask_positions(Value("AAAAAAAAABA="), 61), (MaskPositions{{}, 0}));
    // A second copy without the first in a later byte than the first occupied one.
    EXPECT_EQ(timeline_error_of([&] { (void)mask_positions(Value("AQAAAAAAAAg="), 64); }), "invalid_mask");
    // A second copy without the first, 7 bytes at width 60, bit 60 set, not text.
    for (const Value& bad : {Value("AgAAAAAAAAA="), Value("BQAAAAAAAA=="), Value("AAAAAAAAABA="), Value(5)}) {
        EXPECT_EQ(timeline_error_of([&] { (void)mask_positions(bad, 60); }), "invalid_mask") << write_json(bad);
    }
    // A negative width is refused like a bad mask, while a text whose length is wrong for base64
    // keeps the decoder's own error.
    EXPECT_EQ(timeline_error_of([&] { (void)mask_positions(Value("BQAAAAAAAAA="), -8); }), INVALID_MASK);
    EXPECT_EQ(timeline_error_of([&] { (void)mask_positions(Value("BQAAAAAAAAA"), 60); }), BASE64_INVALID_LENGTH);

    // A wide mask is mostly zero bytes: one or two copies, or a bad pair, at
    // each position around the eight-byte runs the reader passes over.
    const std::int64_t wide = 200;  // 25 bytes, 100 positions
    for (std::int64_t position = 0; position < wide / 2; ++position) {
        SCOPED_TRACE(testing::Message() << "position " << position);
        // Two bits describe a position: 1 is one copy, 3 is two, and 2 is a second copy without
        // the first, which is refused.
        for (const unsigned pair : {1U, 3U, 2U}) {
            std::string bytes(25, '\0');
            // Four pairs share a byte, lowest bits first. Position 5 lands in byte 5 / 4 = 1,
            // shifted by 2 * (5 % 4) = 2, so pair 3 gives 0x0C.
            bytes[static_cast<std::size_t>(position / 4)] = static_cast<char>(pair << (2 * (position % 4)));
            const Value mask(base64_encode(bytes));
            if (pair == 2) {
                EXPECT_EQ(timeline_error_of([&] { (void)mask_positions(mask, wide); }), INVALID_MASK);
            } else {
                EXPECT_EQ(mask_positions(mask, wide), (MaskPositions{{position}, pair == 3 ? 2 : 1}));
            }
        }
    }
    // Wider still, past the 32-byte runs: a pair at each position, with a
    // second pair last so the run after the first is read too.
    const std::int64_t wider = 600;  // 75 bytes, 300 positions
    // The loop ends at 298 because position 299 is taken by the fixed second pair.
    for (std::int64_t position = 0; position < wider / 2 - 1; ++position) {
        SCOPED_TRACE(testing::Message() << "wider position " << position);
        for (const unsigned pair : {1U, 3U, 2U}) {
            std::string bytes(75, '\0');
            bytes[static_cast<std::size_t>(position / 4)] = static_cast<char>(pair << (2 * (position % 4)));
            // 299 / 4 is byte 74 and the shift is 2 * 3 = 6, hence 0x40. The bit is or-ed in
            // because positions 296 to 298 write to the same byte and must not be lost.
            bytes[74] = static_cast<char>(bytes[74] | 0x40);  // position 299, one copy
            const Value mask(base64_encode(bytes));
            if (pair == 2) {
                EXPECT_EQ(timeline_error_of([&] { (void)mask_positions(mask, wider); }), INVALID_MASK);
            } else {
                EXPECT_EQ(mask_positions(mask, wider), (MaskPositions{{position, 299}, (pair == 3 ? 2 : 1) + 1}));
            }
        }
    }
}

TEST(Timeline, ResolveBoundaries) {
    const Value timeline = fixture_timeline();
    // An entry holds from its own first instant: midnight on 10 May is already 2, one millisecond
    // earlier is still 1. Offsets are applied first, so 02:00+02:00 on 20 May is midnight UTC. A
    // match played at exactly now passes.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-04-01T00:00:00Z", "1"},
        {"2024-05-10T00:00:00Z", "2"},
        {"2024-05-09T23:59:59.999Z", "1"},
        {"2024-05-20T02:00:00+02:00", "3"},
        {"2024-06-01T00:00:00Z", "3"},
    };
    for (const auto& [played_at, entry] : cases) {
        EXPECT_EQ(resolve(timeline, Value(played_at), TIMELINE_NOW)["patch_number"], Value(entry)) << played_at;
    }
    EXPECT_EQ(timeline_error_of([&] { (void)resolve(timeline, Value("2024-06-01T00:00:00.001Z"), TIMELINE_NOW); }), FUTURE);
    EXPECT_EQ(timeline_error_of([&] { (void)resolve(timeline, Value("2024-03-31T23:59:59Z"), TIMELINE_NOW); }), BEFORE_BOOTSTRAP);
    // An object in place of the patches list is refused, not read as an empty list.
    EXPECT_EQ(timeline_error_of([&] { (void)resolve(changed(timeline, R"({"patches":{}})"), Value("2024-05-01T00:00:00Z"), TIMELINE_NOW); }),
              PATCHES_NOT_LIST);
}

TEST(Timeline, ValidateMatch) {
    const Value timeline = fixture_timeline();
    struct Case {
        const char* change;
        const char* drop;
        std::string_view result;  // an error text, or the patch number of the entry in force
    };
    // The rows that pass set the limits as much as those that fail. The region must be an exact
    // code, so "eu" fails, while an empty or absent one passes. The player's class is required but
    // the opponent's may be empty. A legend rank may be 0, the text "800" or 800.0, but not true,
    // a fraction or 10000001. played_at must be text, unlike the argument of utc. The opponent
    // mask with position 31 fails on 1 May and passes on 10 May, when entry 2 is in force.
    const Case cases[] = {
        {"{}", nullptr, "1"},
        {R"({"region":"eu"})", nullptr, "invalid_region"},
        {R"({"region":2})", nullptr, INVALID_REGION},
        {R"({"region":""})", nullptr, "1"},
        {"{}", "region", "1"},
        {R"({"player_class":"Death Knight"})", nullptr, "1"},
        {R"({"player_class":"NEUTRAL"})", nullptr, "invalid_class"},
        {"{}", "player_class", INVALID_CLASS},
        {R"({"opponent_class":"Foo"})", nullptr, INVALID_CLASS},
        {R"({"opponent_class":""})", nullptr, "1"},
        {R"({"result":"draw"})", nullptr, "invalid_result"},
        {R"({"rank_league":"Legend","legend_rank":0})", nullptr, "1"},
        {R"({"rank_league":" legend ","legend_rank":"800"})", nullptr, "1"},
        {R"({"rank_league":"Legend","legend_rank":10000001})", nullptr, "invalid_rank"},
        {R"({"rank_league":"Legend","legend_rank":true})", nullptr, INVALID_RANK},
        {R"({"rank_league":"Legend","legend_rank":"abc"})", nullptr, INVALID_RANK},
        {R"({"rank_league":"Legend","legend_rank":800.5})", nullptr, INVALID_RANK},
        {R"({"rank_league":"Legend","legend_rank":1.5})", nullptr, INVALID_RANK},
        {R"({"rank_league":"Legend","legend_rank":800})", nullptr, "1"},
        {R"({"rank_league":"Legend","legend_rank":800.0})", nullptr, "1"},
        {R"({"rank_league":"Copper"})", nullptr, INVALID_RANK},
        {R"({"rank_league":""})", nullptr, "1"},
        {R"({"played_at":1714587330})", nullptr, "invalid_timestamp"},
        {R"({"played_at":"2024-06-02T00:00:00Z"})", nullptr, "future"},
        {R"({"played_at":"2024-03-01T00:00:00Z"})", nullptr, "before_bootstrap"},
        {R"({"played_at":"2024-05-01T20:15:30"})", nullptr, TIMESTAMP_NEEDS_OFFSET},
        {R"({"played_at":"2024-05-10T00:00:00Z"})", nullptr, "2"},
        {R"({"played_at":"2024-05-09T23:59:59.999Z"})", nullptr, "1"},
        {R"({"universe_id":8})", nullptr, "wrong_universe"},
        {R"({"universe_id":"7"})", nullptr, "1"},
        {R"({"universe_id":"seven"})", nullptr, "Invalid whole number: universe_id"},
        {R"({"mask_bits":60})", nullptr, "stale_collection"},
        {R"({"collection_hash":"x"})", nullptr, STALE_COLLECTION},
        {R"({"player_deck_mask":"AgAAAAAAAAA="})", nullptr, "invalid_mask"},
        {R"({"player_deck_mask":"////HwAAAAA="})", nullptr, "invalid_player_deck_size"},
        {R"({"player_deck_mask":"//8HAAAABAA="})", nullptr, "1"},
        {R"({"player_deck_mask":"//8PAAAAAAA="})", nullptr, "player_deck_20_without_azalina"},
        {R"({"player_deck_mask":"//////8AAAA="})", nullptr, "player_deck_40_without_rafaam"},
        {R"({"opponent_observed_mask":"AgAAAAAAAAA="})", nullptr, INVALID_MASK},
        {R"({"opponent_observed_mask":"AAAAAAAAAEA="})", nullptr, "card_unavailable"},
        {R"({"opponent_observed_mask":"AAAAAAAAAEA=","played_at":"2024-05-10T00:00:00Z"})", nullptr, "2"},
        {R"({"opponent_observed_mask":"AAAAAAABAAA="})", nullptr, "invalidated_by_patches"},
        {"{}", "opponent_observed_mask", "1"},
    };
    for (const Case& c : cases) {
        const Value match = changed(BASE_MATCH, c.change, c.drop);
        std::string result;
        // Success and failure end in the same string, so one table can state both. An exception
        // unrelated to ValueError still fails the test.
        try {
            result = validate_match(match, timeline, TIMELINE_NOW)["patch_number"].as_string();
        } catch (const ValueError& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.result) << c.change << (c.drop != nullptr ? c.drop : "");
    }

    // The size rule comes from the timeline: without the special entry a
    // 20-card deck fails even with the card; unreadable entries are skipped.
    const Value twenty = changed(BASE_MATCH, R"({"player_deck_mask":"//8HAAAABAA="})");
    const auto with_rules = [&](const char* special) {
        return changed(timeline, std::string(R"({"deck_size_rules":{"default":30,"special":)") + special + "}}");
    };
    EXPECT_EQ(timeline_error_of([&] { (void)validate_match(twenty, with_rules("[]"), TIMELINE_NOW); }), "player_deck_20_without_azalina");
    // The entry with size "x" is skipped, and the texts "20" and "25" are read as numbers, so the
    // same 20-card deck passes.
    EXPECT_EQ(timeline_error_of([&] {
                  (void)validate_match(twenty, with_rules(R"([{"size":"x","position":25},{"size":"20","position":"25"}])"),
                                       TIMELINE_NOW);
              }),
              "");

    // These four have no default. A missing one raises an error whose whole text is the key name,
    // unlike a missing region, which passes, or a missing player_class, which gives INVALID_CLASS.
    for (const char* field : {"universe_id", "mask_bits", "collection_hash", "player_deck_mask"}) {
        try {
            (void)validate_match(changed(BASE_MATCH, "{}", field), timeline, TIMELINE_NOW);
            ADD_FAILURE() << field;
        } catch (const MissingKeyError& e) {
            EXPECT_STREQ(e.what(), field);
        }
    }
    // The inputs are untouched.
    EXPECT_EQ(timeline, fixture_timeline());
}

// Each argument is JSON text that starts with a comma. bootstrap and patch land at the end of
// their objects, top right after schema_version. They may repeat a key already written: the cases
// count on the later one winning, so a second patch_number "1" replaces the "2".
std::string make_template(const std::string& bootstrap, const std::string& patch, const std::string& top = "") {
    return R"({"schema_version":1)" + top + R"(,"bootstrap":{"patch_number":"1","effective_at":"2024-04-01T00:00:00Z",)" +
           R"("card_ids":["A","B"])" + bootstrap + R"(},"patches":[{"patch_number":"2","patch_type":"balance",)" +
           R"("effective_at":"2024-05-01T00:00:00+02:00","card_ids":["A","B","C"],"changed_card_ids":["C"])" + patch +
           "}]}";
}

TEST(Timeline, ValidateTemplate) {
    const TimeBucketClock clock([] { return TIMELINE_NOW; });
    const Value valid = parse_json(make_template("", ""));
    // A valid template comes back equal to its input, so the default patch types are not written
    // into it.
    EXPECT_EQ(validate_template(valid, clock), valid);
    // Absent types default to bootstrap first and content later; an entry
    // exactly at now passes.
    EXPECT_EQ(timeline_error_of([&] {
                  (void)validate_template(
                      parse_json(make_template("", R"(,"patch_type":null,"effective_at":"2024-06-01T00:00:00Z")")),
                      clock);
              }),
              "");

    // With the bootstrap this makes 101 entries, one over the limit. They are empty objects, so
    // the count has to be checked before their contents, or another error would come first.
    std::string many = R"({"schema_version":1,"bootstrap":{},"patches":[)";
    for (int i = 0; i < 100; ++i) many += i == 0 ? "{}" : ",{}";
    many += "]}";

    // An empty message marks a valid template. Patch numbers are compared as text, so the number 0
    // and the text "0" clash, while 31.5 is fine. A later card list must start with the whole
    // earlier one: A, B may grow to A, B, C but neither lose B nor swap the two. An equal
    // effective time is not later and fails, and so does a time given as a number.
    const std::pair<std::string, std::string_view> cases[] = {
        {many, "At most 100 timeline entries"},
        {make_template("", "", R"(,"schema_version":2)"), "Unsupported template schema"},
        {make_template("", R"(,"effective_at":"2024-04-01T00:00:00Z")"), "Patches must be in strictly chronological order"},
        {make_template("", R"(,"card_ids":["A","C"])"), "Card mappings must be unique, nonempty and append-only"},
        {make_template("", R"(,"card_ids":["B","A","C"])"), CARD_MAPPINGS_NOT_APPEND_ONLY},
        {make_template("", R"(,"card_ids":["A","B","C","B"])"), CARD_MAPPINGS_NOT_APPEND_ONLY},
        {make_template(R"(,"card_ids":["A","A"])", ""), CARD_MAPPINGS_NOT_APPEND_ONLY},
        {make_template("", R"(,"effective_at":1714521600)"), "Historical patches require a past ISO date with UTC offset"},
        {make_template("", R"(,"effective_at":"2024-06-01T00:00:00.001Z")"), PATCH_TIME_NOT_PAST},
        {make_template("", R"(,"effective_at":"2024-05-01T00:00:00")"), "Timestamp must include UTC offset"},
        {make_template("", R"(,"patch_number":"1")"), "Patch numbers must be unique"},
        {make_template("", R"(,"patch_number":"a b")"), PATCH_NUMBERS_NOT_UNIQUE},
        {make_template("", R"(,"patch_number":null)"), PATCH_NUMBERS_NOT_UNIQUE},
        {make_template("", R"(,"patch_number":")" + std::string(65, '9') + "\""), PATCH_NUMBERS_NOT_UNIQUE},
        {make_template(R"(,"patch_number":31.5)", ""), ""},
        {make_template(R"(,"patch_number":0)", ""), ""},
        {make_template(R"(,"patch_number":0)", R"(,"patch_number":"0")"), PATCH_NUMBERS_NOT_UNIQUE},
        {make_template(R"(,"patch_number":7)", R"(,"patch_number":2.5)"), ""},
        {make_template(R"(,"patch_number":"")", ""), PATCH_NUMBERS_NOT_UNIQUE},
        {make_template("", R"(,"card_ids":["A","B","bad id!"])"), "Invalid card IDs"},
        {make_template(R"(,"card_ids":[])", ""), INVALID_CARD_IDS},
        {make_template("", R"(,"card_ids":["A","B",")" + std::string(97, 'x') + "\"]"), INVALID_CARD_IDS},
        {make_template("", R"(,"patch_type":"nerf")"), "Unsupported patch type"},
        {make_template(R"(,"patch_type":"content")", ""), "First entry must be bootstrap"},
        {make_template("", R"(,"changed_card_ids":["ZZZ"])"), "Changed cards must belong to the patch collection"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(timeline_error_of([&] { (void)validate_template(parse_json(text), clock); }), message) << text;
    }
}

TEST(Timeline, WidenMatch) {
    // 80 bits are 10 bytes, two more than the 8 of the old width. The added bytes are zero, so the
    // occupied positions stay the same, and an empty mask stays empty.
    const Value wide = widen_match(BASE_MATCH, 80);
    EXPECT_EQ(wide["mask_bits"], Value(80));
    EXPECT_EQ(wide["player_deck_mask"], Value("////PwAAAAAAAA=="));
    EXPECT_EQ(wide["opponent_observed_mask"], Value(""));
    EXPECT_EQ(mask_positions(wide["player_deck_mask"], 80), mask_positions(BASE_MATCH["player_deck_mask"], 64));
    // Putting the two changed members back must give the base again, which shows that nothing else
    // was altered.
    EXPECT_EQ(changed(wide, R"({"mask_bits":64,"player_deck_mask":"////PwAAAAA="})"), BASE_MATCH);
    EXPECT_EQ(widen_match(changed(BASE_MATCH, R"({"opponent_observed_mask":"AAAAAAAAAEA="})"), 80)["opponent_observed_mask"],
              Value("AAAAAAAAAEAAAA=="));

    EXPECT_EQ(timeline_error_of([&] { (void)widen_match(wide, 64); }), "stale_collection");
    // Without a width the masks must have the new width already.
    const Value unsized = changed(BASE_MATCH, "{}", "mask_bits");
    EXPECT_EQ(widen_match(unsized, 64)["player_deck_mask"], BASE_MATCH["player_deck_mask"]);
    EXPECT_EQ(widen_match(unsized, 64)["mask_bits"], Value(64));
    // The mask has 8 bytes but 80 bits need 10, and no old width is given to check it against
    // before padding.
    EXPECT_EQ(timeline_error_of([&] { (void)widen_match(unsized, 80); }), "invalid_mask");
    EXPECT_EQ(timeline_error_of([&] { (void)widen_match(changed(BASE_MATCH, R"({"player_deck_mask":"AgAAAAAAAAA="})"), 80); }),
              INVALID_MASK);
    // 2 to the power 40 bits would make a mask of 128 GiB, so this width has to end in an error.
    EXPECT_EQ(timeline_error_of([&] { (void)widen_match(BASE_MATCH, 1LL << 40); }), INVALID_MASK);
}

TEST(Timeline, FingerprintTool) {
    const std::string base =
        R"("played_at":"2024-05-01T20:15:30+02:00","player_class":"MAGE","player_deck_mask":"BQAAAAAAAAA=",)"
        R"("opponent_class":"ROGUE","opponent_observed_mask":"","result":"win","rank_league":"GOLD",)"
        R"("legend_rank":null,"universe_id":7)";
    // change is appended inside match, where a repeated key replaces the one in base. user is raw
    // JSON, so 42 and "42" differ in kind. extra goes beside match at the top level.
    const auto request = [&](const std::string& change, const std::string& user = "42", const std::string& extra = "") {
        return "{\"match\":{" + base + change + "},\"user_id\":" + user + extra + "}";
    };
    // Expected for several spellings of one match. The rows that share it differ in region alias,
    // in the kind of the user ID, in zero bytes at the end of the mask, or in stray characters
    // within its base64 text.
    const std::string same = "1bb1a420b0a2fe81192cc59ec0ebe2c0e067a5e4ae8df9aacc1fe9dca94d1dcb";
    // SEA and a missing region both count as UNKNOWN, so they share a fingerprint.
    const std::string unknown_region = "97b71e608b80dd070379f095cbb78c68748420b17e044c7316e445b033cffee2";
    // A legend rank of 800 and one of 800.0 give different digests, and a millisecond in played_at
    // is enough to change the result. The last row asks for the canonical text in place of the
    // digest: sorted keys, UTC time with milliseconds, US for na, a trimmed mask and the user ID
    // as text.
    const std::pair<std::string, std::string> cases[] = {
        {request(R"(,"region":"na")"), same},
        {request(R"(,"region":"US")"), same},
        {request(R"(,"region":"na","player_deck_mask":"BQAAAAAAAAAAAA==")"), same},
        {request(R"(,"region":"na")", R"("42")"), same},
        {request(R"(,"region":"na","player_deck_mask":"BQ!AAAAAAAAA=")"), same},
        {request(R"(,"region":"na","player_deck_mask":"BQ==AAAA")"), same},
        {request(R"(,"region":"na","player_deck_mask":"BQ=A=")"), same},
        {request(R"(,"region":"SEA")"), unknown_region},
        {request(""), unknown_region},
        {request(R"(,"region":"na","rank_league":"LEGEND","legend_rank":800)"),
         "b6fa2b129981c4fcdc9dadb08bb43ad60c097a8fb38d5097a021e2d961a0dc5d"},
        {request(R"(,"region":"na","rank_league":"LEGEND","legend_rank":800.0)"),
         "7c2f884f3d2778b47a45b6c94d6047205f9901c2c327c33a34120038d409c8ee"},
        {request(R"(,"region":"na","rank_league":"LEGEND","legend_rank":1e15)"),
         "8fa707428ecabaa2f00c1288004f2ed6571f7e6c0e6a7a9935b6d0c9fcfe1039"},
        {request(R"(,"region":"na","played_at":"2024-05-01T18:15:30.001Z")"),
         "56e3b8b949a39884873e46b5c33f1188eeeda4b1bd35d0a41c4629b16941fd9f"},
        {request(R"(,"region":"na","player_class":"MAGE\tÜ\u0001")"),
         "d24718b17186c28e65bae268ad44dc62daf62233b0803c0609fa0aaf8a031726"},
        {request(R"(,"region":"na")", "42", R"(,"show":"canonical")"),
         R"({"legend_rank":null,"opponent_class":"ROGUE","opponent_observed_mask":"","played_at":"2024-05-01T18:15:30.000Z",)"
         R"("player_class":"MAGE","player_deck_mask":"BQ==","rank_league":"GOLD","region":"US","result":"win",)"
         R"("source":"hdt","universe_id":7,"user_id":"42"})"},
    };
    for (const auto& [input, output] : cases) {
        const auto run = test::run_test_tool({"fingerprint"}, {.input = input});
        EXPECT_EQ(run.exit_code, 0) << input << run.err;
        EXPECT_EQ(run.out, output + "\n") << input;
    }

    // A group left with one to three characters fails; so do a bad time and
    // a missing universe.
    const std::pair<std::string, std::string_view> failures[] = {
        {request(R"(,"player_deck_mask":"BQAAB")"), BASE64_INVALID_LENGTH},
        {request(R"(,"player_deck_mask":"BQ=")"), BASE64_INVALID_PADDING},
        {request(R"(,"played_at":"2024-05-01T20:15:30")"), TIMESTAMP_NEEDS_OFFSET},
        {"{\"match\":{\"played_at\":\"2024-05-01T20:15:30Z\"},\"user_id\":1}", "universe_id"},
    };
    for (const auto& [input, message] : failures) {
        const auto run = test::run_test_tool({"fingerprint"}, {.input = input});
        EXPECT_EQ(run.exit_code, 1) << input;
        EXPECT_EQ(run.out, "") << input;
        EXPECT_EQ(run.err, std::string(message) + "\n") << input;
    }
}

}  // namespace
}  // namespace lorvane::contract
