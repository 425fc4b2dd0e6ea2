/*
 * Pairs the cards replaced by the Atlas effect with the entities created in their place, and notes
 * which of these have come back. `observe` builds one row per pair from burned-card metadata,
 * trigger blocks and copy tags; either half may arrive first, and the other fills the gap later.
 * `snapshot` turns the rows into one effect per player, with card details limited to what the
 * `own` player may know, and then adds the fixed effects whose markers are in PLAY. Events must
 * come in log order, since open blocks, the pending entity and the metadata kind carry over
 * between them.
 */
#include "capture/live/special_cards.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include "capture/live/entity_table.h"
#include "capture/live/tag_target.h"
#include "capture/logs/power_log.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view SPECIAL_TRIGGER_BLOCK = "TRIGGER";
constexpr std::string_view TRIGGER_VISUAL = "TRIGGER_VISUAL";
constexpr std::string_view BURNED_CARD = "BURNED_CARD";
constexpr std::string_view COPIED_FROM_ENTITY_ID = "COPIED_FROM_ENTITY_ID";
constexpr std::string_view SPECIAL_HAND = "HAND";
constexpr std::string_view SPECIAL_PLAY = "PLAY";

// A whole number over the whole text; none for anything else or an overflow.
std::optional<std::int64_t> whole_number(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Text such as "12a" parses as 12 but stops before the end, so it gives none.
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

const ActiveEffect* active_effect_of(std::string_view marker) noexcept {
    for (const ActiveEffect& effect : ACTIVE_EFFECTS) {
        if (effect.marker == marker) return &effect;
    }
    return nullptr;
}

}  // namespace

bool SpecialCardTracker::is_active_player(std::int64_t player) const {
    return std::find(active_players_.begin(), active_players_.end(), player) != active_players_.end();
}

// The remembered players cover an enchantment that has triggered but is no longer in PLAY; the
// table covers one that has not triggered yet.
bool SpecialCardTracker::atlas_active(std::int64_t player, const EntityTable& entities) const {
    if (is_active_player(player)) return true;
    for (const EntityRecord& record : entities.records()) {
        if (record.player == player && record.zone == SPECIAL_PLAY && record.card_id == ATLAS_ENCHANTMENT) return true;
    }
    return false;
}

// Records a burned card as the original half of a row. A card without a known player, or whose
// player has no Atlas effect, is left out.
void SpecialCardTracker::burn(std::int64_t entity, EntityTable& entities) {
    EntityRecord* record = entities.find(entity);
    const std::int64_t player = record != nullptr ? record->player : 0;
    if (player == 0 || !atlas_active(player, entities)) return;
    // The same card can be reported again, and a second row would count it twice.
    for (const Row& row : rows_) {
        if (row.original_entity == entity) return;
    }
    // If the new entity came first, its row is waiting: new 31 with original 0 becomes new 31 with
    // original 20. Otherwise a row opens with new entity 0.
    const auto open = std::find_if(rows_.begin(), rows_.end(),
                                   [&](const Row& row) { return row.player == player && row.original_entity == 0; });
    if (open != rows_.end()) {
        open->original_entity = entity;
    } else {
        rows_.push_back(Row{player, 0, entity, false});
    }
    // From here on `snapshot` may show this card to the other player as well.
    if (record != nullptr && !record->card_id.empty()) record->public_ = true;
}

// Tries the new entity first, then the source it was copied from. If entity 55 is in no row but
// was copied from 20, the row with original 20 is marked. An entity that matches neither way
// changes nothing.
void SpecialCardTracker::returned(std::int64_t entity) {
    const auto copy = copied_from_.find(entity);
    for (Row& row : rows_) {
        if (row.new_entity == entity) {
            row.returned = true;
            return;
        }
    }
    if (copy == copied_from_.end()) return;
    for (Row& row : rows_) {
        if (row.original_entity == copy->second) {
            row.returned = true;
            return;
        }
    }
}

void SpecialCardTracker::observe(const PowerLogEvent& event, EntityTable& entities) {
    if (event.ignored) return;

    // The created entity stays pending through the tag events that follow it, and the first event
    // without a tag ends that. Tags are resolved with it below.
    if (event.created_entity) {
        pending_ = *event.created_entity;
    } else if (!event.tag) {
        pending_.reset();
    }

    // Blocks without a source are pushed too, so that each block end pops its own block.
    if (!event.block_start.empty()) {
        OpenBlock block{event.block_start, false, 0, {}, {}};
        if (event.block_source) {
            block.has_source = true;
            block.source_entity = event.block_source->entity_id;
            block.source_card_id = event.block_source->card_id;
            block.trigger = event.block_source->trigger;
        }
        blocks_.push_back(std::move(block));
    }

    // Entity items count only while the last metadata heading is BURNED_CARD. An event without
    // metadata closes the list, so later items cannot be taken for burned cards.
    if (event.metadata) {
        if (const auto* begin = std::get_if<MetadataBegin>(&*event.metadata)) {
            metadata_kind_ = begin->name;
        } else if (const auto* item = std::get_if<MetadataEntity>(&*event.metadata); item && metadata_kind_ == BURNED_CARD) {
            // Has to come before `burn`, which makes a record public only if its card id is known.
            if (!item->card_id.empty()) {
                if (EntityRecord* record = entities.find(item->entity_id)) record->card_id = item->card_id;
            }
            burn(item->entity_id, entities);
        }
    } else {
        metadata_kind_.clear();
    }

    if (event.tag && event.tag->name == COPIED_FROM_ENTITY_ID) {
        const auto entity = tag_target_entity(event.tag_target, pending_);
        const auto source = whole_number(event.tag->value);
        if (entity && source) copied_from_[*entity] = *source;
    }

    // Only the innermost block is examined, so events in a block nested inside the Atlas trigger
    // are not credited to it.
    if (!blocks_.empty() && blocks_.back().type == SPECIAL_TRIGGER_BLOCK && blocks_.back().has_source) {
        const OpenBlock& top = blocks_.back();
        const EntityRecord* source = entities.find(top.source_entity);
        // The id given by the block wins over the table's, but the record is still needed for the
        // player.
        const std::string_view card_id =
            !top.source_card_id.empty() ? std::string_view(top.source_card_id)
                                        : (source != nullptr ? std::string_view(source->card_id) : std::string_view());
        if (card_id == ATLAS_ENCHANTMENT && source != nullptr && source->player != 0) {
            const std::int64_t player = source->player;
            if (!is_active_player(player)) active_players_.push_back(player);
            if (event.created_entity && top.trigger == TRIGGER_VISUAL) {
                const std::int64_t created = *event.created_entity;
                const bool known = std::any_of(rows_.begin(), rows_.end(),
                                               [&](const Row& row) { return row.new_entity == created; });
                if (!known) {
                    // The counterpart of the search in `burn`: the player's first row without a
                    // new entity takes this one, so pairs form in order of arrival.
                    const auto open = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) {
                        return row.player == player && row.new_entity == 0;
                    });
                    if (open != rows_.end()) {
                        open->new_entity = created;
                    } else {
                        rows_.push_back(Row{player, created, 0, false});
                    }
                }
            }
            if (event.subspell_source != 0) returned(event.subspell_source);
        }
    }

    // Runs after each event that is not ignored, because a copy tag or a move to HAND can come
    // well after the row was made. Rows added by this same event are covered too.
    for (Row& row : rows_) {
        if (row.original_entity == 0 && row.new_entity != 0) {
            const auto copy = copied_from_.find(row.new_entity);
            if (copy != copied_from_.end()) row.original_entity = copy->second;
        }
        if (row.new_entity != 0) {
            const EntityRecord* record = entities.find(row.new_entity);
            if (record != nullptr && record->zone == SPECIAL_HAND) row.returned = true;
        }
    }

    // Popped last, so an event that ends a block is still handled as part of it.
    if (event.block_end && !blocks_.empty()) blocks_.pop_back();
}

std::vector<TrackedEffect> SpecialCardTracker::snapshot(const EntityTable& entities, std::int64_t own) const {
    std::vector<TrackedEffect> effects;

    // A player may be known from a trigger, a row or an enchantment in PLAY. Sorting and removing
    // duplicates leaves one effect each, ordered by player number.
    std::vector<std::int64_t> atlas_players = active_players_;
    for (const Row& row : rows_) atlas_players.push_back(row.player);
    for (const EntityRecord& record : entities.records()) {
        if (record.zone == SPECIAL_PLAY && record.card_id == ATLAS_ENCHANTMENT) atlas_players.push_back(record.player);
    }
    std::sort(atlas_players.begin(), atlas_players.end());
    atlas_players.erase(std::unique(atlas_players.begin(), atlas_players.end()), atlas_players.end());

    // Stands in for an absent record, so the reads below need no null checks. It is static so that
    // the returned reference stays valid.
    static const EntityRecord missing;
    const auto record_of = [&](std::int64_t id) -> const EntityRecord& {
        const EntityRecord* record = id != 0 ? entities.find(id) : nullptr;
        return record != nullptr ? *record : missing;
    };

    for (const std::int64_t player : atlas_players) {
        if (player == 0) continue;
        const bool mine = player == own;
        std::size_t count = 0;
        std::size_t returned_count = 0;
        for (const Row& row : rows_) {
            if (row.player != player) continue;
            ++count;
            if (row.returned) ++returned_count;
        }
        // Without the count check, a player with no rows would pass as having everything back.
        const bool all_returned = count > 0 && returned_count == count;
        TrackedEffect effect;
        effect.player = player;
        effect.source_card_id = ATLAS_SOURCE;
        effect.name = ATLAS_NAME;
        // For another player, returned rows stay listed until all are back. With 2 of 3 returned
        // the effect is ambiguous and those rows are not dropped for it; with 3 of 3 no card is
        // listed and nothing is ambiguous.
        effect.ambiguous = !mine && returned_count > 0 && !all_returned;
        for (const Row& row : rows_) {
            if (row.player != player) continue;
            // Filled before the skips below, so originals of returned rows are included.
            if (row.original_entity != 0) effect.replaced_entities.push_back(row.original_entity);
            const EntityRecord& replacement = record_of(row.new_entity);
            const EntityRecord& original = record_of(row.original_entity);
            if ((row.returned && mine) || all_returned) continue;
            // A replacement already known to everyone is no longer listed as stored, whoever owns
            // it.
            if (replacement.public_ && !replacement.card_id.empty()) continue;
            StoredEffectCard card;
            // Another player's new entity is withheld, since its id would tie the stored card to
            // one entity.
            card.entity_id = mine ? row.new_entity : 0;
            card.original_entity_id = row.original_entity;
            if (mine || original.public_) {
                card.card_id = original.card_id;
            } else if (replacement.public_) {
                card.card_id = replacement.card_id;
            }
            if (mine || replacement.public_) card.cost = replacement.cost;
            // With no replacement cost to show, the original's cost less one is used, never below
            // zero: 5 gives 4, and 0 stays 0.
            if (!card.cost && (mine || original.public_) && original.cost) {
                card.cost = std::max<std::int64_t>(0, *original.cost - 1);
            }
            effect.cards.push_back(std::move(card));
        }
        effects.push_back(std::move(effect));
    }

    // Marks where the fixed effects begin, so the duplicate check below skips the Atlas entries.
    // Two markers of one player with the same source give a single effect.
    const std::size_t atlas_count = effects.size();
    for (const EntityRecord& record : entities.records()) {
        if (record.player == 0 || record.zone != SPECIAL_PLAY) continue;
        const ActiveEffect* active = active_effect_of(record.card_id);
        if (active == nullptr) continue;
        const bool listed = std::any_of(effects.begin() + static_cast<std::ptrdiff_t>(atlas_count), effects.end(),
                                        [&](const TrackedEffect& e) {
                                            return e.player == record.player && e.source_card_id == active->source;
                                        });
        if (listed) continue;
        TrackedEffect effect;
        effect.player = record.player;
        effect.source_card_id = active->source;
        effect.name = active->name;
        effect.description = active->description;
        effects.push_back(std::move(effect));
    }
    return effects;
}

}  // namespace lorvane::capture
