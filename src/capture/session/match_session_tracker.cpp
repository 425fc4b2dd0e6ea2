/*
 * Reduces log events to one current game and reports its start, end and final result as
 * transitions. A creation line builds a new state under a key made of folder name and time text;
 * later events feed that state until a result line naming the confirmed local player freezes it
 * into a snapshot. The key then joins the finalized set, which makes a repeated creation line
 * switch on skipping until a game that is not finalized begins. Time conversion keeps its own
 * cache, which outlives the single game.
 */
#include "capture/session/match_session_tracker.h"

#include <date/tz.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "base/case_fold.h"
#include "contract/timestamps.h"

namespace lorvane::capture {

namespace {

using std::chrono::local_seconds;
using std::chrono::seconds;

constexpr std::string_view KEY_SEPARATOR = "|";

bool is_result_value(std::string_view value) noexcept { return value == "WON" || value == "LOST" || value == "TIED"; }

// The entity text as a player entity id: ASCII digits that fit int64.
std::optional<std::int64_t> digits_value(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    // from_chars would accept a leading minus, so the digits are checked first. A number too large
    // for int64 passes this loop and is rejected by the error code below.
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The pointer refers into `identity` and is valid only as long as that snapshot is.
const std::string* name_of(const LocalPlayerIdentity& identity, std::int64_t player) noexcept {
    for (const auto& [id, name] : identity.players) {
        if (id == player) return &name;
    }
    return nullptr;
}

// A player name without its "#" tag: the text before its last "#", or the
// whole name when it has none.
std::string_view display_part(std::string_view name) noexcept {
    const std::size_t hash = name.rfind('#');
    return hash == std::string_view::npos ? name : name.substr(0, hash);
}

// Whether a result line written with the display name alone (older clients
// drop the tag there) names the local player: the text has no "#", equals
// the local player's name before its last "#" under case folding, and no
// other player of the game goes by the same display name.
bool names_local_player_untagged(std::string_view entity, const LocalPlayerIdentity& identity) {
    if (entity.empty() || entity.find('#') != std::string_view::npos) return false;
    const std::size_t hash = identity.name.rfind('#');
    // A local name without a tag has no shortened form, so it can match only by the exact
    // comparison in result().
    if (hash == std::string::npos) return false;
    const std::string folded = case_fold(entity);
    if (folded != case_fold(std::string_view(identity.name).substr(0, hash))) return false;
    for (const auto& [id, name] : identity.players) {
        if (identity.player_id && id == *identity.player_id) continue;
        if (case_fold(display_part(name)) == folded) return false;
    }
    return true;
}

// While no local player is known, the empty optional differs from every id, so the first player
// listed is returned.
std::optional<std::int64_t> opponent_of(const LocalPlayerIdentity& identity, const OpponentEvidenceCollector& evidence) {
    for (const auto& [id, name] : identity.players) {
        if (id != identity.player_id) return id;
    }
    for (const std::int64_t id : evidence.named_players()) {
        if (id != identity.player_id) return id;
    }
    return std::nullopt;
}

}  // namespace

// The source keeps its size: its moved-from elements still exist, and its own destructor destroys
// them.
MatchTransitions::MatchTransitions(MatchTransitions&& other) noexcept {
    for (; size_ < other.size_; ++size_) {
        new (storage_ + size_ * sizeof(MatchTransition)) MatchTransition(std::move(*other.slot(size_)));
    }
}

MatchTransitions::~MatchTransitions() {
    for (std::size_t i = 0; i < size_; ++i) std::destroy_at(slot(i));
}

// Does not check CAPACITY. Two slots suffice because apply() either opens a game, with one push,
// or handles one result, with at most two.
void MatchTransitions::push(MatchTransition transition) noexcept {
    new (storage_ + size_ * sizeof(MatchTransition)) MatchTransition(std::move(transition));
    ++size_;
}

LocalStampConverter::LocalStampConverter(const date::time_zone* zone)
    : zone_(zone != nullptr ? zone : contract::local_time_zone()) {}

UtcTime LocalStampConverter::to_utc(local_seconds stamp) {
    if (cached_ && stamp >= from_ && stamp < until_) return UtcTime{stamp.time_since_epoch() - offset_};
    const UtcTime instant = contract::instant_in_zone(LocalTime{stamp.time_since_epoch()}, zone_);
    // The readings that map into the instant's interval with its offset: from
    // its start (later, when the interval before it had the greater offset:
    // the readings passed twice there belong to the earlier instant) to its
    // end (the readings passed twice at its end are the earlier ones, its own).
    const contract::ZoneInterval interval = contract::zone_interval(instant, zone_);
    // The cached offset is held in whole seconds, so an interval with a finer offset is never
    // cached and its stamps take the full conversion.
    if (interval.begin < interval.end && interval.offset == std::chrono::floor<seconds>(interval.offset)) {
        auto from_offset = interval.offset;
        if (interval.begin > UtcTime{seconds{MIN_ISO_SECONDS}}) {
            const auto before = contract::zone_interval(interval.begin - IsoMicroseconds{1}, zone_);
            // If clocks go back from +2h to +1h at 01:00 UTC, the later interval starts at local
            // 03:00, not 02:00, because readings from 02:00 to 03:00 belong to the earlier one. If
            // they go forward from +1h to +2h, the ranges end at 02:00 and start at 03:00, so
            // readings in the gap hit neither.
            from_offset = std::max(from_offset, before.offset);
        }
        const auto from = std::chrono::ceil<seconds>(interval.begin.time_since_epoch() + from_offset);
        const auto until = std::chrono::ceil<seconds>(interval.end.time_since_epoch() + interval.offset);
        // An interval too short to hold a reading of its own leaves the cache off.
        cached_ = from < until;
        from_ = local_seconds{from};
        until_ = local_seconds{until};
        offset_ = std::chrono::floor<seconds>(interval.offset);
    } else {
        cached_ = false;
    }
    return instant;
}

MatchState::MatchState(std::string configured_name) : identity(std::move(configured_name)) {}

OverlayMatchView MatchState::overlay_view() const {
    return OverlayMatchView{key,      deck,          deck_code,      format_type, game_type,
                            completed, played_at_utc, overlay_result, identity,    evidence};
}

std::shared_ptr<const OverlaySnapshot> MatchState::overlay_snapshot() const {
    if (key.empty()) return OverlaySnapshot::empty();
    return overlay.snapshot(overlay_view());
}

std::optional<std::int64_t> opponent_player_id(const MatchState& state) {
    return opponent_of(state.identity.snapshot(), state.evidence);
}

MatchSessionTracker::MatchSessionTracker(std::string configured_name, const date::time_zone* zone)
    : state_(std::make_unique<MatchState>(std::move(configured_name))), stamps_(zone) {}

bool MatchSessionTracker::accepts_clock(const PowerLogEvent& event, std::string_view folder_name) const {
    if (!event.created_game) return !ignoring_;
    // Must build the key exactly as apply() does, or the two would disagree about which games are
    // known. Folder "S1" and time "10:15:00" give "S1|10:15:00".
    std::string key;
    key.reserve(folder_name.size() + KEY_SEPARATOR.size() + event.time_text.size());
    key.append(folder_name).append(KEY_SEPARATOR).append(event.time_text);
    return !finalized_.contains(key) && key != state_->key;
}

MatchTransitions MatchSessionTracker::apply(const PowerLogEvent& event, std::optional<local_seconds> time,
                                            std::string_view folder_name, QueueSessionTracker& queue,
                                            std::string_view patch) {
    MatchTransitions out;
    if (event.ignored) return out;

    if (event.created_game) {
        std::string key;
        key.reserve(folder_name.size() + KEY_SEPARATOR.size() + event.time_text.size());
        key.append(folder_name).append(KEY_SEPARATOR).append(event.time_text);
        if (finalized_.contains(key)) {
            // Stays set across the following events, which are dropped until a creation line with
            // a key that is not finalized clears it.
            ignoring_ = true;
            return out;
        }
        ignoring_ = false;
        // The open game's creation line read again keeps the evidence gathered so far and reports
        // no second start.
        if (key == state_->key && !state_->completed) return out;
        open_game(event, std::move(key), time, queue, out);
        return out;
    }

    MatchState& game = *state_;
    if (ignoring_ || game.key.empty() || game.completed) return out;

    // The origin tracker appends to this list and the evidence collector reads it next, so
    // observations of the previous event must be gone.
    observations_.clear();
    game.origins.observe(event, observations_);
    game.evidence.observe(observations_);
    if (event.player) game.identity.observe(event.player->id, event.player->name);
    if (!event.game_type.empty()) game.game_type = event.game_type;
    if (!event.format_type.empty()) game.format_type = event.format_type;
    game.overlay.observe(event, time ? std::optional<UtcTime>(stamps_.to_utc(*time)) : std::nullopt);
    // Handled last, so that a name or game type carried by the same event is already in the state
    // the result freezes.
    if (event.result) result(*event.result, patch, out);
    return out;
}

void MatchSessionTracker::open_game(const PowerLogEvent& event, std::string key, std::optional<local_seconds> time,
                                    QueueSessionTracker& queue, MatchTransitions& out) {
    // The key is used here before it is moved into the new game below.
    const std::optional<QueueSelection> selection = queue.bind(key, time);
    // Built from the old state's configured name, so a name learned in one game carries over. The
    // old state stays in place until the new one is filled.
    auto game = std::make_unique<MatchState>(state_->identity.configured_name());
    game->key = std::move(key);
    game->started_at = event.time_text;
    if (selection) {
        game->deck = selection->name;
        game->deck_code = selection->code;
        game->queue_token = selection->token;
    } else {
        // Without a bound selection the deck is the queue's current one, and the token is taken
        // only while a queue is pending.
        game->deck = queue.current_deck();
        if (queue.pending()) game->queue_token = queue.token();
    }
    if (time) {
        const UtcTime instant = stamps_.to_utc(*time);
        // A time outside the representable range leaves played_at_utc empty.
        if (iso_representable(instant)) game->played_at_utc = iso_utc_text(instant);
    }
    state_ = std::move(game);
    out.push(MatchStarted{state_->key, state_->deck, state_->queue_token});
}

// The first result line of a game reports its end, whichever player it names and whatever its
// value. Finalizing needs more, so a game can end on one line and be finalized on a later one.
void MatchSessionTracker::result(const PlayResult& result, std::string_view patch, MatchTransitions& out) {
    MatchState& game = *state_;
    if (!game.end_notified) {
        game.end_notified = true;
        out.push(MatchEnded{game.key});
    }
    if (!is_result_value(result.value)) return;
    const LocalPlayerIdentity identity = game.identity.snapshot();
    // The game stays open here, so a result line read after the player is confirmed can still
    // finalize it.
    if (!identity.confirmed || identity.name.empty()) return;

    std::string_view entity = result.entity;
    bool player_entity = false;
    // Translates an entity number to a name: if entity 64 belongs to player 2, recorded as
    // "Ann#12", the text compared below becomes "Ann#12".
    if (const auto entity_id = digits_value(entity)) {
        for (const PlayerEntity& known : game.overlay.players()) {
            if (known.entity_id != *entity_id) continue;
            // An entity resolved by number must match the full name, so the looser comparison
            // without the tag is barred for it.
            player_entity = true;
            if (const std::string* name = name_of(identity, known.player_id); name != nullptr && !name->empty()) {
                entity = *name;
            }
            break;
        }
    }
    // With the local player "Ann#12", the text "Ann#12" passes at once, and "ann" passes unless
    // another player is also displayed as Ann.
    if (entity != identity.name && (player_entity || !names_local_player_untagged(entity, identity))) return;

    // Built before the game is marked completed, so an exception while building leaves it open.
    auto match = build_snapshot(result, patch);
    game.completed = true;
    game.overlay_result = result.value;
    finalized_.insert(game.key);
    out.push(MatchFinalized{std::move(match)});
}

std::shared_ptr<const DetectedMatchSnapshot> MatchSessionTracker::build_snapshot(const PlayResult& result,
                                                                                 std::string_view patch) {
    MatchState& game = *state_;
    const LocalPlayerIdentity identity = game.identity.snapshot();
    const std::optional<std::int64_t> opponent = opponent_of(identity, game.evidence);
    const auto theirs = game.evidence.snapshot(opponent);
    const auto ours = game.evidence.snapshot(identity.player_id);

    auto match = std::make_shared<DetectedMatchSnapshot>();
    match->key = game.key;
    match->started_at = game.started_at;
    match->deck = game.deck;
    match->result = result.value;
    match->opponent_cards = theirs->names;
    // The names are sorted, while the card ids below keep the order the evidence gives them.
    std::sort(match->opponent_cards.begin(), match->opponent_cards.end());
    if (opponent) {
        // An opponent known only from card evidence has no recorded name, so opponent_name is left
        // at its default.
        if (const std::string* name = name_of(identity, *opponent)) match->opponent_name = *name;
    }
    match->game_type = game.game_type;
    match->format_type = game.format_type;
    match->deck_code = game.deck_code;
    match->opponent_card_ids = theirs->card_ids;
    match->opponent_hero_id = theirs->hero_id;
    match->played_at_utc = game.played_at_utc;
    match->patch = std::string(patch);
    match->own_hero_id = ours->hero_id;
    match->own_hero_power_id = ours->hero_power_id;
    match->opponent_hero_power_id = theirs->hero_power_id;
    return match;
}

// The new state takes its name from the old one before replacing it. The time cache is kept, since
// the zone is fixed at construction.
void MatchSessionTracker::reset() {
    state_ = std::make_unique<MatchState>(state_->identity.configured_name());
    finalized_.clear();
    ignoring_ = false;
}

}  // namespace lorvane::capture
