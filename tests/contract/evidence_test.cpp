/*
 * Checks the rules that decide whether a recorded game still counts: its place in the time window,
 * the bans in force, and the card changes made after it was played. Cards are compared as bit
 * masks in which position p owns bits 2p and 2p+1, one for each copy. active_ban_mask reads the
 * timeline up to a given time, whereas patch_invalidates and card_evidence_deprecated look at
 * entries later than the play time. Errors are compared by text through error_of.
 */
#include "contract/evidence.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/base64.h"
#include "base/error.h"
#include "base/json.h"
#include "contract/clock.h"
#include "contract/timestamps.h"

namespace lorvane::contract {
namespace {

double at(const char* iso) { return timestamp(Value(iso)); }

BitMask hex_mask(const char* hex) { return BitMask::from_bytes(hex_decode(hex)); }

// A call that does not throw yields a fixed text, so a missing error shows up as a plain mismatch.
// Other exception types are not caught and fail the test.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "no error";
}

TEST(Evidence, MatchupWindow) {
    const double now = 1714817820;  // 2024-05-04T10:17:00Z; the window opens at 2024-05-01T10:00:00Z
    // The lower edge hangs on the bucket start, so it moves in steps and not with every second of
    // now; the upper edge is now itself.
    EXPECT_EQ(bucket_start(now, BUCKET_SECONDS) - MATCHUP_WINDOW_SECONDS, 1714557600);
    // Both edges are inclusive: 1714557600 counts and 1714557599.999 does not. Offsets are applied
    // before comparing, so 12:00+02:00 is 10:00 UTC and just inside.
    const std::pair<Value, bool> cases[] = {
        {Value("2024-05-01T09:59:59Z"), false},
        {Value("2024-05-01T10:00:00Z"), true},
        {Value("2024-05-01T12:00:00+02:00"), true},
        {Value(1714557599.999), false},
        {Value(now), true},
        {Value("2024-05-04T12:17:00+02:00"), true},
        {Value(now + 1), false},
        {Value("2024-05-02"), true},  // a date is midnight UTC
        {Value("2024-04-30"), false},
    };
    for (const auto& [played_at, inside] : cases) {
        EXPECT_EQ(in_matchup_window(played_at, now), inside) << write_json(played_at);
    }
    // A date alone is accepted, but a time of day without an offset is refused, and true is not
    // read as the number 1.
    EXPECT_EQ(error_of([&] { (void)in_matchup_window(Value("2024-05-02T10:00"), now); }), TIMESTAMP_NEEDS_OFFSET);
    EXPECT_EQ(error_of([&] { (void)in_matchup_window(Value(true), now); }), INVALID_TIMESTAMP);
}

TEST(Evidence, ActiveBanMask) {
    // The bootstrap also changes position 3 but bans nothing. A ban holds from its effective
    // second up to, but not including, that of the unban.
    const Value timeline = parse_json(R"({
        "bootstrap": {"effective_at": "2024-04-01T00:00:00Z", "patch_type": "bootstrap", "changed_positions": [3]},
        "patches": [
            {"effective_at": "2024-05-02T00:00:00Z", "patch_type": "ban",
             "affected_positions": [3], "changed_positions": [3]},
            {"effective_at": "2024-05-05T00:00:00Z", "patch_type": "unban", "affected_positions": [3]}
        ]})");
    const std::pair<double, const char*> cases[] = {
        {at("2024-05-01T23:59:59Z"), ""},   {at("2024-05-02T00:00:00Z"), "c0"},  // bits 6 and 7: position 3
        {at("2024-05-03T00:00:00Z"), "c0"}, {at("2024-05-04T23:59:59.999999Z"), "c0"}, {at("2024-05-05T00:00:00Z"), ""},
    };
    for (const auto& [time, hex] : cases) {
        EXPECT_EQ(active_ban_mask(timeline, time), hex_mask(hex)) << time;
    }
    EXPECT_TRUE(active_ban_mask(timeline, at("2024-05-06T00:00:00Z")).none());

    const auto ban = [](const char* fields) {
        return active_ban_mask(
            parse_json(std::string(R"({"patches":[{"effective_at":"2024-05-02T00:00:00Z","patch_type":"ban",)") +
                       fields + "}]}"),
            at("2024-05-03T00:00:00Z"));
    };
    // affected_positions wins whenever the key is present, even when empty or null;
    // changed_positions is used only when the key is absent.
    EXPECT_TRUE(ban(R"("affected_positions":[],"changed_positions":[3])").none());
    EXPECT_TRUE(ban(R"("affected_positions":null,"changed_positions":[3])").none());
    EXPECT_EQ(ban(R"("changed_positions":[3])"), hex_mask("c0"));
    // Order and repeats in the list do not matter: 3, 0, 3 sets bits 6 and 7 once, along with bits
    // 0 and 1.
    EXPECT_EQ(ban(R"("affected_positions":[3,0,3])").set_bits(), (std::vector<std::size_t>{0, 1, 6, 7}));
    EXPECT_EQ(ban(R"("affected_positions":[65535])").set_bits(), (std::vector<std::size_t>{131070, 131071}));

    // The hotfix adds no ban, the unban clears position 0 and has no effect for 9, which was not
    // banned, and the entry without a time is skipped. Only position 3 is left.
    const Value two_bans = parse_json(R"({"patches": [
        {"effective_at": "2024-05-02T00:00:00Z", "patch_type": "ban", "affected_positions": [0, 3]},
        {"effective_at": "2024-05-03T00:00:00Z", "patch_type": "hotfix", "changed_positions": [1]},
        {"effective_at": "2024-05-03T00:00:00Z", "patch_type": "unban", "affected_positions": [0, 9]},
        {"patch_type": "ban", "affected_positions": [5]}
    ]})");
    EXPECT_EQ(active_ban_mask(two_bans, at("2024-05-04T00:00:00Z")), hex_mask("c0"));
}

TEST(Evidence, PatchInvalidation) {
    // Builds one entry that touches position 20, with the type and the time left to the caller.
    // The bootstrap is older than the games tested, so it does not count as a later change.
    const auto timeline = [](const char* type, const char* effective_at = "2024-05-20T00:00:00Z") {
        return parse_json(
            std::string(R"({"bootstrap":{"effective_at":"2024-04-01T00:00:00Z","patch_type":"bootstrap"},)") +
            R"("patches":[{"effective_at":")" + effective_at + R"(","patch_type":")" + type +
            R"(","changed_positions":[20]}]})");
    };
    const Value own("////PwAAAAA=");       // positions 0 to 14, two copies each
    const Value observed("AAAAAAABAAA=");  // position 20, one copy
    const Value played("2024-05-01");
    EXPECT_TRUE(patch_invalidates(played, own, observed, timeline("hotfix")));
    EXPECT_FALSE(patch_invalidates(played, own, Value(), timeline("hotfix")));
    // Bans and unbans do not make a game out of date, even when the card was seen.
    EXPECT_FALSE(patch_invalidates(played, own, observed, timeline("ban")));
    EXPECT_FALSE(patch_invalidates(played, own, observed, timeline("unban")));
    // These two types invalidate without looking at cards, so a game with no masks is affected as
    // well.
    EXPECT_TRUE(patch_invalidates(played, Value(), Value(""), timeline("expansion_release")));
    EXPECT_TRUE(patch_invalidates(played, Value(), Value(), timeline("bootstrap")));
    // Entries at or before the play time are skipped.
    EXPECT_FALSE(patch_invalidates(played, own, observed, timeline("hotfix", "2024-05-01T00:00:00Z")));
    EXPECT_FALSE(patch_invalidates(played, own, observed, timeline("expansion_release", "2024-04-30T23:00:00Z")));
    EXPECT_TRUE(
        patch_invalidates(Value("2024-04-30T23:59:59Z"), own, observed, timeline("hotfix", "2024-05-01T00:00:00Z")));

    // A missing bootstrap counts as an empty entry; a bootstrap without a
    // type is of type bootstrap; an entry without a time is skipped.
    const Value no_bootstrap = parse_json(
        R"({"patches":[{"effective_at":"2024-05-20T00:00:00Z","patch_type":"balance","changed_positions":[20]}]})");
    EXPECT_TRUE(patch_invalidates(played, Value(), observed, no_bootstrap));
    EXPECT_FALSE(patch_invalidates(played, own, observed, parse_json("{}")));
    EXPECT_TRUE(patch_invalidates(played, own, Value(),
                                  parse_json(R"({"bootstrap":{"effective_at":"2024-06-01T00:00:00Z"}})")));
    EXPECT_FALSE(
        patch_invalidates(played, own, observed, parse_json(R"({"patches":[{"patch_type":"expansion_release"}]})")));

    EXPECT_TRUE(patch_invalidates(played, Value("ffffff3f00000000"), Value("0000000000010000"), timeline("hotfix"),
                                  HEX_ENCODING));
    EXPECT_FALSE(patch_invalidates(played, Value("FFFFFF3F00000000"), Value(), timeline("hotfix"), "hex"));
    // The sixth byte 02 is bit 41, the second copy of position 20. The observed mask above holds
    // bit 40, so either copy is enough.
    EXPECT_TRUE(card_evidence_deprecated(at("2024-05-01T00:00:00Z"), hex_mask("0000000000020000"), timeline("system")));

    // Digits in text form are parsed as an ISO time and not as seconds since the epoch.
    EXPECT_EQ(error_of([&] { (void)patch_invalidates(Value("1714587330"), own, observed, timeline("hotfix")); }),
              ISO_TIME_OUT_OF_RANGE);
    EXPECT_EQ(
        error_of([&] { (void)patch_invalidates(played, own, observed, timeline("hotfix", "2024-05-20T00:00:00")); }),
        TIMESTAMP_NEEDS_OFFSET);
    EXPECT_EQ(error_of([&] { (void)patch_invalidates(played, Value("BQAAAAAAAAA"), observed, timeline("hotfix")); }),
              BASE64_INVALID_LENGTH);
    EXPECT_EQ(error_of([&] { (void)patch_invalidates(played, Value(5), observed, timeline("hotfix")); }),
              MASK_NOT_TEXT);
}

TEST(Evidence, Quarantine) {
    const BitMask ban = hex_mask("c0");
    // With no ban bit set the masks are not decoded, so even text that is not base64 raises no
    // error. The next line shows that a ban mask with width but no bits counts as empty.
    EXPECT_FALSE(evidence_quarantined(Value("!!"), Value("!!"), BitMask()));
    EXPECT_FALSE(evidence_quarantined(Value("!!"), Value("!!"), hex_mask("0000")));
    EXPECT_EQ(error_of([&] { (void)evidence_quarantined(Value("!!"), Value(), ban); }), BASE64_INVALID_CHARACTER);
    EXPECT_EQ(error_of([&] { (void)evidence_quarantined(Value("c"), Value(), ban, "hex"); }), HEX_ODD_LENGTH);
    EXPECT_TRUE(evidence_quarantined(Value("c0"), Value(), ban, HEX_ENCODING));
    EXPECT_TRUE(evidence_quarantined(Value("40"), Value(), ban, HEX_ENCODING));  // one copy is enough
    // 30 is position 2 and 0300 is position 0, so neither meets position 3.
    EXPECT_FALSE(evidence_quarantined(Value("30"), Value("0300"), ban, HEX_ENCODING));
    // The second mask is checked too, and it may be wider than the ban mask: 16 bits against 8.
    EXPECT_TRUE(evidence_quarantined(Value("30"), Value("c000"), ban, HEX_ENCODING));
    EXPECT_TRUE(evidence_quarantined(Value("wA=="), Value(), ban));
    EXPECT_FALSE(evidence_quarantined(Value(""), Value(), ban));
    EXPECT_EQ(decode_mask(Value("BQAAAAAAAAA=")).width(), 64U);
    // Bits count from the lowest of the first byte: 05 gives bits 0 and 2.
    EXPECT_EQ(decode_mask(Value("BQAAAAAAAAA=")).set_bits(), (std::vector<std::size_t>{0, 2}));
}

// Positions from the published timeline are whole numbers from 0 to 65535;
// entries the walk skips are not read.
TEST(Evidence, TimelinePositions) {
    const auto entry = [](const char* type, const char* effective_at, const std::string& positions) {
        return parse_json(std::string(R"({"patches":[{"effective_at":")") + effective_at + R"(","patch_type":")" +
                          type + R"(",)" + positions + "}]}");
    };
    const double play = at("2024-05-01T00:00:00Z");
    const double after = at("2024-05-03T00:00:00Z");
    // ff occupies positions 0 to 3, so the valid leading 0 in each list already matches. The bad
    // item behind it must still be refused, which means the list is checked to its end and not
    // left at the first hit.
    const BitMask occupied = hex_mask("ff");
    for (const char* item : {"-1", "2.5", "\"3\"", "true", "65536", "1e9", "null"}) {
        SCOPED_TRACE(item);
        const std::string list = std::string("[0,") + item + "]";
        EXPECT_EQ(error_of([&] {
                      (void)card_evidence_deprecated(
                          play, occupied, entry("hotfix", "2024-05-02T00:00:00Z", "\"changed_positions\":" + list));
                  }),
                  "Invalid timeline position");
        EXPECT_EQ(error_of([&] {
                      (void)active_ban_mask(entry("ban", "2024-05-02T00:00:00Z", "\"affected_positions\":" + list),
                                            after);
                  }),
                  INVALID_TIMELINE_POSITION);
        EXPECT_EQ(error_of([&] {
                      (void)active_ban_mask(entry("unban", "2024-05-02T00:00:00Z", "\"changed_positions\":" + list),
                                            after);
                  }),
                  INVALID_TIMELINE_POSITION);
        // Skipped: later than the time asked, a ban, or not after the play time.
        EXPECT_NO_THROW(
            (void)active_ban_mask(entry("ban", "2024-05-04T00:00:00Z", "\"affected_positions\":" + list), after));
        EXPECT_NO_THROW((void)card_evidence_deprecated(
            play, occupied, entry("ban", "2024-05-02T00:00:00Z", "\"changed_positions\":" + list)));
        EXPECT_NO_THROW((void)card_evidence_deprecated(
            play, occupied, entry("hotfix", "2024-04-30T00:00:00Z", "\"changed_positions\":" + list)));
        EXPECT_NO_THROW((void)card_evidence_deprecated(
            play, occupied, entry("expansion_release", "2024-05-02T00:00:00Z", "\"changed_positions\":" + list)));
    }
    // A bare number in place of the list gives the same error as a bad item.
    EXPECT_EQ(error_of([&] {
                  (void)card_evidence_deprecated(play, occupied,
                                                 entry("hotfix", "2024-05-02T00:00:00Z", R"("changed_positions":3)"));
              }),
              INVALID_TIMELINE_POSITION);
    // 131071 is the second copy of position 65535, the highest bit a valid position can reach.
    BitMask top;
    top.set(131071);
    EXPECT_TRUE(
        card_evidence_deprecated(play, top, entry("hotfix", "2024-05-02T00:00:00Z", R"("changed_positions":[65535])")));
    EXPECT_FALSE(
        card_evidence_deprecated(play, occupied, entry("hotfix", "2024-05-02T00:00:00Z", R"("changed_positions":[])")));
}

}  // namespace
}  // namespace lorvane::contract
