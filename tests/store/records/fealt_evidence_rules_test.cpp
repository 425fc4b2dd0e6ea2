// The Fealt evidence rules: authors, region and universe scope, and the rows
// that survive a retroactive patch.
#include "store/records/fealt_evidence_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cards/masks/masks.h"
#include "store/records/match_record.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

Value fealt_evidence_rules_row(const char* json) { return parse_json(json); }

// The registry of universe 7 (64-bit masks) with the fixture's timeline: a
// hotfix on 2024-05-20 changed position 20.
Value registry_with_timeline() {
    const Value timeline = parse_json(test::read_file(test::test_fixture("contract/patch_timeline.json")));
    return Value::map({{"universe_id", 7}, {"mask_bits", 64}, {"patch_timeline", timeline}});
}

// A hexadecimal own mask that holds position 20 (the hotfixed card) or not.
std::string own_mask(bool holds_position_20) {
    // A position takes two bits, one for each copy, so bits 0 to 3 are both copies of positions 0
    // and 1. Bit 40 is 2 * 20, the first copy of position 20, which is a legal mask without bit
    // 41.
    std::vector<std::int64_t> bits{0, 1, 2, 3};
    if (holds_position_20) bits.push_back(40);
    return cards::mask_hex(bits, Value(64));
}

// Builds an unnormalised row, so after_patch gets the window and universe exactly as passed, a
// null window included. The date is cut from the timestamp, "2024-05-25T10:00:00+00:00" giving
// "2024-05-25", which keeps the two fields in agreement. The last argument decides whether the own
// mask holds the position that the hotfix changed.
Value fealt_row(std::string provider, Value window, Value universe, std::string played, bool hotfixed) {
    return Value::map({{"author_id", "ally"},
                       {"fealt_provider", std::move(provider)},
                       {"evidence_window_seconds", std::move(window)},
                       {"card_universe_version", std::move(universe)},
                       {"played_at", played.substr(0, 10)},
                       {"played_at_utc", played},
                       {"own_mask", own_mask(hotfixed)},
                       {"opponent_mask", ""}});
}

TEST(FealtEvidenceRules, AuthorsLeaveOutTheCurrentUser) {
    // The current user and the second "ally" go, and the rest keep the order of their first
    // appearance. The number 5 and the text "5" are different authors, so both stay in the list
    // and are both accepted below.
    const std::vector<Value> fealted{"ally", "me", 5, "ally", "5"};
    const std::vector<Value> authors = FealtEvidenceRules::authors("me", fealted);
    EXPECT_EQ(authors, (std::vector<Value>{"ally", 5, "5"}));
    EXPECT_TRUE(FealtEvidenceRules::accepts_author(5, authors));
    EXPECT_TRUE(FealtEvidenceRules::accepts_author("5", authors));
    EXPECT_FALSE(FealtEvidenceRules::accepts_author("me", authors));
    // A row without an author is refused even though null was never removed from the list.
    EXPECT_FALSE(FealtEvidenceRules::accepts_author(Value(), authors));
}

// A limit excludes a row only when both sides name something known and the two differ. A row whose
// region is absent or UNKNOWN fits every region asked for here, and a row without a universe fits
// universe 7. Asking for UNKNOWN or for a region that is not recognised sets no limit at all.
TEST(FealtEvidenceRules, Scope) {
    struct Case {
        const char* row;
        std::optional<std::string> region;
        // An empty optional means that no universe was asked for, which is different from asking
        // for one whose value is null.
        std::optional<Value> universe;
        bool in_scope;
    };
    // Universe 0 is a real value and does not match 7, unlike null. The text "abc" passes when no
    // universe is asked for, because the row's version is then not judged. In the last case the
    // universe matches, but the region does not, and one mismatch is enough to exclude the row.
    const std::vector<Case> cases{
        {R"({"region": "EU"})", "EU", std::nullopt, true},
        {R"({"region": "UNKNOWN"})", "EU", std::nullopt, true},
        {R"({})", "EU", std::nullopt, true},
        {R"({"region": "US"})", "EU", std::nullopt, false},
        {R"({"region": "US"})", "UNKNOWN", std::nullopt, true},
        {R"({"region": "EU"})", "Atlantis", std::nullopt, true},
        {R"({"region": "US"})", std::nullopt, std::nullopt, true},
        {R"({"region": "eu"})", "EU", std::nullopt, true},
        {R"({})", std::nullopt, Value(7), true},
        {R"({"card_universe_version": null})", std::nullopt, Value(7), true},
        {R"({"card_universe_version": 7})", std::nullopt, Value(7), true},
        {R"({"card_universe_version": "7"})", std::nullopt, Value("7"), true},
        {R"({"card_universe_version": 8})", std::nullopt, Value(7), false},
        {R"({"card_universe_version": 0})", std::nullopt, Value(7), false},
        {R"({"card_universe_version": ""})", std::nullopt, Value(0), true},
        {R"({"card_universe_version": "abc"})", std::nullopt, std::nullopt, true},
        {R"({"region": "US", "card_universe_version": 7})", "EU", Value(7), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FealtEvidenceRules::in_scope(fealt_evidence_rules_row(c.row), c.region, c.universe), c.in_scope)
            << c.row << " region " << c.region.value_or("none");
    }
    // The same row that passed without a universe limit raises an error once there is one to
    // compare with, rather than counting as out of scope.
    test::expect_error<ValueError>(
        [] { (void)FealtEvidenceRules::in_scope(fealt_evidence_rules_row(R"({"card_universe_version": "abc"})"), std::nullopt, Value(7)); },
        INVALID_CARD_UNIVERSE_VERSION);
    // The universe asked for is checked by the same rule and fails with the same text, even though
    // the row's own version is valid.
    test::expect_error<ValueError>(
        [] { (void)FealtEvidenceRules::in_scope(fealt_evidence_rules_row(R"({"card_universe_version": 7})"), std::nullopt, Value("x")); },
        INVALID_CARD_UNIVERSE_VERSION);
}

TEST(FealtEvidenceRules, AfterPatch) {
    const Value three_days(FEALT_NETWORK_WINDOW_SECONDS);
    const Value network = fealt_row("network", three_days, 7, "2024-05-25T10:00:00+00:00", true);
    // 604800 seconds are seven days of 86400. These two rows hold no changed card and were played
    // after the hotfix, so the window is the one thing that can drop them.
    const Value weekly = fealt_row("network", 604800, 7, "2024-05-25T10:00:00+00:00", false);
    const Value orsendi_weekly = fealt_row("orsendi", 604800, 7, "2024-05-25T10:00:00+00:00", false);
    // The next three rows share a date before the hotfix and differ in what saves them: this one
    // holds the changed card in universe 7 and is dropped, the second lacks the card, and the
    // third belongs to universe 8.
    const Value before_hotfix = fealt_row("orsendi", three_days, 7, "2024-05-15T10:00:00+00:00", true);
    const Value untouched_before = fealt_row("network", three_days, 7, "2024-05-15T10:00:00+00:00", false);
    const Value other_universe = fealt_row("network", three_days, 8, "2024-05-15T10:00:00+00:00", true);
    // A null window is not a seven-day window, so this row stays.
    const Value no_provider = fealt_row("", Value(), 7, "2024-05-25T10:00:00+00:00", false);
    const std::vector<Value> rows{network, weekly, orsendi_weekly, before_hotfix, untouched_before, other_universe,
                                  no_provider};

    // Without a timeline every row survives, even a network row of 7 days.
    EXPECT_EQ(FealtEvidenceRules::after_patch(rows, Value::map({{"universe_id", 7}})), rows);
    // An empty timeline map counts as no timeline, so it does not switch on the window rule
    // either.
    EXPECT_EQ(FealtEvidenceRules::after_patch(rows, Value::map({{"universe_id", 7}, {"patch_timeline", Value::map({})}})),
              rows);

    // With one, the 7-day windows go, and so does the row of universe 7 that
    // the hotfix invalidated; a row of universe 8 is never dropped for it.
    EXPECT_EQ(FealtEvidenceRules::after_patch(rows, registry_with_timeline()),
              (std::vector<Value>{network, untouched_before, other_universe, no_provider}));
}

TEST(FealtEvidenceRules, AfterPatchPassesRowFailuresOn) {
    // With both time fields gone the row cannot be placed before or after the hotfix. The call
    // must fail then, not quietly keep or drop the row.
    MutableValue undated = thaw(fealt_row("network", FEALT_NETWORK_WINDOW_SECONDS, 7, "2024-05-25T10:00:00+00:00", false));
    (void)undated.erase("played_at");
    (void)undated.erase("played_at_utc");
    const std::vector<Value> rows{freeze(undated)};
    EXPECT_THROW((void)FealtEvidenceRules::after_patch(rows, registry_with_timeline()), ValueError);

    // The date lies before the hotfix, where the own mask decides whether a row of universe 7
    // survives; "zz" is not hexadecimal.
    const std::vector<Value> bad_mask{
        fealt_evidence_rules_row(R"({"played_at": "2024-05-15", "own_mask": "zz", "card_universe_version": 7})")};
    EXPECT_THROW((void)FealtEvidenceRules::after_patch(bad_mask, registry_with_timeline()), ValueError);
    // One bad row fails the whole call. A caller that wants the remaining rows has to take such a
    // row out first.
    const std::vector<Value> bad_version{fealt_evidence_rules_row(R"({"played_at": "2024-05-15", "card_universe_version": "abc"})")};
    test::expect_error<ValueError>([&] { (void)FealtEvidenceRules::after_patch(bad_version, registry_with_timeline()); },
                                   INVALID_CARD_UNIVERSE_VERSION);
}

}  // namespace
}  // namespace lorvane::store
