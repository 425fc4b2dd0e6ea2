/*
 * Decides in two stages whether a captured record is queued for the live upload. The first stage
 * returns a short reason for a record that is no candidate; the second throws when a candidate
 * fails its checks. Text fields are read through one helper, so a null field compares as the empty
 * text.
 */
#include "store/records/live_upload_admission.h"

#include <array>
#include <cstdint>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "cards/masks/masks.h"

namespace lorvane::store {

namespace {

constexpr std::array<std::string_view, 3> HISTORICAL_PROVIDERS{"hdt", "firestone", "hearthstone"};
constexpr std::array<std::string_view, 3> HISTORICAL_SOURCES{"hdt-local", "firestone-local", "hearthstone-local"};

// A field as text: text as it is, null and absent as empty, anything else by
// its text form.
std::string admission_text_of(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

bool admission_one_of(std::string_view text, const std::array<std::string_view, 3>& names) {
    for (const std::string_view name : names) {
        if (text == name) return true;
    }
    return false;
}

std::int64_t expected_copies(const Value& record) {
    const std::string rule = admission_text_of(record["deck_size_rule_card_id"]);
    if (rule == SMALL_DECK_RULE_CARD) return 20;
    if (rule == LARGE_DECK_RULE_CARD) return 40;
    return 30;
}

}  // namespace

bool LiveUploadAdmissionPolicy::historical(const Value& record) {
    return admission_one_of(admission_text_of(record["import_provider"]), HISTORICAL_PROVIDERS) ||
           admission_one_of(admission_text_of(record["source"]), HISTORICAL_SOURCES);
}

LiveUploadAdmission LiveUploadAdmissionPolicy::decide(const Value& record, bool current_process_capture,
                                                      const Value& consent) {
    if (!current_process_capture) return {false, std::string(ADMISSION_NOT_LIVE)};
    if (historical(record)) return {false, std::string(ADMISSION_HISTORICAL)};
    if (is_empty_value(consent)) return {false, std::string(ADMISSION_NO_CONSENT)};
    if (!admission_text_of(record["capture_error"]).empty()) return {false, std::string(ADMISSION_CAPTURE_ERROR)};

    const Value& width = record["mask_bits"];
    // An empty width becomes 0 and an unreadable one becomes no number; both end in the same
    // ValueError as a negative width.
    const std::optional<std::int64_t> bits = is_empty_value(width) ? std::optional<std::int64_t>(0) : read_int(width);
    if (!bits || *bits <= 0) throw ValueError(std::string(LIVE_MATCH_WITHOUT_MASK_WIDTH));
    // The width goes on as an integer value, whatever form the record held it in.
    const Value mask_bits(*bits);
    const std::string own_mask = admission_text_of(record["own_mask"]);
    (void)cards::encode_packet(own_mask, admission_text_of(record["opponent_mask"]), admission_text_of(record["result"]), mask_bits);
    // The deck size is the number of features the own mask yields at this width. With the rule
    // card "JAIL_430" the count must be exactly 20; 19 or 30 throws.
    const auto copies = static_cast<std::int64_t>(cards::features(own_mask, mask_bits).size());
    if (copies != expected_copies(record)) throw ValueError(std::string(INVALID_PLAYER_DECK_SIZE));
    return {true, {}};
}

}  // namespace lorvane::store
