#pragma once

// ClassificationEvidencePolicy: how far a stored match record counts, from
// its labels and where they came from. Pure and total: it never throws, and a
// field that is missing or of another kind simply fails its test.
//
// Stored match record fields read: "source" ("mask-v2" for captures with
// copy masks, "hdt" and "hearthstone" for imports), "deck", "opponent",
// "own_class", "result" ("WON" or "LOST"), "own_mask", "incomplete",
// "capture_error", "deleted", "duplicate_of", "server_classified",
// "own_archetype_id", "local_classification" ({"own", "opponent", …}, each a
// result with "kind" and "name"), "server_display" ({"own", "opponent"}) and
// "game_type", also inside "capture_data" and "import_data".

#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::cards {

// The kinds of matchup evidence.
inline constexpr std::string_view EVIDENCE_RECORDED = "recorded";        // imported with labels on both sides
inline constexpr std::string_view EVIDENCE_CONFIRMED = "confirmed";      // both archetypes resolved by the server
inline constexpr std::string_view EVIDENCE_LOCAL = "local";              // both sides classified here, real
inline constexpr std::string_view EVIDENCE_PROVISIONAL = "provisional";  // classified here, a side provisional

inline constexpr std::string_view SOURCE_MASK_V2 = "mask-v2";
inline constexpr std::string_view SOURCE_HDT = "hdt";
inline constexpr std::string_view SOURCE_HEARTHSTONE = "hearthstone";
inline constexpr std::string_view FRIENDLY_GAME_TYPE = "GT_VS_FRIEND";

struct EvidenceEligibility {
    std::optional<std::string> matchup;  // an EVIDENCE_* kind, or none
    bool own_result = false;
    friend bool operator==(const EvidenceEligibility&, const EvidenceEligibility&) = default;
};

class ClassificationEvidencePolicy {
public:
    // The kind of matchup evidence, or none: none when "deck" or "opponent"
    // is "" or "unknown" (trimmed, case folded); an import is "recorded"
    // unless incomplete; a server-classified capture "confirmed"; another
    // capture counts only when both local results are real or provisional and
    // named exactly as its labels: "provisional" when either side is, else
    // "local".
    [[nodiscard]] std::optional<std::string> matchup(const Value& record) const;

    // Whether the record's own result counts in the player's own results: a
    // captured or imported game won or lost with an own mask, a known class
    // and an own label that is not "", "unknown" or "unidentified deck"; not
    // a capture error, deleted or a duplicate; complete unless only the
    // opponent is unknown; its own classification known (a local or server
    // entry of kind real or provisional, an own archetype id, or server
    // classified); and no friendly game.
    [[nodiscard]] bool own_result(const Value& record) const;

    [[nodiscard]] EvidenceEligibility inspect(const Value& record) const;
};

}  // namespace lorvane::cards
