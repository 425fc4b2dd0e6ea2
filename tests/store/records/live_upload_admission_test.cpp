// Which fresh captures the live upload admits, which it declines and which
// are faults of the capture.
#include "store/records/live_upload_admission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/masks.h"
#include "cards/masks/wire_mask.h"
#include "store/records/match_record.h"
#include "support/expect_error.h"

namespace lorvane::store {
namespace {

// 64 bits give 32 positions of two copies each, enough for the largest deck built here, 40 copies
// in bits 0 to 39.
constexpr std::int64_t WIDTH = 64;

// Consent that grants sharing. The cases that expect a refusal for want of consent pass null or an
// empty map in its place.
const Value CONSENT = Value::map({{"sharing", true}, {"changed_at", 1.0}, {"consent_version", "fealt-network-v1"}});

// A deck of `copies` card copies: whole pairs from position 0 on.
std::string live_upload_admission_deck_mask(std::int64_t copies) {
    // The bits run from 0 without a gap, so 30 copies fill 15 pairs. With 29 copies the last card
    // has its first copy only, in bit 28, which is still a legal pair; such a deck can fail for
    // its size but not for its mask.
    std::vector<std::int64_t> bits(static_cast<std::size_t>(copies));
    std::iota(bits.begin(), bits.end(), 0);
    return cards::mask_hex(bits, Value(WIDTH));
}

// A normalised live capture; `edits` replace or add fields of the raw row.
Value live_upload_admission_capture(std::int64_t copies, const char* edits = "{}") {
    using namespace std::chrono;
    // Bits 40 and 42 of the opponent's mask are the first copies of positions 20 and 21, above the
    // bits that a deck of 40 copies uses.
    MutableValue raw = thaw(Value::map({
        {"id", "0b0b7f9e-6a8d-4c3e-9f51-2f1d8c4a7e10"},
        {"deck", "Aggro Paladin"},
        {"opponent", "Control Warrior"},
        {"wins", 1},
        {"losses", 0},
        {"result", "WON"},
        {"played_at", "2026-12-17"},
        {"patch", "34.2.0"},
        {"format", "Standard"},
        {"rank", "Gold"},
        {"source", "mask-v2"},
        {"mask_bits", WIDTH},
        {"card_universe_version", 7},
        {"own_mask", live_upload_admission_deck_mask(copies)},
        {"opponent_mask", cards::mask_hex(std::vector<std::int64_t>{40, 42}, Value(WIDTH))},
    }));
    const Value changes = parse_json(edits);
    // The edits go in before normalisation, so an edit that normalize_match refuses would throw
    // here and never reach the admission policy.
    for (const auto& [key, value] : changes.as_map()) raw[key] = thaw(value);
    // Today is the same day as played_at, the latest date that normalisation lets through. The
    // fallback id can stay empty because the row brings its own.
    const MatchNormalizationContext context{year_month_day{year{2026}, month{12}, day{17}}, 1.8e9, {}};
    return normalize_match(freeze(raw), context).payload;
}

TEST(LiveUploadAdmission, AdmitsLegalDecksAndRefusesFaultyCaptures) {
    // An admitted capture has the queue flag set and an empty reason; both members are compared.
    const LiveUploadAdmission admitted{true, ""};
    EXPECT_EQ(LiveUploadAdmissionPolicy::decide(live_upload_admission_capture(30), true, CONSENT), admitted);
    // A rule card changes the size that is legal: 20 copies pass with this one and 40 with the
    // next, while a deck without a rule card needs 30.
    EXPECT_EQ(LiveUploadAdmissionPolicy::decide(live_upload_admission_capture(20, R"({"deck_size_rule_card_id": "JAIL_430"})"), true, CONSENT),
              admitted);
    EXPECT_EQ(LiveUploadAdmissionPolicy::decide(live_upload_admission_capture(40, R"({"deck_size_rule_card_id": "TIME_005"})"), true, CONSENT),
              admitted);

    struct Fault {
        Value record;
        std::string_view error;
    };
    // The rule card's size replaces 30 instead of being allowed beside it: 40 copies fail with the
    // card for 20, and 30 copies fail with the card for 40. A tied or empty result passes
    // normalisation, since the row still counts one win, and is refused only by the policy. The
    // case of width 0 empties both masks because normalisation already rejects a mask at that
    // width.
    const std::vector<Fault> faults{
        {live_upload_admission_capture(20), INVALID_PLAYER_DECK_SIZE},
        {live_upload_admission_capture(29), INVALID_PLAYER_DECK_SIZE},
        {live_upload_admission_capture(40), INVALID_PLAYER_DECK_SIZE},
        {live_upload_admission_capture(40, R"({"deck_size_rule_card_id": "JAIL_430"})"), INVALID_PLAYER_DECK_SIZE},
        {live_upload_admission_capture(30, R"({"deck_size_rule_card_id": "TIME_005"})"), INVALID_PLAYER_DECK_SIZE},
        {live_upload_admission_capture(30, R"({"result": "TIED"})"), cards::EXPECTED_WON_OR_LOST},
        {live_upload_admission_capture(30, R"({"result": ""})"), cards::EXPECTED_WON_OR_LOST},
        {live_upload_admission_capture(0, R"({"own_mask": "", "opponent_mask": "", "mask_bits": 0})"), LIVE_MATCH_WITHOUT_MASK_WIDTH},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(write_json(fault.record["own_mask"]) + " " + fault.record["result"].as_string());
        test::expect_error<ValueError>([&] { (void)LiveUploadAdmissionPolicy::decide(fault.record, true, CONSENT); },
                                       fault.error);
    }
    // A mask that does not decode at the width is the copy-mask codec's error.
    MutableValue odd = thaw(live_upload_admission_capture(30));
    odd["own_mask"] = MutableValue(std::string("abc"));
    test::expect_error<ValueError>([&] { (void)LiveUploadAdmissionPolicy::decide(freeze(odd), true, CONSENT); },
                                   cards::MASK_NOT_EVEN_LENGTH);
}

TEST(LiveUploadAdmission, DeclinesWithoutError) {
    // Declined before any mask check: each of these would otherwise fail
    // (a draw of 29 cards).
    const char* draw = R"({"result": "TIED"})";
    struct Case {
        Value record;
        bool live;
        Value consent;
        std::string_view reason;
    };
    // Each row differs from a live, consented, complete capture in one respect, and that respect
    // gives the reason. A capture is historical by its import provider or by its source, either
    // being enough. Missing consent may be null or an empty map.
    const std::vector<Case> cases{
        {live_upload_admission_capture(29, draw), false, CONSENT, ADMISSION_NOT_LIVE},
        {live_upload_admission_capture(29, R"({"result": "TIED", "import_provider": "hdt"})"), true, CONSENT, ADMISSION_HISTORICAL},
        {live_upload_admission_capture(29, R"({"result": "TIED", "import_provider": "firestone"})"), true, CONSENT, ADMISSION_HISTORICAL},
        {live_upload_admission_capture(29, R"({"result": "TIED", "source": "hearthstone-local"})"), true, CONSENT, ADMISSION_HISTORICAL},
        {live_upload_admission_capture(29, R"({"result": "TIED", "source": "hdt-local"})"), true, CONSENT, ADMISSION_HISTORICAL},
        {live_upload_admission_capture(29, draw), true, Value(), ADMISSION_NO_CONSENT},
        {live_upload_admission_capture(29, draw), true, Value::map({}), ADMISSION_NO_CONSENT},
        {live_upload_admission_capture(29, R"({"result": "TIED", "capture_error": "no deck code"})"), true, CONSENT, ADMISSION_CAPTURE_ERROR},
    };
    for (const Case& c : cases) {
        // A call that throws ends the test here, so reaching the checks shows that the decision
        // came before the result and the deck size were judged.
        const LiveUploadAdmission decision = LiveUploadAdmissionPolicy::decide(c.record, c.live, c.consent);
        EXPECT_FALSE(decision.queue) << c.reason;
        EXPECT_EQ(decision.reason, c.reason);
    }
    // A provider alone does not make a capture historical; it has to be one that the policy knows.
    // The next line covers a capture with no provider at all.
    EXPECT_FALSE(LiveUploadAdmissionPolicy::historical(live_upload_admission_capture(30, R"({"import_provider": "other"})")));
    EXPECT_FALSE(LiveUploadAdmissionPolicy::historical(live_upload_admission_capture(30)));
}

}  // namespace
}  // namespace lorvane::store
