#pragma once

// Whether a freshly captured record may go to the live upload at all. Only a
// capture of the running process with a consent stamp, neither imported nor
// incomplete, is a candidate; a candidate must then carry a valid match
// packet and a deck of a legal size, or the capture is at fault.

#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::store {

inline constexpr std::string_view LIVE_MATCH_WITHOUT_MASK_WIDTH =
    "Live match requires an explicit card-universe mask width";
inline constexpr std::string_view INVALID_PLAYER_DECK_SIZE = "Invalid player deck size";

// The short reasons of a declined record.
inline constexpr std::string_view ADMISSION_NOT_LIVE = "not-live";
inline constexpr std::string_view ADMISSION_HISTORICAL = "historical";
inline constexpr std::string_view ADMISSION_NO_CONSENT = "no-consent";
inline constexpr std::string_view ADMISSION_CAPTURE_ERROR = "capture-error";

// The deck-size rule cards and the deck sizes they allow (30 without one).
inline constexpr std::string_view SMALL_DECK_RULE_CARD = "JAIL_430";
inline constexpr std::string_view LARGE_DECK_RULE_CARD = "TIME_005";

struct LiveUploadAdmission {
    bool queue = false;
    std::string reason;  // empty when admitted
    friend bool operator==(const LiveUploadAdmission&, const LiveUploadAdmission&) = default;
};

class LiveUploadAdmissionPolicy {
public:
    // The decision for a normalised record. Declines, in this order: not a
    // capture of this process, historical, an empty consent stamp, a capture
    // error. A candidate is then checked, failing with a ValueError: a mask
    // width above 0 (LIVE_MATCH_WITHOUT_MASK_WIDTH), a valid match packet of
    // the two masks and the result (the packet codec's texts, e.g. "Expected
    // WON or LOST"), and an own deck of 30 copies, 20 with the rule card
    // SMALL_DECK_RULE_CARD or 40 with LARGE_DECK_RULE_CARD
    // (INVALID_PLAYER_DECK_SIZE). The packet is only built to check it.
    [[nodiscard]] static LiveUploadAdmission decide(const Value& record, bool current_process_capture,
                                                    const Value& consent);
    // Whether the record came from a history import: its import_provider is
    // "hdt", "firestone" or "hearthstone", or its source is "hdt-local",
    // "firestone-local" or "hearthstone-local".
    [[nodiscard]] static bool historical(const Value& record);
};

}  // namespace lorvane::store
