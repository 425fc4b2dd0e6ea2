#pragma once

// The live-game tracker's private picture of every entity a game mentioned.
// Records hold card ids that the log printed privately, so only the tracker
// and the two trackers it feeds ever see them; what leaves the projection is
// the blanked snapshot.
//
// Entity ids come from the log: small ids index a dense table, every other id
// costs one hash entry, so an id of 99999999 costs one record like any other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lorvane::capture {

// Entity id to a slot number.
class EntityIndex {
public:
    // Ids below this are looked up in a dense table (at most this many slots).
    static constexpr std::int64_t DENSE_LIMIT = 4096;

    [[nodiscard]] std::optional<std::size_t> find(std::int64_t id) const noexcept {
        if (id >= 0 && id < static_cast<std::int64_t>(dense_.size())) {
            const std::uint32_t slot = dense_[static_cast<std::size_t>(id)];
            if (slot != 0) return slot - 1;
            return std::nullopt;
        }
        if (id >= 0 && id < DENSE_LIMIT) return std::nullopt;
        const auto found = sparse_.find(id);
        if (found == sparse_.end()) return std::nullopt;
        return found->second;
    }
    // Records a new id (one not found).
    void insert(std::int64_t id, std::size_t slot);

private:
    std::vector<std::uint32_t> dense_;  // slot + 1; 0 for none
    std::unordered_map<std::int64_t, std::size_t> sparse_;
};

// One entity as the tracker knows it. A new record is empty but for its id
// and the turn in which it was first mentioned.
struct EntityRecord {
    std::int64_t entity_id = 0;
    std::int64_t player = 0;
    std::string card_id;
    std::string zone;
    std::int64_t position = 0;
    std::int64_t entered_turn = 0;
    bool original = false;  // in a deck before the game ran: a starting-deck card
    bool returned = false;
    bool public_ = false;
    bool mulliganed = false;
    std::int64_t original_owner = 0;
    std::string original_card_id;
    std::int64_t original_dbf = 0;
    std::optional<bool> secret;
    bool died = false;
    bool burned = false;
    std::optional<std::int64_t> cost;
    std::optional<std::int64_t> attack;
    std::string card_class;
    std::int64_t attacks_this_turn = 0;
    std::vector<std::string> state_flags;  // sorted
    std::optional<std::int64_t> health;
    std::int64_t damage = 0;
    std::int64_t board_order = 0;
    std::pair<std::int64_t, std::int64_t> assembled_halves{0, 0};
    bool physical = false;  // ever in DECK, HAND or SECRET
};

// The records in the order of first mention. A pointer or reference to a
// record stays valid only until the next record is added.
class EntityTable {
public:
    [[nodiscard]] EntityRecord* find(std::int64_t id) noexcept {
        const auto slot = index_.find(id);
        return slot ? &records_[*slot] : nullptr;
    }
    [[nodiscard]] const EntityRecord* find(std::int64_t id) const noexcept {
        const auto slot = index_.find(id);
        return slot ? &records_[*slot] : nullptr;
    }
    // The record of the id, added empty with `entered_turn` = `turn` when missing.
    EntityRecord& ensure(std::int64_t id, std::int64_t turn);

    // Moves a record of this table to the zone; the one way a record's zone changes.
    void move(EntityRecord& record, std::string_view zone);
    // The records in the SECRET zone: trackers that only matter while a
    // secret is in play look here before they scan the table.
    [[nodiscard]] std::size_t in_secret_zone() const noexcept { return in_secret_zone_; }

    [[nodiscard]] std::size_t size() const noexcept { return records_.size(); }
    [[nodiscard]] std::span<EntityRecord> records() noexcept { return records_; }
    [[nodiscard]] std::span<const EntityRecord> records() const noexcept { return records_; }

private:
    std::vector<EntityRecord> records_;
    EntityIndex index_;
    std::size_t in_secret_zone_ = 0;
};

// The raw CARDTYPE value per entity id ("MINION", "4", "ENCHANTMENT", ...).
class CardTypes {
public:
    // Empty when the entity has none.
    [[nodiscard]] std::string_view of(std::int64_t id) const noexcept {
        const auto slot = index_.find(id);
        return slot ? std::string_view(types_[*slot]) : std::string_view();
    }
    void set(std::int64_t id, std::string_view type);

private:
    std::vector<std::string> types_;
    EntityIndex index_;
};

// The move of one entity from one zone to another during one event.
struct ZoneChange {
    std::int64_t entity_id = 0;
    std::string from;
    std::string to;
    friend bool operator==(const ZoneChange&, const ZoneChange&) = default;
};

// One entry of the play or death history.
struct HistoryEntry {
    std::int64_t entity_id = 0;
    std::int64_t player = 0;
    std::string card_id;
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

}  // namespace lorvane::capture
