/*
 * Checks how a deck gets a stable key and how the player first seen with it is recorded and
 * published. anchor_key turns a class and an encoded mask into the class name plus a SHA-256 of
 * the mask bytes. backfill_anchors uses these keys to add the earliest sighting of decks not yet
 * anchored, and public_anchors then reduces the anchors to those whose player has a battle tag.
 */
#include "publications/deck_anchors.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace lorvane::publications {
namespace {

// The SHA-256 of the single byte 0x31 ("1"), computed outside our code with
// `printf '1' | sha256sum`.
constexpr const char* MAGE_KEY = "MAGE:6b86b273ff34fce19d6b804eff5a3f5747ada4eaa22f1d49c01e52ddb7875b4b";

TEST(DeckAnchors, OneListOneKey) {
    struct Case {
        const char* cls;
        const char* mask;
        const char* encoding;
        std::string key;
    };
    // Trailing zero bytes are dropped before hashing, so "MQA=" (31 00), "MQ==" (31) and
    // "MQAAAA==" (31 00 00 00) share a key. In a bits mask the first character is the lowest bit:
    // "1000110" sets bits 0, 4 and 5, which is 1 + 16 + 32 = 49 = 0x31. The class is upper-cased
    // and loses spaces and underscores. Decoding is strict: missing padding, a leading space or an
    // odd number of hex digits gives an empty key.
    const Case cases[] = {
        {"MAGE", "MQA=", "base64", MAGE_KEY},
        {"MAGE", "MQ==", "anything else", MAGE_KEY},  // other encodings read base64
        {"MAGE", "3100", "hex", MAGE_KEY},
        {"MAGE", "31", "hex", MAGE_KEY},
        {"MAGE", "100011000000", "bits", MAGE_KEY},
        {"MAGE", "1000110", "bits", MAGE_KEY},
        {"mage_", "MQAAAA==", "base64", MAGE_KEY},
        {" Ma ge", "MQA=", "base64", MAGE_KEY},
        // printf '\x3a' | sha256sum
        {"demon_hunter", "3A", "hex", "DEMONHUNTER:e7ac0786668e0ff0f02b62bd04f45ff636fd82db63b1104601c975dc005f3a67"},
        // Nothing to key: all-zero or empty masks, an empty class, masks that
        // do not decode.
        {"MAGE", "AAA=", "base64", ""},
        {"MAGE", "", "base64", ""},
        {"", "MQA=", "base64", ""},
        {" _ ", "MQA=", "base64", ""},
        {"MAGE", "MQA", "base64", ""},
        {"MAGE", " MQA=", "base64", ""},
        {"MAGE", "310", "hex", ""},
        {"MAGE", "31g0", "hex", ""},
        {"MAGE", "1020", "bits", ""},
        {"MAGE", "", "bits", ""},
        {"MAGE", "0000", "bits", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " / " + c.mask + " / " + c.encoding);
        EXPECT_EQ(anchor_key(c.cls, c.mask, c.encoding), c.key);
    }
    // The key comes from the decoded bytes, so the case of hex digits does not matter.
    EXPECT_EQ(anchor_key("MAGE", "3a", HEX_ENCODING), anchor_key("MAGE", "3A", HEX_ENCODING));
    EXPECT_EQ(anchor_key("MAGE", "MQA="), MAGE_KEY);
}

TEST(DeckAnchors, BackfillKeepsTheEarliestSighting) {
    // Players 3 and 20 both saw the Mage deck at 100, once as "MQ==" and once as "MQA=". Player 20
    // gets the anchor, so neither the place in the map nor the smaller number decides a tie. The
    // Rogue entries are unusable in one way each: a time that is zero, negative, not a number or
    // missing, an all-zero mask, or a mask that is not text. The Hunter deck is skipped because
    // its player id is empty.
    const Value players = parse_json(R"({
        "3": {"decks": [
            {"class": "MAGE", "mask": "MQ==", "first_seen": 100},
            {"class": "PRIEST", "mask": "Ag==", "first_seen": " 250 "}
        ]},
        "20": {"decks": [
            {"class": "ROGUE", "mask": "Bw==", "first_seen": 0},
            {"class": "ROGUE", "mask": "Bw==", "first_seen": "x"},
            {"class": "ROGUE", "mask": "Bw==", "first_seen": true},
            {"class": "ROGUE", "mask": "Bw==", "first_seen": -5},
            {"class": "ROGUE", "mask": "Bw=="},
            {"class": "", "mask": "Bw==", "first_seen": 50},
            {"class": "ROGUE", "mask": "AA==", "first_seen": 50},
            {"class": "ROGUE", "mask": 7, "first_seen": 50},
            "not a deck",
            {"class": "MAGE", "mask": "MQA=", "first_seen": 100}
        ]},
        "": {"decks": [{"class": "HUNTER", "mask": "Bw==", "first_seen": 10}]},
        "9": {"decks": "none"}
    })");
    const Value anchors = backfill_anchors(Value(), players);
    const std::string priest_key = anchor_key("PRIEST", "Ag==");
    const Value expected = parse_json(R"({")" + std::string(MAGE_KEY) + R"(":
        {"player_id": "20", "played_at": 100, "basis": "earliest_retained_match"},
        ")" + priest_key + R"(": {"player_id": "3", "played_at": 250, "basis": "earliest_retained_match"}})");
    EXPECT_EQ(anchors, expected);
    // The written text also pins the order of the keys and of the fields within an anchor.
    EXPECT_EQ(write_json(anchors, JsonFormat::compact()), write_json(expected, JsonFormat::compact()));

    // A later call never replaces an anchor, even with an earlier sighting;
    // new keys follow the existing ones.
    const Value later = parse_json(R"({
        "3": {"decks": [
            {"class": "ROGUE", "mask": "Bw==", "first_seen": 300.5},
            {"class": "MAGE", "mask": "MQ==", "first_seen": 50}
        ]}
    })");
    // The Mage sighting at 50 is earlier than the stored 100 but changes nothing. The Rogue key is
    // new, so it is appended with its fractional time of 300.5 kept.
    const Value completed = backfill_anchors(anchors, later);
    ASSERT_EQ(completed.size(), 3u);
    const auto& entries = completed.as_map().entries();
    EXPECT_EQ(entries[0].first, MAGE_KEY);
    EXPECT_TRUE(entries[0].second.same(anchors[MAGE_KEY]));
    EXPECT_EQ(entries[1].first, priest_key);
    EXPECT_EQ(entries[2].first, anchor_key("ROGUE", "Bw=="));
    EXPECT_EQ(entries[2].second, parse_json(R"({"player_id": "3", "played_at": 300.5,
                                                "basis": "earliest_retained_match"})"));
    // Repeating the backfill with the first players finds every usable deck already anchored, so
    // it can be run again at will.
    EXPECT_EQ(backfill_anchors(completed, players), completed);
}

TEST(DeckAnchors, PublicAnchorsNeedABattleTag) {
    const Value anchors = parse_json(R"({
        "K1": {"player_id": "20", "played_at": 100, "basis": "earliest_retained_match", "battle_tag": "Old#9"},
        "K2": {"player_id": "3", "played_at": 120, "basis": "earliest_retained_match"},
        "K3": {"player_id": "9", "played_at": 130, "basis": "earliest_retained_match", "battle_tag": " Bar#2 "},
        "K4": {"player_id": "7", "played_at": 140, "basis": "earliest_retained_match", "battle_tag": "  "},
        "K5": "not an anchor"
    })");
    // The roster's tag wins over the stored one, so K1 changes from "Old#9" to "Foo#1" after
    // trimming. K3 has no roster entry and falls back to its own tag. K2 has no tag and K4 has
    // blank ones in both places, so both are left out.
    const Value roster = parse_json(R"({"20": {"battle_tag": " Foo#1 "}, "7": {"battle_tag": ""}})");
    const Value expected = parse_json(R"({
        "K1": {"player_id": "20", "played_at": 100, "basis": "earliest_retained_match", "battle_tag": "Foo#1"},
        "K3": {"player_id": "9", "played_at": 130, "basis": "earliest_retained_match", "battle_tag": "Bar#2"}
    })");
    const Value published = public_anchors(anchors, roster);
    EXPECT_EQ(published, expected);
    EXPECT_EQ(published.as_map().entries()[1].first, "K3");
    // Without a roster the stored tag is published, so a null roster does not empty the result.
    EXPECT_EQ(public_anchors(anchors, Value())["K1"]["battle_tag"], Value("Old#9"));
}

}  // namespace
}  // namespace lorvane::publications
