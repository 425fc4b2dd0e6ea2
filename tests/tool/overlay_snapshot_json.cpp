/*
 * Converts overlay snapshots between JSON and the capture structs, and writes opponent reads as
 * JSON. Reading starts from a default snapshot and lets a family of read overloads, chosen by the
 * type of the target field, overwrite only what the JSON supplies in a fitting kind. Arrays of
 * records go through a helper that treats anything but a sequence as empty, so incomplete input
 * gives a partly default snapshot. Writing covers fewer fields than reading, so a snapshot that is
 * written and read back can lose data.
 */
#include "tool/overlay_snapshot_json.h"

#include "base/text.h"

namespace lorvane::tool {

namespace {

// All read overloads share one rule: a value of another kind leaves the target untouched, so the
// struct's own default survives. A new field needs a target type that one of them takes.
void read(const Value& object, std::string_view key, std::string& out) {
    const Value& v = object[key];
    if (v.is_string()) out = v.as_string();
}
void read(const Value& object, std::string_view key, std::int64_t& out) {
    if (const auto n = read_int(object[key])) out = *n;
}
void read(const Value& object, std::string_view key, bool& out) {
    const Value& v = object[key];
    if (v.is_bool()) out = v.as_bool();
}
void read(const Value& object, std::string_view key, double& out) {
    const Value& v = object[key];
    if (v.is_number()) out = v.as_double();
}
// The target stays empty when no integer is found, so an unknown number remains distinct from 0.
void read(const Value& object, std::string_view key, std::optional<std::int64_t>& out) {
    if (const auto n = read_int(object[key])) out = *n;
}
// Appends to the target without clearing it first, which gives the plain list only because callers
// pass a fresh, empty vector. Items that are not strings are skipped one by one: ["A", 3, "B"]
// yields A and B.
void read(const Value& object, std::string_view key, std::vector<std::string>& out) {
    const Value& v = object[key];
    if (!v.is_sequence()) return;
    for (const Value& item : v.items()) {
        if (item.is_string()) out.push_back(item.as_string());
    }
}

// Returns a reference so that callers can loop without copying. The empty fallback is static to
// stay valid after the return; otherwise the reference points into the object, which must outlive
// the loop.
const Value::Items& items(const Value& object, std::string_view key) {
    static const Value::Items none;
    const Value& v = object[key];
    return v.is_sequence() ? v.items() : none;
}

// Order and duplicates are kept. An item lacking both fields still adds a default record, so the
// result is as long as the array.
std::vector<capture::PlayerCard> player_cards(const Value& object, std::string_view key) {
    std::vector<capture::PlayerCard> out;
    for (const Value& item : items(object, key)) {
        capture::PlayerCard card;
        read(item, "player", card.player);
        read(item, "card_id", card.card_id);
        out.push_back(std::move(card));
    }
    return out;
}

}  // namespace

capture::OverlaySnapshot overlay_snapshot_from_json(const Value& o) {
    capture::OverlaySnapshot s;
    read(o, "key", s.key);
    read(o, "deck", s.deck);
    read(o, "deck_code", s.deck_code);
    read(o, "format", s.format);
    read(o, "game_type", s.game_type);
    read(o, "local_player", s.local_player);
    read(o, "opponent", s.opponent);
    read(o, "turn", s.turn);
    read(o, "active_player", s.active_player);
    read(o, "turn_started", s.turn_started);
    read(o, "started", s.started);
    read(o, "completed", s.completed);
    read(o, "result", s.result);
    read(o, "opponent_hero_id", s.opponent_hero_id);
    read(o, "opponent_evidence", s.opponent_evidence);
    read(o, "local_hero_id", s.local_hero_id);
    for (const Value& c : items(o, "cards")) {
        capture::TrackedCard card;
        read(c, "entity_id", card.entity_id);
        read(c, "player", card.player);
        read(c, "card_id", card.card_id);
        read(c, "zone", card.zone);
        read(c, "position", card.position);
        read(c, "entered_turn", card.entered_turn);
        read(c, "original", card.original);
        read(c, "returned", card.returned);
        // The member has a trailing underscore because public is a C++ keyword; the JSON key does
        // not.
        read(c, "public", card.public_);
        read(c, "mulliganed", card.mulliganed);
        read(c, "original_owner", card.original_owner);
        read(c, "original_card_id", card.original_card_id);
        read(c, "card_type", card.card_type);
        read(c, "original_dbf", card.original_dbf);
        // This flag is an optional bool, for which there is no read overload, so it is set by
        // hand. Left unset it means "not known", which differs from false.
        if (c["secret"].is_bool()) card.secret = c["secret"].as_bool();
        read(c, "died", card.died);
        read(c, "burned", card.burned);
        read(c, "cost", card.cost);
        read(c, "attack", card.attack);
        read(c, "card_class", card.card_class);
        read(c, "health", card.health);
        read(c, "damage", card.damage);
        read(c, "state_flags", card.state_flags);
        s.cards.push_back(std::move(card));
    }
    s.played_cards = player_cards(o, "played_cards");
    s.dead_minions = player_cards(o, "dead_minions");
    // The pool is assigned only when the JSON has an object here. An object without options still
    // sets a pool, one with an empty option list.
    if (o["choice_pools"].is_map()) {
        capture::ChoicePool pool;
        read(o["choice_pools"], "source_card_id", pool.source_card_id);
        read(o["choice_pools"], "option_card_ids", pool.option_card_ids);
        s.choice_pools = std::move(pool);
    }
    for (const Value& item : items(o, "available_mana")) {
        capture::PlayerValue mana;
        read(item, "player", mana.player);
        read(item, "value", mana.value);
        s.available_mana.push_back(mana);
    }
    return s;
}

Value opponent_read_to_json(const overlay::OpponentRead& read) {
    Value::Items inferred;
    // Each pair becomes a two-item list, not a map entry, which keeps the order of the read: X
    // twice and Y once give [["X",2],["Y",1]].
    for (const auto& [id, copies] : read.inferred) inferred.push_back(Value::list({id, copies}));
    return Value::map({{"class_name", read.class_name},
                       {"name", read.name},
                       {"message", read.message},
                       {"seen", read.seen},
                       {"matched", read.matched},
                       {"alternatives", read.alternatives},
                       {"inferred", Value::list(std::move(inferred))}});
}

// The card fields from original_owner onwards are not written, nor are the played cards, dead
// minions, choice pools and mana. After a round trip these hold their defaults; a card's secret
// flag, for instance, is unset again. To carry another field through, add it here under the key
// that overlay_snapshot_from_json reads.
Value overlay_snapshot_to_json(const capture::OverlaySnapshot& s) {
    Value::Items cards;
    for (const capture::TrackedCard& c : s.cards) {
        cards.push_back(Value::map({{"entity_id", c.entity_id},
                                    {"player", c.player},
                                    {"card_id", c.card_id},
                                    {"zone", c.zone},
                                    {"position", c.position},
                                    {"entered_turn", c.entered_turn},
                                    {"original", c.original},
                                    {"returned", c.returned},
                                    {"public", c.public_},
                                    {"mulliganed", c.mulliganed}}));
    }
    Value::Items evidence;
    for (const std::string& id : s.opponent_evidence) evidence.emplace_back(id);
    return Value::map({{"key", s.key},
                       {"deck", s.deck},
                       {"deck_code", s.deck_code},
                       {"format", s.format},
                       {"game_type", s.game_type},
                       {"local_player", s.local_player},
                       {"opponent", s.opponent},
                       {"turn", s.turn},
                       {"active_player", s.active_player},
                       {"turn_started", s.turn_started},
                       {"started", s.started},
                       {"completed", s.completed},
                       {"result", s.result},
                       {"opponent_hero_id", s.opponent_hero_id},
                       {"opponent_evidence", Value::list(std::move(evidence))},
                       {"local_hero_id", s.local_hero_id},
                       {"cards", Value::list(std::move(cards))}});
}

}  // namespace lorvane::tool
