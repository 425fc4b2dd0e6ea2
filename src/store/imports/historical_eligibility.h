#pragma once

// Whether an imported game may enter the primary local history: the loader of
// the active card universe with its verified history timeline, the canonical
// conversion of a tracker record into a masked record of that universe, and
// the validator of the record's /match payload against the timeline. All of
// it is pure apart from the two public reads of the loader; nothing keeps
// state between calls. Every refusal is a ValueError with a fixed text (a
// payload lacking a field: MissingKeyError naming it).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/published/patch_timeline.h"
#include "base/value.h"
#include "cards/decks/deck_size_rules.h"
#include "contract/clock.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::account {
class Api;
}  // namespace lorvane::account

namespace lorvane::cards {
class MetadataCatalogRepository;
}  // namespace lorvane::cards

namespace lorvane::capture {
class DetectedMatchEncoder;
}  // namespace lorvane::capture

namespace lorvane::store {

// Loader failures.
inline constexpr std::string_view PUBLIC_TIMELINE_UNAVAILABLE = "Verified public history timeline is unavailable";
inline constexpr std::string_view TIMELINE_UNIVERSE_MISMATCH = "Public timeline does not match the active card universe";
inline constexpr std::string_view TIMELINE_COLLECTION_MISMATCH =
    "Public timeline does not match the active card collection";
inline constexpr std::string_view TIMELINE_MASK_WIDTH_MISMATCH =
    "Public timeline mask width does not match the active card collection";

// Conversion failures, in the order they are checked.
inline constexpr std::string_view MATCH_IS_DELETED = "Match is deleted";
inline constexpr std::string_view UNSUPPORTED_HISTORY_PROVIDER = "Unsupported local history provider";
inline constexpr std::string_view ONLY_RANKED_STANDARD = "Only Ranked Standard matches can be sent";
inline constexpr std::string_view DRAWS_CANNOT_BE_SENT = "Draws cannot be sent";
inline constexpr std::string_view SYNC_CARD_STATE = "Sync card state before sending";
inline constexpr std::string_view PLAYER_CLASS_UNKNOWN = "Player class is unknown";
inline constexpr std::string_view NO_COMPLETE_PLAYER_DECK = "No complete player deck was found in tracker history";

// The providers whose records may be converted.
inline constexpr std::string_view HISTORY_PROVIDERS[] = {"hdt", "firestone", "hearthstone"};

// One card row of a universe table.
struct UniverseCard {
    std::int64_t position = 0;
    std::string card_id;
    std::string name;  // the "name" column, else the card id
};

// The rows of a universe table ("columns" naming index_id, card_id and name;
// without columns the row order [position, card id, dbf id, name, ...]),
// sorted by position. Rows that cannot be read are skipped.
[[nodiscard]] std::vector<UniverseCard> universe_cards(const Value& universe);

struct ImportRuntime {
    Value registry;  // the active Standard registry
    Value timeline;  // its verified history timeline, with size rules
};

// The active Standard registry through fetch_active_card_collection, then its
// timeline through timeline_from_public. The client's and the checks' errors
// pass unchanged.
[[nodiscard]] ImportRuntime import_runtime(
    account::Api& public_client, const std::optional<std::filesystem::path>& root,
    const std::shared_ptr<cards::MetadataCatalogRepository>& catalog = nullptr);

// The Standard timeline of the public client, checked against the registry.
[[nodiscard]] Value timeline_from_public(account::Api& public_client, const Value& registry);

// The timeline of a timeline answer ({"ok", "timeline"}) checked against the
// registry: PUBLIC_TIMELINE_UNAVAILABLE unless the answer is a map whose
// "timeline" is a map; universe_id (whole numbers, missing 0), then
// collection_hash (text), then mask_bits (whole numbers) must match. A
// timeline without deck_size_rules (or an empty one) comes back with the
// rules of the registry universe's card ids in position order.
[[nodiscard]] Value checked_import_timeline(const Value& registry, const Value& answer);

// The canonical masked record of a tracker record in the registry's active
// universe, or a ValueError with the text of the first failing check. The
// encoder is the given one, else one built from the registry. The record's
// dates are read in `zone`, else in the host's zone.
[[nodiscard]] Value build_imported_match_record(const Value& record, const Value& registry,
                                                std::shared_ptr<const capture::DetectedMatchEncoder> encoder = {},
                                                const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK,
                                                const date::time_zone* zone = nullptr);

// What build_imported_match_record may take for granted about a record.
enum class ImportedRecordForm : std::uint8_t {
    raw,         // any row, a stored record among them: normalised whole
    normalized,  // a record normalize_record made just now (the HDT decoder's): its
                 // fields the conversion leaves alone are not checked again
};

// A judged record: the canonical record, or (absent) the refusal's text.
struct ImportedMatchRecord {
    std::optional<Value> record;
    std::string refusal;
};

// build_imported_match_record without throwing for the refusals of its own
// checks, of the card ids and of the deck size: the same record, or the text
// it fails with. Errors of the deck code reader and of normalising still
// throw as there.
[[nodiscard]] ImportedMatchRecord judge_imported_match_record(
    const Value& record, const Value& registry, std::shared_ptr<const capture::DetectedMatchEncoder> encoder = {},
    ImportedRecordForm form = ImportedRecordForm::raw, const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK,
    const date::time_zone* zone = nullptr);

// The /match body a canonical record is validated with: its wire body with
// played_at set to the record's played_at_utc and without source and
// client_match_id.
[[nodiscard]] Value historical_match_payload(const Value& canonical, const Value& wire_body);

// Checks /match payloads of imported games against one timeline. Immutable.
class HistoricalMatchValidator {
public:
    // Reads the timeline's entry times and size rules once (the resolver's
    // errors pass unchanged).
    explicit HistoricalMatchValidator(const Value& timeline);

    [[nodiscard]] const account::PatchTimelineResolver& patches() const noexcept { return patches_; }
    [[nodiscard]] const cards::DeckSizeRuleResolver& deck_sizes() const noexcept { return sizes_; }

    // The timeline entry in force at the payload's played_at, or a ValueError
    // whose text is the reason code of the first failing check (now in
    // seconds since the epoch).
    [[nodiscard]] Value validate(const Value& payload, double now) const;

private:
    account::PatchTimelineResolver patches_;
    cards::DeckSizeRuleResolver sizes_;
};

}  // namespace lorvane::store
