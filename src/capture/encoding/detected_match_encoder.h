#pragma once

// DetectedMatchEncoder: turns one finished game into the "mask-v2" match
// record over the active card universe: the queued deck and the opponent's
// starting-deck evidence as copy masks, both classes, the heroes, the
// universe that gives the masks their meaning, the rank and the times.
//
// Card identities and the deck class rule are injected; the encoder holds
// only immutable data after construction and is shared across threads as
// std::shared_ptr<const DetectedMatchEncoder>. Every refusal is a ValueError
// with one of the texts below or the text of the card, deck-code, deck-size,
// mask or packet rules it uses.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "capture/session/detected_match.h"
#include "cards/decks/deck_codes.h"
#include "cards/masks/copy_mask.h"
#include "cards/universe/card_identity.h"

namespace lorvane::capture {

inline constexpr std::string_view DRAWS_CANNOT_USE_PACKET = "Draws cannot use the win/loss packet";
inline constexpr std::string_view RANKED_STANDARD_ONLY = "The mask dictionary supports ranked Standard matches";
inline constexpr std::string_view NO_QUEUE_DECK_CODE = "No queue deck code was observed for this match";
// "Card dbfId " + id + " is not in active card universe".
inline constexpr std::string_view CARD_DBF_ID = "Card dbfId ";
inline constexpr std::string_view NOT_IN_ACTIVE_UNIVERSE = " is not in active card universe";
inline constexpr std::string_view EXPECTED_STANDARD_QUEUE_DECK = "Expected a Standard queue deck";
inline constexpr std::string_view MISSING_TIMESTAMP_OR_PATCH = "Missing log timestamp or patch";
inline constexpr std::string_view MATCH_TIMESTAMP_NEEDS_ZONE = "Match timestamp must include timezone";

inline constexpr std::string_view SOURCE_MASK_V2 = "mask-v2";
inline constexpr std::string_view DEFAULT_RANK = "Unknown";
// Copies of one card that a copy mask can hold.
inline constexpr int MAX_MASK_COPIES = 2;

// "Card dbfId <id> is not in active card universe".
[[nodiscard]] std::string dbf_not_in_universe(std::int64_t dbf_id);

class DetectedMatchEncoder {
public:
    // `heroes` is the hero class table (copied; frozen values share);
    // `patch_id` is the registry's patch id, if any.
    DetectedMatchEncoder(std::shared_ptr<const cards::CardIdentityIndex> identities,
                         cards::DeckClassResolver deck_class, Value heroes, std::optional<std::string> patch_id);

    [[nodiscard]] const cards::CardIdentityIndex& identities() const noexcept { return *identities_; }
    [[nodiscard]] const Value& heroes() const noexcept { return heroes_; }
    [[nodiscard]] const std::optional<std::string>& patch_id() const noexcept { return patch_id_; }
    [[nodiscard]] std::int64_t universe_version() const noexcept { return identities_->version(); }
    [[nodiscard]] std::int64_t mask_bits() const noexcept { return identities_->mask_bits(); }
    [[nodiscard]] const std::string& fingerprint() const noexcept { return identities_->fingerprint(); }
    // Active card id → position.
    [[nodiscard]] const cards::CardPositions& index() const noexcept { return identities_->active_index(); }
    // index() as a hashed lookup.
    [[nodiscard]] cards::CardPositionOf position_of() const {
        return [identities = identities_.get()](std::string_view id) { return identities->active_position(id); };
    }
    // Dbf id text → active card id.
    [[nodiscard]] const cards::CardIdentityIndex::IdMap& dbf() const noexcept { return identities_->by_dbf(); }
    [[nodiscard]] const cards::CopyMaskCodec& codec() const noexcept { return codec_; }

    // The active universe's canonical id of a card id, dbf id or alias; the
    // identity index's errors pass.
    [[nodiscard]] std::string canonical(std::string_view reference) const;
    // canonical() without throwing: true with `canonical` set, else false with
    // `refusal` set to the text canonical() fails with.
    [[nodiscard]] bool try_canonical(std::string_view reference, std::string& canonical, std::string& refusal) const {
        return identities_->try_canonical(reference, canonical, refusal);
    }
    // A deck code read with the active universe: each dbf id is an active dbf
    // id, else whatever canonical makes of its text; neither is a ValueError
    // dbf_not_in_universe. The code reader's errors pass.
    [[nodiscard]] cards::DecodedDeck deckstring(std::string_view code) const;
    // The copy mask of the cards' canonical ids (one entry per copy).
    [[nodiscard]] std::string mask(std::span<const std::string> card_ids) const;
    // mask() of ids canonical() already answered: they are not looked up again.
    [[nodiscard]] std::string canonical_mask(std::span<const std::string> canonical_ids) const;

    // The opponent's evidence: the canonical ids, at most MAX_MASK_COPIES of
    // each, in first-seen order with repeats; `excluded` gets every id the
    // universe does not know, in order, repeats kept.
    [[nodiscard]] std::vector<std::string> opponent_cards(std::span<const std::string> card_ids,
                                                          std::vector<std::string>& excluded) const;

    // The 32-entry "mask-v2" record of a finished ranked Standard game, after
    // these checks in order: a won or lost result, the ranked Standard route,
    // an observed deck code, the code's cards, a Standard code, a legal deck
    // size, a UTC time and a known patch, both masks, a valid win/loss packet
    // and a time with a UTC offset.
    [[nodiscard]] Value record(const DetectedMatchSnapshot& game, std::string_view rank = DEFAULT_RANK,
                               std::optional<std::int64_t> legend_rank = std::nullopt) const;

private:
    std::shared_ptr<const cards::CardIdentityIndex> identities_;
    cards::DeckClassResolver deck_class_;
    Value heroes_;
    std::optional<std::string> patch_id_;
    cards::CopyMaskCodec codec_;
};

}  // namespace lorvane::capture
