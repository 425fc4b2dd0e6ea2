#pragma once

// CardIdentityIndex: the one authority that turns whatever a log line, a deck
// code or an old record calls a card (its card id, its dbf id as text or
// number, or a retired alias) into the canonical card id of the active card
// universe, and refuses every card without a position in it.
//
// The index is immutable after construction and shared as
// std::shared_ptr<const CardIdentityIndex>; any thread may read it without a
// lock.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/value.h"
#include "cards/masks/copy_mask.h"

namespace lorvane::cards {

inline constexpr std::string_view DUPLICATE_CARD_IDENTITY = "Duplicate card identity in mask dictionary";
inline constexpr std::string_view AMBIGUOUS_DBF_IDENTITY = "Ambiguous active card dbf identity";
// Followed by the card reference.
inline constexpr std::string_view UNKNOWN_CARD_IDENTITY = "Unknown card identity: ";
inline constexpr std::string_view CARD_OUTSIDE_ACTIVE_MASK = "Card outside active mask dictionary: ";

// One universe row.
struct CardIdentity {
    std::int64_t index_id = 0;  // the row's position
    std::string card_id;
    Value dbf_id;         // as the row has it: integer, text or null
    Value name;           // as the row has it
    bool active = false;  // the row's active value is not empty
    friend bool operator==(const CardIdentity&, const CardIdentity&) = default;
};

class CardIdentityIndex {
public:
    using IdMap = std::map<std::string, std::string, std::less<>>;
    using IdSet = std::set<std::string, std::less<>>;

    // Validates the universe (its errors pass unchanged) and indexes its rows.
    // `aliases` maps retired card ids to card ids, `metadata_dbf` dbf id text to
    // card ids, `known_cards` lists card ids known outside the universe; all
    // are copied. Fails with DUPLICATE_CARD_IDENTITY when a card id occurs in
    // two rows, and with AMBIGUOUS_DBF_IDENTITY when two active rows share a
    // dbf id.
    explicit CardIdentityIndex(const Value& universe, IdMap aliases = {}, IdMap metadata_dbf = {},
                               IdSet known_cards = {});

    // An index of a universe alone (made without aliases, metadata dbf ids or
    // known cards) completed with them: the very index
    // CardIdentityIndex(universe, aliases, metadata_dbf, known_cards) is, so
    // a universe can be indexed before the catalog that names the rest is
    // read.
    [[nodiscard]] CardIdentityIndex with_catalog(IdMap aliases, IdMap metadata_dbf, const IdSet& known_cards) &&;

    // The canonical card id of an active universe card: an active card id as
    // it is, then a dbf id of an active row, then one replacement through
    // `aliases` (else `metadata_dbf`), which is not followed further. A result
    // known nowhere fails with UNKNOWN_CARD_IDENTITY, a known one outside the
    // active rows with CARD_OUTSIDE_ACTIVE_MASK, each followed by that value.
    [[nodiscard]] std::string canonical(std::string_view reference) const;
    // canonical() without throwing: true with `canonical` set, else false with
    // `refusal` set to the text canonical() fails with.
    [[nodiscard]] bool try_canonical(std::string_view reference, std::string& canonical, std::string& refusal) const;
    // An active card id and its position, as the index keeps them.
    using ActiveCard = std::pair<const std::string, std::int64_t>;
    // try_canonical with the canonical id's position: the index's own entry
    // of the id canonical() gives (its key is that id), else null with
    // `refusal` set to the text canonical() fails with. One lookup serves
    // both the id and the mask position.
    [[nodiscard]] const ActiveCard* try_active(std::string_view reference, std::string& refusal) const;
    // A dbf id given as a number: 1234 is looked up as "1234".
    [[nodiscard]] std::string canonical(std::int64_t reference) const;

    // The universe's "version" (its id), "mask_bits" and "mapping_sha256".
    [[nodiscard]] std::int64_t version() const noexcept { return version_; }
    [[nodiscard]] std::int64_t mask_bits() const noexcept { return mask_bits_; }
    [[nodiscard]] const std::string& fingerprint() const noexcept { return fingerprint_; }
    // Every row in universe order, active and inactive.
    [[nodiscard]] const std::vector<CardIdentity>& cards() const noexcept { return cards_; }
    // Card id of each active row → its position; the position map of masks.
    [[nodiscard]] const CardPositions& active_index() const noexcept { return active_index_; }
    // The position of an active card id in active_index(), or null.
    [[nodiscard]] const std::int64_t* active_position(std::string_view card_id) const noexcept {
        const auto found = active_positions_.find(card_id);
        return found == active_positions_.end() ? nullptr : &found->second;
    }
    // Dbf id of each active row that has one (an integer in decimal, a text as
    // it is) → card id.
    [[nodiscard]] const IdMap& by_dbf() const noexcept { return by_dbf_; }
    [[nodiscard]] const IdMap& aliases() const noexcept { return aliases_; }
    [[nodiscard]] const IdMap& metadata_dbf() const noexcept { return metadata_dbf_; }
    // The given known card ids and every card id of the universe.
    [[nodiscard]] const IdSet& known_cards() const noexcept { return known_cards_; }

private:
    struct IdHash {
        using is_transparent = void;
        // Card ids are short ("CORE_CS2_024"): up to sixteen characters are
        // read as two words and mixed, longer ones hashed whole.
        [[nodiscard]] std::size_t operator()(std::string_view id) const noexcept {
            if (id.size() > 16) return std::hash<std::string_view>{}(id);
            std::uint64_t first = 0;
            std::uint64_t last = 0;
            if (id.size() >= 8) {
                std::memcpy(&first, id.data(), 8);
                std::memcpy(&last, id.data() + id.size() - 8, 8);
            } else if (!id.empty()) {
                std::memcpy(&first, id.data(), id.size());
            }
            std::uint64_t mixed = (first * 0x9E3779B97F4A7C15ULL) ^ (last + id.size()) * 0xC2B2AE3D27D4EB4FULL;
            mixed ^= mixed >> 29;
            return static_cast<std::size_t>(mixed * 0x165667B19E3779F9ULL ^ mixed >> 32);
        }
    };

    std::int64_t version_ = 0;
    std::int64_t mask_bits_ = 0;
    std::string fingerprint_;
    std::vector<CardIdentity> cards_;
    CardPositions active_index_;
    // active_index_ again, hashed: the first test of canonical() and the
    // position lookups of masks.
    std::unordered_map<std::string, std::int64_t, IdHash, std::equal_to<>> active_positions_;
    IdMap by_dbf_;
    IdMap aliases_;
    IdMap metadata_dbf_;
    IdSet known_cards_;
};

}  // namespace lorvane::cards
