/*
 * Collects the cards related to one card, with a title, a note and a flag for completeness, and
 * decides whether a card hovered in the game may be reported. The constructor indexes the metadata
 * by dbf id, and the lookups then resolve links through that index. pool starts from base_pool,
 * which tries the sideboard, the discover rules, the documented links and a plain notice in that
 * order, and then merges the options currently offered in the game. visible_game_hover uses none
 * of this and reads just its payload and the snapshot.
 */
#include "features/overlay/related_cards.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include "base/case_fold.h"
#include "base/text.h"
#include "capture/live/card_fields.h"
#include "capture/live/main_deck.h"
#include "features/overlay/card_text.h"
#include "features/overlay/discover_rules.h"

namespace lorvane::overlay {

namespace {

using capture::OverlaySnapshot;

// Falls back to one shared static Value, so callers can index the result without a null check and
// the returned reference outlives the call.
const Value& record_of(const Value& metadata, std::string_view id) {
    static const Value none;
    const Value* record = capture::card_fields::record(metadata, id);
    return record != nullptr ? *record : none;
}

bool has_tag(const Value& card, std::string_view tag) {
    const Value& mechanics = card["mechanics"];
    if (!mechanics.is_sequence()) return false;
    return std::any_of(mechanics.items().begin(), mechanics.items().end(),
                       [&](const Value& m) { return m.is_string() && m.as_string() == tag; });
}

std::string link_text(const Value& value) {
    if (value.is_double()) {
        const double d = value.as_double();
        if (d == static_cast<double>(static_cast<std::int64_t>(d))) return std::to_string(static_cast<std::int64_t>(d));
    }
    return text_form(value);
}

bool contains_id(const std::vector<std::pair<std::string, std::int64_t>>& cards, const std::string& id) {
    return std::any_of(cards.begin(), cards.end(), [&](const auto& c) { return c.first == id; });
}

}  // namespace

// Metadata that is not a map becomes an empty map, so the as_map loop below can rely on its type.
// discover_ is built from metadata_, so metadata_ must stay declared before it in the class:
// members are initialised in declaration order.
CardRelations::CardRelations(Value metadata, std::optional<Value> policy, std::function<std::string()> today)
    : metadata_(metadata.is_map() ? std::move(metadata) : Value::map({})),
      discover_(metadata_, std::move(policy), std::move(today)) {
    for (const auto& [id, card] : metadata_.as_map()) {
        // If two cards share a dbf id, the one visited later replaces the earlier one.
        if (const auto dbf = capture::card_fields::dbf_id(card)) dbf_[std::to_string(*dbf)] = id;
    }
}

// Sorts by cost, then case-folded name, then id. The leading bool is true for a card without a
// cost, which puts it after the priced ones instead of among those costing 0. A nameless card
// sorts by its id.
void CardRelations::mana_order(std::vector<std::pair<std::string, std::int64_t>>& cards) const {
    using Key = std::tuple<bool, std::int64_t, std::string, std::string>;
    std::vector<std::pair<Key, std::pair<std::string, std::int64_t>>> keyed;
    keyed.reserve(cards.size());
    for (auto& entry : cards) {
        const auto cost = capture::card_fields::number(metadata_, entry.first, "cost");
        const std::string_view name = capture::card_fields::text(metadata_, entry.first, "name");
        // The key copies the id before emplace_back moves the entry, since std::move itself is
        // just a cast.
        keyed.emplace_back(Key{!cost.has_value(), cost.value_or(0), case_fold(name.empty() ? entry.first : name), entry.first},
                           std::move(entry));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    cards.clear();
    for (auto& [key, entry] : keyed) cards.push_back(std::move(entry));
}

// Walks the links depth first with a stack. Cards that are not collectible are expanded further,
// while collectible ones are listed but not followed: if A links to token B and B to collectible
// C, the result is B and C, without C's own links.
DocumentedLinks CardRelations::documented_links(std::string_view card_id) const {
    DocumentedLinks result;
    // Seeding the set with the starting card keeps it out of its own links, and the set also ends
    // cycles.
    std::set<std::string> visited = {std::string(card_id)};
    std::set<std::string> missing;
    std::vector<std::string> to_expand = {std::string(card_id)};
    while (!to_expand.empty()) {
        const std::string current = std::move(to_expand.back());
        to_expand.pop_back();
        const Value& card = record_of(metadata_, current);
        std::vector<std::string> values;
        for (const std::string_view field : {"relatedCardIds", "relatedCardDbfIds", "entourage"}) {
            const Value& list = card[field];
            if (!list.is_sequence()) continue;
            for (const Value& v : list.items()) values.push_back(link_text(v));
        }
        if (!is_empty_value(card["heroPowerDbfId"])) values.push_back(link_text(card["heroPowerDbfId"]));
        for (const std::string& value : values) {
            std::string linked;
            // A value is tried as a card id first and as a dbf id second. Values matching neither
            // are gathered in a set, so a repeated one counts once.
            if (capture::card_fields::record(metadata_, value) != nullptr) {
                linked = value;
            } else if (const auto found = dbf_.find(value); found != dbf_.end()) {
                linked = found->second;
            } else {
                missing.insert(value);
                continue;
            }
            if (!visited.insert(linked).second) continue;
            result.links.push_back(linked);
            const Value& collectible = record_of(metadata_, linked)["collectible"];
            if (!(collectible.is_bool() && collectible.as_bool())) to_expand.push_back(linked);
        }
    }
    result.missing = static_cast<std::int64_t>(missing.size());
    return result;
}

RelatedPool CardRelations::base_pool(std::string_view card_id, const OverlaySnapshot* snapshot, bool own) const {
    const Value& card = record_of(metadata_, card_id);
    if (snapshot != nullptr && own && snapshot->format == "FT_STANDARD") {
        const auto parent = capture::card_fields::dbf_id(card);
        RelatedPool pool;
        bool any = false;
        for (const auto& row : capture::decode_sideboards(snapshot->deck_code)) {
            if (!parent || row.parent_dbf != *parent) continue;
            // Set before the lookup, so a sideboard whose cards are all unresolved still returns
            // here, as an empty and incomplete pool, and does not fall through to the links.
            any = true;
            const auto found = dbf_.find(std::to_string(row.card_dbf));
            if (found == dbf_.end()) {
                pool.complete = false;
                continue;
            }
            pool.cards.emplace_back(found->second, row.copies);
        }
        if (any) {
            pool.title = TITLE_SIDEBOARD;
            pool.note = NOTE_SIDEBOARD;
            return pool;
        }
    }

    const DocumentedLinks links = documented_links(card_id);
    const bool has_links = !links.links.empty();
    const std::string description = plain_text(card["text"]);
    const std::string lowered = lower_case(description);
    // These cards pick from a fixed set, so when links are documented the discover rules are
    // skipped and the links are used.
    const bool fixed_choice = has_tag(card, "CHOOSE_ONE") || has_tag(card, "TITAN") || contains_whole(lowered, "adapt") ||
                              lowered.find("choose one") != std::string::npos;
    if (snapshot != nullptr && !(fixed_choice && has_links)) {
        const auto resolved = discover_.resolve(card_id, snapshot, own);
        // An empty discover result is accepted only when there are no links to show instead.
        if (resolved && (!resolved->rows.empty() || !has_links)) {
            RelatedPool pool;
            pool.cards = resolved->rows;
            for (const std::string& link : links.links) {
                if (!contains_id(pool.cards, link)) pool.cards.emplace_back(link, 1);
            }
            mana_order(pool.cards);
            const Rules rules = compile_rules(card["text"]);
            // all_of is true for an empty range, hence the separate check that there are rules at
            // all.
            const bool in_deck = !rules->empty() && std::all_of(rules->begin(), rules->end(), [](const Rule& r) {
                return r.source == "deck" && !r.opponent;
            });
            pool.title = in_deck ? TITLE_IN_DECK : TITLE_DISCOVER;
            pool.complete = resolved->complete;
            const bool odds = in_deck && resolved->complete && !resolved->rows.empty();
            if (odds) {
                // Each resolved row gets the same chance: 12 rows give 3 / 12 = 0.25, and 3 or
                // fewer give 1. Cards added from links get no chance and are left out of
                // choice_cards below.
                const double p = std::min(1.0, 3.0 / static_cast<double>(resolved->rows.size()));
                for (const auto& [id, count] : resolved->rows) pool.offer_probabilities.emplace_back(id, p);
            }
            pool.note = resolved->note;
            if (has_links) pool.note += NOTE_WITH_LINKS;
            if (links.missing > 0) {
                pool.note += " · " + std::to_string(links.missing) + std::string(NOTE_MISSING_LINKS);
                pool.complete = false;
            }
            if (odds) pool.note += NOTE_ODDS;
            for (const auto& [id, count] : resolved->rows) pool.choice_cards.push_back(id);
            return pool;
        }
    }

    // Also taken when every link is unresolved. The pool then has no cards, and its note gives the
    // number missing.
    if (has_links || links.missing > 0) {
        RelatedPool pool;
        pool.title = TITLE_RELATED;
        for (const std::string& link : links.links) pool.cards.emplace_back(link, 1);
        mana_order(pool.cards);
        pool.note = links.missing > 0
                        ? std::to_string(links.missing) + std::string(NOTE_MISSING_LINKS) + ". " + std::string(NOTE_RELATED)
                        : std::string(NOTE_RELATED);
        pool.complete = links.missing == 0;
        return pool;
    }

    const auto notice = [](std::string_view title, std::string_view note) {
        RelatedPool pool;
        pool.title = title;
        pool.note = note;
        pool.complete = false;
        return pool;
    };
    // The first match decides, so a card that both assembles and discovers gets the assemble
    // notice.
    if (has_tag(card, "ASSEMBLE") || contains_whole(lowered, "assemble")) return notice(TITLE_ASSEMBLE, NOTE_ASSEMBLE);
    if (has_tag(card, "DISCOVER") || contains_whole(lowered, "discover")) return notice(TITLE_DISCOVER, NOTE_DISCOVER_RULE);
    if (has_tag(card, "DREDGE") || contains_whole(lowered, "dredge")) return notice(TITLE_DREDGE, NOTE_DREDGE);
    return {};
}

// Adds the live offers to the base pool when they belong to the local player's card and came from
// this same source card. Otherwise the base pool is returned unchanged.
RelatedPool CardRelations::pool(std::string_view card_id, const OverlaySnapshot* snapshot, bool own) const {
    RelatedPool pool = base_pool(card_id, snapshot, own);
    if (snapshot == nullptr || !own || !snapshot->choice_pools || snapshot->choice_pools->source_card_id != card_id) {
        return pool;
    }
    std::vector<std::string> offered;
    for (const std::string& id : snapshot->choice_pools->option_card_ids) {
        if (std::find(offered.begin(), offered.end(), id) == offered.end()) offered.push_back(id);
    }
    if (offered.empty()) return pool;
    std::vector<std::pair<std::string, std::int64_t>> known;
    for (const std::string& id : offered) {
        if (capture::card_fields::record(metadata_, id) != nullptr) known.emplace_back(id, 1);
    }
    mana_order(known);
    // Compared with the offers after duplicates were dropped, so a repeated option does not make
    // the pool look incomplete.
    const bool all_known = known.size() == offered.size();
    // A base pool without cards is replaced as a whole, so a notice's title and note give way to
    // the current offers.
    if (pool.cards.empty()) {
        RelatedPool current;
        current.title = TITLE_CURRENT;
        current.cards = std::move(known);
        current.note = NOTE_CURRENT;
        current.complete = all_known;
        return current;
    }
    for (const auto& [id, copies] : known) {
        if (!contains_id(pool.cards, id)) pool.cards.emplace_back(id, 1);
    }
    // Sorts the whole pool again, because the offers were appended at its end. This also puts a
    // sideboard into mana order.
    mana_order(pool.cards);
    pool.note += NOTE_OFFERS_INCLUDED;
    pool.complete = pool.complete && all_known;
    for (const auto& [id, copies] : known) {
        if (std::find(pool.choice_cards.begin(), pool.choice_cards.end(), id) == pool.choice_cards.end()) {
            pool.choice_cards.push_back(id);
        }
    }
    return pool;
}

// Returns the hovered card's id and whether it is the local player's, or nothing when it must not
// be shown. An entity found in the snapshot settles the answer, and the payload's player id is
// consulted just when no entity matched.
std::optional<std::pair<std::string, bool>> visible_game_hover(const Value& payload, const OverlaySnapshot& snapshot) {
    const std::string card_id = is_empty_value(payload["card_id"]) ? std::string() : text_form(payload["card_id"]);
    if (card_id.empty() || snapshot.local_player == 0 || snapshot.completed) return std::nullopt;
    const auto entity = read_int(payload["entity_id"]);
    for (const auto& card : snapshot.cards) {
        if (!entity || card.entity_id != *entity) continue;
        const bool own = card.player == snapshot.local_player;
        // An opponent's card must be public. In the SECRET zone it must also be marked as not
        // secret: an unset flag differs from false, so it counts as hidden.
        if (!own && (!card.public_ || (card.zone == "SECRET" && card.secret != std::optional<bool>(false)))) {
            return std::nullopt;
        }
        // A payload that disagrees with the snapshot about the entity's card is dropped and does
        // not reach the player check below.
        if (card.card_id != card_id) return std::nullopt;
        return std::make_pair(card_id, own);
    }
    // Without a matching entity there is no visibility to check, so the payload is accepted just
    // for the local player's own side.
    const auto player = read_int(payload["player_id"]);
    if (player && *player == snapshot.local_player) return std::make_pair(card_id, true);
    return std::nullopt;
}

}  // namespace lorvane::overlay
