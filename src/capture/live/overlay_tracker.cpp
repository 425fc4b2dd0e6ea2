/*
 * Folds the events of a game's log into a running picture and projects that picture into an
 * immutable snapshot. Each event is first reduced into the entity table, card types, histories and
 * player values; the special-card and secret trackers then read the result. Tags are applied last
 * within an event, and zone moves pass through one function that keeps histories, public flags and
 * sightings in step. Events must come in log order, since bare tags, nested blocks and open
 * choices lean on earlier ones. Taking a snapshot changes nothing here and blanks the cards the
 * local player may not know.
 */
#include "capture/live/overlay_tracker.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <chrono>
#include <type_traits>

#include "base/error.h"
#include "capture/live/tag_target.h"
#include "capture/logs/log_text.h"
#include "capture/session/local_player.h"
#include "capture/session/opponent_evidence.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view DECK = "DECK";
constexpr std::string_view HAND = "HAND";
constexpr std::string_view PLAY = "PLAY";
constexpr std::string_view GRAVEYARD = "GRAVEYARD";
constexpr std::string_view SECRET = "SECRET";
constexpr std::string_view SETASIDE = "SETASIDE";
constexpr std::string_view REMOVEDFROMGAME = "REMOVEDFROMGAME";
constexpr std::string_view INVALID = "INVALID";
constexpr std::string_view GAME_ENTITY_TARGET = "GameEntity";
constexpr std::string_view HERO_CARD_PREFIX = "HERO_";
constexpr std::int64_t DEFAULT_HAND_LIMIT = 10;

// Says what apply_tag does with a tag. Its first switch handles the kinds that belong to the game
// or a player, its second those that belong to an entity, and mulligan_state has a case in both.
// Both switches end in a silent default, so a kind without a case has no effect.
enum class TagKind : std::uint8_t {
    other,
    turn,
    step,
    mulligan_state,
    current_player,
    fatigue,
    max_hand_size,
    resources,
    resources_used,
    temp_resources,
    counter,
    controller,
    zone,
    zone_position,
    card_type,
    cost,
    attack,
    health,
    damage,
    first_half,
    second_half,
    marker,
    attacks_this_turn,
    card_class,
    transformed_from,
    secret,
    quest_like,
};

// Several tags may share one flag: FORGE_REVEALED and FORGED both set Forged, but only FORGED can
// take it off again.
struct TagInfo {
    TagKind kind = TagKind::other;
    std::string_view marker;  // the state flag of a marker tag
    bool removable = true;    // whether a value of 0 or less removes the marker
};

struct NamedTag {
    std::string_view name;
    TagInfo info;
};

// Every tag the tracker reads.
constexpr NamedTag TAGS[] = {
    {"TURN", {TagKind::turn}},
    {"STEP", {TagKind::step}},
    {"MULLIGAN_STATE", {TagKind::mulligan_state}},
    {"CURRENT_PLAYER", {TagKind::current_player}},
    {"FATIGUE", {TagKind::fatigue}},
    {"MAXHANDSIZE", {TagKind::max_hand_size}},
    {"RESOURCES", {TagKind::resources}},
    {"RESOURCES_USED", {TagKind::resources_used}},
    {"TEMP_RESOURCES", {TagKind::temp_resources}},
    {PUBLIC_COUNTER_TAGS[0], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[1], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[2], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[3], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[4], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[5], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[6], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[7], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[8], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[9], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[10], {TagKind::counter}},
    {PUBLIC_COUNTER_TAGS[11], {TagKind::counter}},
    {"CONTROLLER", {TagKind::controller}},
    {"ZONE", {TagKind::zone}},
    {"ZONE_POSITION", {TagKind::zone_position}},
    {"CARDTYPE", {TagKind::card_type}},
    {"COST", {TagKind::cost}},
    {"ATK", {TagKind::attack}},
    {"HEALTH", {TagKind::health}},
    {"DAMAGE", {TagKind::damage}},
    {"CRAFTABLE_FIRST_HALF_DBID", {TagKind::first_half}},
    {"CRAFTABLE_SECOND_HALF_DBID", {TagKind::second_half}},
    {"FORGE_REVEALED", {TagKind::marker, "Forged", false}},
    {"FORGED", {TagKind::marker, "Forged", true}},
    {"PREPARE_REVEALED", {TagKind::marker, "Prepared", false}},
    {"PREPARED", {TagKind::marker, "Prepared", true}},
    {"SHATTERED", {TagKind::marker, "Shattered", true}},
    {"ASSEMBLED_MINION", {TagKind::marker, "Assembled", true}},
    {"DORMANT", {TagKind::marker, "Dormant", true}},
    {"FROZEN", {TagKind::marker, "Frozen", true}},
    {"DIVINE_SHIELD", {TagKind::marker, "Divine Shield", true}},
    {"NUM_ATTACKS_THIS_TURN", {TagKind::attacks_this_turn}},
    {"CLASS", {TagKind::card_class}},
    {"TRANSFORMED_FROM_CARD", {TagKind::transformed_from}},
    {"SECRET", {TagKind::secret}},
    {"QUEST", {TagKind::quest_like}},
    {"QUESTLINE", {TagKind::quest_like}},
    {"SIDEQUEST", {TagKind::quest_like}},
    {"SIGIL", {TagKind::quest_like}},
    {"OBJECTIVE", {TagKind::quest_like}},
};

// Worked out at compile time, so a longer name added to TAGS widens the lookup table by itself.
constexpr std::size_t LONGEST_TAG = [] {
    std::size_t longest = 0;
    for (const NamedTag& tag : TAGS) longest = std::max(longest, tag.name.size());
    return longest;
}();

// The tag's entry, found among the few names of its length; most tags of a
// log are none of these.
const TagInfo& tag_info(std::string_view name) noexcept {
    static const TagInfo other;
    // Never destroyed: the capture thread may still look tags up while the
    // process ends through exit() (Qt calls it when the display breaks).
    using ByLength = std::array<std::vector<const NamedTag*>, LONGEST_TAG + 1>;
    static const ByLength& by_length = *new ByLength([] {
        ByLength table;
        for (const NamedTag& tag : TAGS) table[tag.name.size()].push_back(&tag);
        return table;
    }());
    // Guards both the bucket index and the read of name[0] below.
    if (name.empty() || name.size() > LONGEST_TAG) return other;
    for (const NamedTag* tag : by_length[name.size()]) {
        // The names in a bucket have the same length as `name`, so comparing that many bytes
        // compares the whole name.
        if (tag->name[0] == name[0] && std::memcmp(tag->name.data(), name.data(), name.size()) == 0) return tag->info;
    }
    return other;
}

// A whole number written over the whole text (a leading "-" allowed).
std::optional<std::int64_t> read_whole(std::string_view text) noexcept {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so without the end check "12a" would
    // read as 12. A number beyond 64 bits fails through the error code.
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return value;
}

// Tag values that are not whole numbers read as 0.
std::int64_t tag_number(std::string_view text) noexcept { return read_whole(text).value_or(0); }

// Brings both spellings of a class to one key: "4" gives MAGE, and a text of letters only is
// returned as it stands. Numbers without a case and texts with any other character give the empty
// key. The result may point into `value`, so it must be copied before that text goes away.
std::string_view class_key(std::string_view value) noexcept {
    if (const auto number = read_whole(value)) {
        switch (*number) {
            case 1: return "DEATHKNIGHT";
            case 2: return "DRUID";
            case 3: return "HUNTER";
            case 4: return "MAGE";
            case 5: return "PALADIN";
            case 6: return "PRIEST";
            case 7: return "ROGUE";
            case 8: return "SHAMAN";
            case 9: return "WARLOCK";
            case 10: return "WARRIOR";
            case 12: return "NEUTRAL";
            case 14: return "DEMONHUNTER";
            default: return {};
        }
    }
    if (value.empty()) return {};
    for (const char c : value) {
        if (!log_text::is_upper(static_cast<unsigned char>(c)) && !log_text::is_lower(static_cast<unsigned char>(c))) {
            return {};
        }
    }
    return value;
}

// CardTypes keeps the raw tag value, so the type may be a name or a number.
bool is_minion_type(std::string_view type) noexcept { return type == "MINION" || type == "4"; }
bool is_hero_type(std::string_view type) noexcept { return type == "HERO" || type == "3"; }

// While one of these steps lasts, reduce treats reveals as private, so cards shown then do not
// become public.
bool is_private_step(std::string_view step) noexcept {
    return step == INVALID || step == "BEGIN_FIRST" || step == "BEGIN_SHUFFLE" || step == "BEGIN_DRAW";
}

// Keeps the flags sorted and free of duplicates; the binary search here and in remove_flag needs
// that order.
void add_flag(std::vector<std::string>& flags, std::string_view flag) {
    const auto at = std::lower_bound(flags.begin(), flags.end(), flag);
    if (at == flags.end() || *at != flag) flags.emplace(at, flag);
}

void remove_flag(std::vector<std::string>& flags, std::string_view flag) {
    const auto at = std::lower_bound(flags.begin(), flags.end(), flag);
    if (at != flags.end() && *at == flag) flags.erase(at);
}

// The entry of `player` in a vector sorted by player, added with `fresh` when missing.
template <class Entry, class Value>
Entry& sorted_entry(std::vector<Entry>& entries, std::int64_t player, Value fresh) {
    // Inserting at the lower bound keeps the order by player. The returned reference holds only
    // until the next insertion into the same vector.
    const auto at = std::lower_bound(entries.begin(), entries.end(), player,
                                     [](const Entry& e, std::int64_t p) { return e.player < p; });
    if (at != entries.end() && at->player == player) return *at;
    return *entries.insert(at, Entry{player, fresh});
}

double epoch_seconds(UtcTime time) noexcept {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

double start_seconds(std::string_view text) {
    if (text.empty()) return 0;
    try {
        const IsoTime time = parse_iso_time(text);
        // Only an aware time can be turned into an instant; any other gives 0, like empty text and
        // text the parser refuses.
        return time.aware() ? epoch_seconds(time.instant()) : 0;
    } catch (const Error&) {
        return 0;
    }
}

}  // namespace

void OverlayTracker::observe(const PowerLogEvent& event, std::optional<UtcTime> stamp) {
    // An ignored event leaves everything as it was, including the zone change of the event before.
    if (event.ignored) return;
    last_zone_change_.reset();
    // A missing stamp becomes 0, which end_active_period takes to mean that the time is not known.
    reduce(event, stamp ? epoch_seconds(*stamp) : 0.0);
    // Both trackers run after reduce so that they see the table with this event applied. The
    // secret tracker gets a zone change only if this very event caused one.
    special_.observe(event, table_);
    secrets_.observe(event, SecretObservation{table_, types_, turn_, play_history_, death_history_, active_player_,
                                              last_zone_change_});
}

// Applies one event in a fixed order: block state, pending entity, identities, bracket, reveal,
// card change, hiding, and the tag at the end. The tag has to come last because it may refer to an
// entity or a player name that the same event has just recorded, and a move it causes copies the
// record's current card id and owner into the histories.
void OverlayTracker::reduce(const PowerLogEvent& event, double now) {
    // A choice event ends here, so it touches neither the block stack nor the pending entity.
    if (event.choice) {
        apply_choice(*event.choice);
        return;
    }

    // One entry per open block, started with the value of the block around it, so an override also
    // covers blocks opened inside. Example: with 1 on top, a nested block pushes another 1, and
    // its end brings the outer 1 back. An override outside any block is dropped.
    if (!event.block_start.empty()) overrides_.push_back(overrides_.empty() ? 0 : overrides_.back());
    if (event.override_history && !overrides_.empty()) overrides_.back() = 1;
    // Read after the push and before the pop, so the events that open and close a block both count
    // as inside it.
    const bool private_reveal = (!overrides_.empty() && overrides_.back() != 0) || private_step_;
    if (event.block_end && !overrides_.empty()) overrides_.pop_back();

    // After a shuffle nobody can tell which deck card is which, so earlier public knowledge of
    // them ends.
    if (event.shuffled_player != 0) {
        for (EntityRecord& record : table_.records()) {
            if (record.player == event.shuffled_player && record.zone == DECK) record.public_ = false;
        }
    }

    // The pending entity is the one that tags without a target describe. Of the events that get
    // this far, only such bare tags keep it; the steps below may then set a new one.
    if (!event.tag || !event.tag_target.empty()) pending_.reset();
    if (event.game_entity) {
        game_entity_ = *event.game_entity;
        pending_ = *event.game_entity;
        ensure(*event.game_entity);
    }
    if (event.player_entity) {
        const PlayerEntity& entity = *event.player_entity;
        const auto known = std::find_if(players_.begin(), players_.end(),
                                        [&](const PlayerEntity& p) { return p.entity_id == entity.entity_id; });
        if (known != players_.end()) {
            known->player_id = entity.player_id;
        } else {
            players_.push_back(entity);
        }
        pending_ = entity.entity_id;
        // A player entity has a record like any other, owned by the player's own number.
        ensure(entity.entity_id).player = entity.player_id;
    }
    if (event.player) {
        const auto known = std::find_if(player_names_.begin(), player_names_.end(),
                                        [&](const auto& p) { return p.first == event.player->name; });
        if (known != player_names_.end()) {
            known->second = event.player->id;
        } else {
            player_names_.emplace_back(event.player->name, event.player->id);
        }
    }
    // From here on, a card entering a deck no longer counts as a starting-deck card in transition.
    if (event.running) {
        running_ = true;
        pending_.reset();
    }
    if (event.created_entity) {
        pending_ = *event.created_entity;
        // Creation takes the card id even when it is empty, whereas an update below keeps the
        // known id if it brings none.
        ensure(*event.created_entity).card_id = event.created_card_id;
    }
    if (event.updated_entity) {
        pending_ = *event.updated_entity;
        EntityRecord& record = ensure(*event.updated_entity);
        if (!event.created_card_id.empty()) record.card_id = event.created_card_id;
    }

    if (event.entity &&
        (!event.tag_target.empty() || event.reveal || event.changed_entity || event.updated_entity)) {
        const EntityObservation& seen = *event.entity;
        // Owner and card id are set before the transition, which copies them into histories and
        // sightings.
        EntityRecord& record = ensure(seen.identity);
        record.player = seen.player;
        if (!seen.card_id.empty()) record.card_id = seen.card_id;
        // A card id printed for a card in one of these zones does not show that both players saw
        // it, so it does not make the card public.
        const bool setup_zone = seen.zone == HAND || seen.zone == DECK || seen.zone == SETASIDE || seen.zone == INVALID;
        if (!setup_zone && !private_reveal && !seen.card_id.empty()) record.public_ = true;
        // A bracket describes the entity as the game last printed it, which
        // can lag behind a ZONE tag the log already gave (a dead minion's
        // later lines still say zone=PLAY): such a zone stands.
        if (!record.zone_from_tag) transition(record, seen.zone, !private_reveal);
    }

    if (event.reveal) {
        const CardReveal& reveal = *event.reveal;
        pending_ = reveal.identity;
        EntityRecord& record = ensure(reveal.identity);
        record.card_id = reveal.card_id;
        // Works both ways: a private reveal also takes away a public standing the card had before.
        record.public_ = !private_reveal;
        if (reveal.player != 0) record.player = reveal.player;
        // A starting-deck card often enters the deck without an id; the first one revealed becomes
        // its origin, and later ones do not replace it.
        if (record.original && record.original_card_id.empty()) record.original_card_id = reveal.card_id;
        // A public reveal in another zone, such as SETASIDE, still marks the record public but
        // adds no sighting.
        if (!private_reveal &&
            (record.zone == DECK || record.zone == HAND || record.zone == PLAY || record.zone == GRAVEYARD)) {
            observe_public(record);
        }
    }

    if (event.changed_entity) {
        pending_ = *event.changed_entity;
        if (EntityRecord* record = table_.find(*event.changed_entity)) {
            // The old id is saved before it is overwritten, so a starting-deck card that changes
            // still counts as the card it was.
            if (record->original_card_id.empty() && record->original) record->original_card_id = record->card_id;
            record->card_id = event.changed_card_id;
            // Without an id there is no identity left that could be public.
            if (record->card_id.empty()) record->public_ = false;
        }
    }

    if (event.hidden_entity) {
        if (EntityRecord* record = table_.find(*event.hidden_entity)) record->public_ = false;
    }

    if (event.tag) apply_tag(event, private_reveal, now);
}

void OverlayTracker::apply_choice(const Choice& choice) {
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ChoiceBegin>) {
                // A new choice replaces one still open and starts without source or options.
                // Source and option events that come while no choice is open are dropped.
                choice_.emplace(OpenChoice{c.choice_id, c.player, c.choice_type, 0, {}});
            } else if constexpr (std::is_same_v<T, ChoiceClosed>) {
                choice_.reset();
            } else if constexpr (std::is_same_v<T, ChoiceSource>) {
                if (choice_) choice_->source = c.entity_id;
            } else {
                if (choice_) choice_->options[c.option_index] = c.entity_id;
            }
        },
        choice);
}

// Tries the target as an entity first, with the pending entity on hand, and then as a player name.
// A name takes two hops, from name to player id and from player id to entity id, and a miss at
// either one gives none.
std::optional<std::int64_t> OverlayTracker::resolve_target(std::string_view target) const {
    if (const auto entity = tag_target_entity(target, pending_)) return entity;
    if (target.empty()) return std::nullopt;
    const auto named = std::find_if(player_names_.begin(), player_names_.end(),
                                    [&](const auto& p) { return p.first == target; });
    if (named == player_names_.end()) return std::nullopt;
    const auto entity = std::find_if(players_.begin(), players_.end(),
                                     [&](const PlayerEntity& p) { return p.player_id == named->second; });
    if (entity == players_.end()) return std::nullopt;
    return entity->entity_id;
}

std::int64_t OverlayTracker::player_of_entity(std::int64_t entity) const noexcept {
    for (const PlayerEntity& p : players_) {
        if (p.entity_id == entity) return p.player_id;
    }
    // -1 rather than 0, so that an entity that is no player differs from a player entity whose
    // number is 0.
    return -1;
}

// Handles one tag in two passes: the first switch updates game and player values, the second the
// target's record, if there is one. `player` is the number of a player entity, or else the owner
// of the target's record, so a counter tag on a card counts for its owner. It stays 0 when neither
// is known, and the player cases then do nothing.
void OverlayTracker::apply_tag(const PowerLogEvent& event, bool private_reveal, double now) {
    const PowerTag& tag = *event.tag;
    const std::optional<std::int64_t> entity = resolve_target(event.tag_target);
    EntityRecord* record = nullptr;
    // A named target gets a record on first mention, while a bare tag only uses one that exists.
    // The pointer lasts until the next record is added, so nothing below may call ensure.
    if (entity) record = event.tag_target.empty() ? table_.find(*entity) : &ensure(*entity);

    const TagInfo& info = tag_info(tag.name);
    // Tags the tracker does not read stop here, but a named target has its record by now.
    if (info.kind == TagKind::other) return;

    std::int64_t player = 0;
    bool player_entity = false;
    if (entity) {
        const std::int64_t number = player_of_entity(*entity);
        player_entity = number >= 0;
        if (player_entity) {
            player = number;
        } else if (record != nullptr) {
            player = record->player;
        }
    }

    switch (info.kind) {
        case TagKind::turn:
            // Only the game entity's TURN counts, by name or by id. A repeat of the same number
            // keeps the start time already set.
            if (event.tag_target == GAME_ENTITY_TARGET || (entity && game_entity_ && *entity == *game_entity_)) {
                const std::int64_t value = tag_number(tag.value);
                if (value != turn_) {
                    turn_ = value;
                    turn_started_ = now;
                }
            }
            break;
        case TagKind::step:
            step_ = tag.value;
            private_step_ = is_private_step(step_);
            break;
        case TagKind::mulligan_state:
            // Without the player-entity check, a tag on a card would be booked as the state of its
            // owner.
            if (player_entity && player != 0) {
                const auto known = std::find_if(mulligan_states_.begin(), mulligan_states_.end(),
                                                [&](const auto& m) { return m.first == player; });
                if (known != mulligan_states_.end()) {
                    known->second = tag.value;
                } else {
                    mulligan_states_.emplace_back(player, tag.value);
                }
            }
            break;
        case TagKind::current_player:
            if (player == 0) break;
            // The new player's 1 may come before the old player's 0. It then closes the old period
            // itself, and the late 0 no longer matches the active player and does nothing. A
            // repeated 1 does not restart the clock.
            if (tag.value == "1" && player != active_player_) {
                // Books the time on whoever is still in active_player_, so it has to run before
                // the assignment.
                end_active_period(now);
                active_player_ = player;
                turn_started_ = now;
                active_since_ = now;
            } else if (tag.value == "0" && player == active_player_) {
                end_active_period(now);
                active_player_ = 0;
            }
            break;
        case TagKind::fatigue:
            if (player != 0) sorted_entry(fatigue_, player, std::int64_t{0}).value = tag_number(tag.value);
            break;
        case TagKind::max_hand_size:
            if (player != 0) {
                const std::int64_t value = tag_number(tag.value);
                // A value of 0 or less, or one that is no number, leaves the known limit or the
                // default in force.
                if (value > 0) sorted_entry(hand_limits_, player, DEFAULT_HAND_LIMIT).value = value;
            }
            break;
        case TagKind::resources:
        case TagKind::resources_used:
        case TagKind::temp_resources: {
            if (player == 0) break;
            auto known = std::find_if(resources_.begin(), resources_.end(),
                                      [&](const Resources& r) { return r.player == player; });
            // The three resource tags arrive one at a time; the first makes the row and the other
            // values stay unset until their own tag comes.
            if (known == resources_.end()) known = resources_.insert(resources_.end(), Resources{player, {}, {}, {}});
            const std::int64_t value = tag_number(tag.value);
            if (info.kind == TagKind::resources) {
                known->resources = value;
            } else if (info.kind == TagKind::resources_used) {
                known->used = value;
            } else {
                known->temporary = value;
            }
            break;
        }
        case TagKind::counter: {
            if (player == 0) break;
            // Uses read_whole rather than tag_number, so text that is no number leaves the last
            // good value instead of turning it into 0.
            const auto value = read_whole(tag.value);
            if (!value || *value < 0) break;
            // Ordered by player, then tag; the snapshot copies the list as it is and relies on
            // this order.
            const auto at = std::lower_bound(counters_.begin(), counters_.end(), std::pair(player, std::string_view(tag.name)),
                                             [](const CounterTag& c, const std::pair<std::int64_t, std::string_view>& k) {
                                                 return c.player != k.first ? c.player < k.first
                                                                            : std::string_view(c.tag) < k.second;
                                             });
            if (at != counters_.end() && at->player == player && at->tag == tag.name) {
                at->value = *value;
            } else {
                counters_.insert(at, CounterTag{player, tag.name, *value});
            }
            break;
        }
        default:
            break;
    }

    if (record == nullptr) return;
    EntityRecord& r = *record;
    switch (info.kind) {
        case TagKind::controller: {
            r.player = tag_number(tag.value);
            // A sighting or starting-deck card may be recorded before its controller is known and
            // then holds 0. The first controller fills the gap; a later change of control does not
            // overwrite either value here.
            if (const auto slot = observed_at_.find(r.entity_id)) {
                if (observed_[*slot].player == 0) observed_[*slot].player = r.player;
            }
            if (r.original && r.original_owner == 0) r.original_owner = r.player;
            break;
        }
        case TagKind::zone:
            transition(r, tag.value, !private_reveal);
            r.zone_from_tag = true;
            break;
        case TagKind::zone_position:
            r.position = tag_number(tag.value);
            break;
        case TagKind::mulligan_state:
            if (tag.value == "INPUT" || tag.value == "DEALING") r.mulliganed = true;
            break;
        case TagKind::card_type:
            // transition and is_card read the type at the time they run, so a type that comes
            // after a move does not add a death that move left out.
            types_.set(r.entity_id, tag.value);
            break;
        case TagKind::cost:
            r.cost = tag_number(tag.value);
            break;
        case TagKind::attack:
            r.attack = tag_number(tag.value);
            break;
        case TagKind::health:
            r.health = tag_number(tag.value);
            break;
        case TagKind::damage:
            r.damage = std::max<std::int64_t>(0, tag_number(tag.value));
            break;
        case TagKind::first_half:
            r.assembled_halves.first = std::max<std::int64_t>(0, tag_number(tag.value));
            break;
        case TagKind::second_half:
            r.assembled_halves.second = std::max<std::int64_t>(0, tag_number(tag.value));
            break;
        case TagKind::marker:
            // FORGED with 1 adds Forged and with 0 removes it; FORGE_REVEALED with 0 leaves it in
            // place.
            if (tag_number(tag.value) > 0) {
                add_flag(r.state_flags, info.marker);
            } else if (info.removable) {
                remove_flag(r.state_flags, info.marker);
            }
            break;
        case TagKind::attacks_this_turn:
            r.attacks_this_turn = tag_number(tag.value);
            break;
        case TagKind::card_class:
            r.card_class.assign(class_key(tag.value));
            break;
        case TagKind::transformed_from:
            // The first value other than 0 stays, so a card transformed several times keeps its
            // earliest origin.
            if (r.original_dbf == 0) r.original_dbf = tag_number(tag.value);
            break;
        case TagKind::secret:
            // A value other than 1 says outright that this is no secret. That differs from unset,
            // which the snapshot treats as hidden while the card lies in SECRET.
            r.secret = tag.value == "1";
            break;
        case TagKind::quest_like:
            // Such a card lies in SECRET yet is open to both players, and it may have arrived
            // there before this tag. Repeating the transition onto the same zone publishes it now
            // that `secret` is false; since the old and new zone are equal, no zone change or play
            // is recorded twice.
            if (tag.value == "1") {
                r.secret = false;
                if (r.zone == SECRET) transition(r, SECRET, !private_reveal);
            }
            break;
        default:
            break;
    }
}

void OverlayTracker::end_active_period(double now) {
    // Nothing is added when either end has no stamp. Active from 100.0 to 175.5 adds 75.5 seconds,
    // and a clock that ran backwards adds 0.
    if (active_player_ != 0 && active_since_ != 0 && now != 0) {
        sorted_entry(turn_totals_, active_player_, 0.0).seconds += std::max(0.0, now - active_since_);
    }
    // Cleared in every case, so one span cannot be counted twice.
    active_since_ = 0;
}

std::int64_t OverlayTracker::hand_limit(std::int64_t player) const noexcept {
    for (const PlayerValue& limit : hand_limits_) {
        if (limit.player == player) return limit.value;
    }
    return DEFAULT_HAND_LIMIT;
}

std::string_view OverlayTracker::mulligan_state(std::int64_t player) const noexcept {
    for (const auto& [owner, state] : mulligan_states_) {
        if (owner == player) return state;
    }
    // Empty for a player without a state, which matches none of the states transition asks for.
    return {};
}

// Keeps one row per entity, in order of first sighting, with its latest public identity written
// over the old one. public_ids_ instead gathers the ids the entity was seen with, and the snapshot
// hands them to the opponent evidence. Callers decide beforehand that the sighting is public.
void OverlayTracker::observe_public(const EntityRecord& record) {
    if (const auto slot = observed_at_.find(record.entity_id)) {
        observed_[*slot].player = record.player;
        observed_[*slot].card_id = record.card_id;
    } else {
        observed_at_.insert(record.entity_id, observed_.size());
        observed_.push_back(ObservedCard{record.entity_id, record.player, record.card_id});
    }
    public_ids_[record.entity_id].insert(record.card_id);
}

// Carries a record from its present zone to `to` and books what follows from the move: histories,
// death and burn marks, starting-deck origin, hand entry, and public standing if `publish` allows
// it. When both zones are equal, the first block is skipped but the later rules still run, which
// lets a caller repeat a zone after new facts came in. The owner and card id must be set
// beforehand, as the histories copy them.
void OverlayTracker::transition(EntityRecord& record, std::string_view to, bool publish) {
    const std::string_view from = record.zone;  // read before the zone is replaced below
    if (from != to) {
        // One event can move a record twice, by its bracket and by its tag; the later move
        // replaces the earlier one here.
        if (last_zone_change_) {
            last_zone_change_->entity_id = record.entity_id;
            last_zone_change_->from.assign(from);
            last_zone_change_->to.assign(to);
        } else {
            last_zone_change_.emplace(ZoneChange{record.entity_id, std::string(from), std::string(to)});
        }
        // Each entry into PLAY gets a higher number than the one before, so sorting by it gives
        // the order of arrival, and a card that comes back counts as new.
        if (to == PLAY) record.board_order = ++board_serial_;
        // Only moves out of HAND count as plays, so a card put into PLAY straight from the deck is
        // left out.
        if (from == HAND && (to == PLAY || to == SECRET) && !record.card_id.empty()) {
            play_history_.push_back(HistoryEntry{record.entity_id, record.player, record.card_id});
        }
        if (to == GRAVEYARD) {
            // The type must be known by now; an entity without one is not marked as died.
            record.died = from == PLAY && is_minion_type(types_.of(record.entity_id));
            if (record.died && !record.card_id.empty()) {
                death_history_.push_back(HistoryEntry{record.entity_id, record.player, record.card_id});
            }
            record.burned = false;
            if (from == DECK) {
                // The moving card is still in DECK at this point and is not counted. With the
                // default limit of 10, ten cards in hand mark it as burned and nine do not.
                std::int64_t in_hand = 0;
                for (const EntityRecord& other : table_.records()) {
                    if (other.player == record.player && other.zone == HAND) ++in_hand;
                }
                record.burned = in_hand >= hand_limit(record.player);
            }
        } else {
            record.died = false;
            record.burned = false;
        }
    }
    // Stays set once true, and must be set before the is_card call below, which reads it.
    if (to == DECK || to == HAND || to == SECRET) record.physical = true;
    // Owner and card id may still be missing at this moment; the controller tag and the first
    // reveal fill them in later.
    if (to == DECK && !running_ && !record.original) {
        record.original = true;
        record.original_owner = record.player;
        record.original_card_id = record.card_id;
    }
    if (from == HAND && to != HAND) record.mulliganed = false;
    if (to == HAND && from != HAND) {
        record.entered_turn = turn_;
        // A card drawn from DECK or created in the hand does not count as returned.
        record.returned = from == PLAY || from == GRAVEYARD || from == SECRET;
        const std::string_view state = mulligan_state(record.player);
        record.mulliganed = state == "DEALING" || state == "2";
    }
    // An unset `secret` is not equal to false, so a card in SECRET stays private until the log
    // says that it is no secret.
    const bool public_zone = to == PLAY || to == GRAVEYARD || (to == SECRET && record.secret == false);
    if (publish && public_zone && !record.card_id.empty()) {
        record.public_ = true;
        // Outside PLAY, a card must have been in a deck, a hand or SECRET to be recorded as seen.
        // `to` is passed on because the record still holds its old zone.
        if ((to == PLAY || record.physical) && is_card(record, to)) observe_public(record);
    }
    // Going back into a deck hides the card again, while its first placement, from the empty zone,
    // leaves the flag alone.
    if (to == DECK && !from.empty() && from != DECK) record.public_ = false;
    // Comes last because `from` points into the record's zone text, which this call overwrites.
    table_.move(record, to);
}

// Tells whether an entity counts as a card in the given zone, which may be one the record is only
// about to enter. A known type that is not playable rules it out, but a missing type does not. A
// hero counts only if it was ever in a deck, a hand or SECRET, so one that has only been in PLAY
// is left out. A zone not named here, the empty one included, gives false.
bool OverlayTracker::is_card(const EntityRecord& record, std::string_view zone) const {
    const std::string_view type = types_.of(record.entity_id);
    if (!type.empty() && !is_playable_card_type(type)) return false;
    if (is_hero_type(type) || std::string_view(record.card_id).starts_with(HERO_CARD_PREFIX)) return record.physical;
    // Entities that were never in a deck, hand or SECRET pile up in these zones, so one of them
    // counts only if it has been seen in public.
    if (zone == SETASIDE || zone == REMOVEDFROMGAME || zone == GRAVEYARD) {
        return record.physical || observed_at_.find(record.entity_id).has_value();
    }
    return zone == DECK || zone == HAND || zone == PLAY || zone == SECRET;
}

// Builds a new value from the tracker's state and the match data without changing either, so it
// can be taken after any event. Blanking happens here and nowhere earlier: the table keeps the ids
// the log printed privately, and a field added to TrackedCard needs a decision on which side of
// the blank checks it belongs.
std::shared_ptr<const OverlaySnapshot> OverlayTracker::snapshot(const OverlayMatchView& match) const {
    auto out = std::make_shared<OverlaySnapshot>();
    OverlaySnapshot& s = *out;
    const LocalPlayerIdentity identity = match.identity.snapshot();
    const std::int64_t local = identity.player_id.value_or(0);

    s.key = match.key;
    s.deck = match.deck;
    s.deck_code = match.deck_code;
    s.format = match.format_type;
    s.game_type = match.game_type;
    s.local_player = local;
    s.turn = turn_;
    s.active_player = active_player_;
    s.turn_started = turn_started_;
    s.started = start_seconds(match.played_at_utc);
    s.completed = match.completed;
    s.result = match.result;

    s.cards.reserve(table_.size());
    for (const EntityRecord& r : table_.records()) {
        if (!is_card(r, r.zone)) continue;
        TrackedCard& c = s.cards.emplace_back();
        // Records without a controller also hold 0, so without the first test they would pass as
        // own cards while the local player is not known.
        const bool own = local != 0 && r.player == local;
        // A card in SECRET stays hidden even when its record is public, unless `secret` is known
        // to be false.
        const bool hidden = !r.public_ || (r.zone == SECRET && r.secret != false);
        const bool blank = !own && hidden;
        // A hidden card that started in the local player's deck keeps its origin even under the
        // other player's control, since the local player knows the own deck.
        const bool blank_origin = blank && (local == 0 || r.original_owner != local);
        c.entity_id = r.entity_id;
        c.player = r.player;
        if (!blank) c.card_id = r.card_id;
        c.zone = r.zone;
        c.position = r.position;
        c.entered_turn = r.entered_turn;
        c.original = r.original;
        c.returned = r.returned;
        c.public_ = r.public_;
        c.mulliganed = r.mulliganed;
        c.original_owner = r.original_owner;
        if (!blank_origin) {
            c.original_card_id = r.original_card_id;
            c.original_dbf = r.original_dbf;
        }
        c.card_type = types_.of(r.entity_id);
        c.secret = r.secret;
        c.died = r.died;
        c.burned = r.burned;
        c.card_class = r.card_class;
        c.attacks_this_turn = r.attacks_this_turn;
        c.board_order = r.board_order;
        if (!blank) {
            c.cost = r.cost;
            c.attack = r.attack;
            c.health = r.health;
            c.state_flags = r.state_flags;
            c.damage = r.damage;
            c.assembled_halves = r.assembled_halves;
        }
    }

    s.fatigue = fatigue_;
    s.turn_totals = turn_totals_;
    for (const ObservedCard& seen : observed_) {
        const EntityRecord* record = table_.find(seen.entity_id);
        // Asked again with the present zone, so a sighting can drop out of one snapshot and come
        // back in a later one.
        if (record != nullptr && is_card(*record, record->zone)) s.observed.push_back(seen);
    }

    // While the local player is not known, any player could be the local one:
    // naming an opponent would be a guess.
    if (local != 0) {
        for (const auto& [number, name] : identity.players) {
            // The first player who is not the local one is taken as the opponent, and the loop
            // ends there.
            if (number == local) continue;
            s.opponent = name;
            s.opponent_hero_id = match.evidence.hero_id(number);
            s.opponent_evidence = match.evidence.public_original_cards(number, public_ids_);
            break;
        }
        s.local_hero_id = match.evidence.hero_id(local);
    }

    for (const HistoryEntry& played : play_history_) {
        const EntityRecord* record = table_.find(played.entity_id);
        // Own plays are listed at once. Another player's play waits until the card is public and
        // out of SECRET, so a secret played from hand does not show its id early.
        const bool shown = record != nullptr && record->public_ && record->zone != SECRET;
        if ((local != 0 && played.player == local) || shown) s.played_cards.push_back(PlayerCard{played.player, played.card_id});
    }
    for (const HistoryEntry& died : death_history_) s.dead_minions.push_back(PlayerCard{died.player, died.card_id});

    if (!match.completed && choice_ && choice_->type != "MULLIGAN" && choice_->type != INVALID && local != 0) {
        const std::int64_t owner = [&]() -> std::int64_t {
            // The player may be given by number or by name. An unknown name gives 0, which cannot
            // match because `local` is not 0 here.
            if (const auto digits = log_text::read_digits(choice_->player)) return *digits;
            for (const auto& [name, number] : player_names_) {
                if (name == choice_->player) return number;
            }
            return 0;
        }();
        const auto card_of = [&](std::int64_t id) -> std::string_view {
            const EntityRecord* record = table_.find(id);
            return record != nullptr ? std::string_view(record->card_id) : std::string_view();
        };
        if (owner == local && !choice_->options.empty()) {
            ChoicePool pool{std::string(card_of(choice_->source)), {}};
            // All or nothing: if the source or one option has no known card id, the pool is left
            // out rather than shown with gaps.
            bool known = !pool.source_card_id.empty();
            for (const auto& [index, option] : choice_->options) {
                const std::string_view card = card_of(option);
                if (card.empty()) {
                    known = false;
                    break;
                }
                pool.option_card_ids.emplace_back(card);
            }
            if (known) s.choice_pools = std::move(pool);
        }
    }

    for (const Resources& r : resources_) {
        // Without a RESOURCES value there is no row. With 7 resources, 1 temporary and 3 used the
        // row says 5; more used than available gives 0.
        if (!r.resources) continue;
        s.available_mana.push_back(
            PlayerValue{r.player, std::max<std::int64_t>(0, *r.resources + r.temporary.value_or(0) - r.used.value_or(0))});
    }
    s.effects = special_.snapshot(table_, local);
    s.counter_tags = counters_;
    s.secret_exclusions = secrets_.snapshot();
    return out;
}

}  // namespace lorvane::capture
