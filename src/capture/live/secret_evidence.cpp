/*
 * Keeps a stack of open blocks and, when one closes, rules out face-down secrets of the other
 * players that its play, attack or deaths gave a chance to act but that did not. `observe` stores
 * the state at block start in a context, and `complete` compares that with the tables and
 * histories at block end. A change of the active player runs a separate check for Flames of
 * Infinity. Events must come in log order, because contexts, turn counts and start-of-turn state
 * carry over from one event to the next.
 */
#include "capture/live/secret_evidence.h"

#include <algorithm>

#include "capture/logs/power_log.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view EVIDENCE_HAND = "HAND";
constexpr std::string_view EVIDENCE_PLAY = "PLAY";
constexpr std::string_view EVIDENCE_SECRET = "SECRET";
constexpr std::string_view PLAY_BLOCK = "PLAY";
constexpr std::string_view ATTACK_BLOCK = "ATTACK";
constexpr std::string_view TRIGGER_BLOCK = "TRIGGER";
constexpr std::int64_t BOARD_SLOTS = 7;

// A type is compared as text, either as the tag's name or as its number; an unknown type matches
// none of these helpers.
bool is_minion(std::string_view type) noexcept { return type == "MINION" || type == "4"; }
bool is_spell(std::string_view type) noexcept { return type == "SPELL" || type == "5"; }
bool is_hero(std::string_view type) noexcept { return type == "HERO" || type == "3"; }
// Locations take up board slots without being minions, so five minions and two locations fill a
// board.
bool is_board_slot(std::string_view type) noexcept { return is_minion(type) || type == "LOCATION" || type == "39"; }

// What one pass over the table tells: the face-down secrets and, per
// player, the board slots taken and whether a minion is in PLAY.
struct Board {
    // A side is created with the first slot its player takes, so a player without one has an empty
    // board.
    struct Side {
        std::int64_t player = 0;
        std::int64_t slots = 0;
        bool minion = false;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> secrets;  // entity, owner
    std::vector<Side> sides;

    static Board of(const SecretObservation& seen) {
        Board board;
        for (const EntityRecord& record : seen.entities.records()) {
            if (record.zone == EVIDENCE_SECRET) {
                // Only a flag known to be false drops the record. Either way the record is done
                // with, as nothing in SECRET takes a board slot.
                if (record.secret != false) board.secrets.emplace_back(record.entity_id, record.player);
                continue;
            }
            if (record.zone != EVIDENCE_PLAY) continue;
            const std::string_view type = seen.card_types.of(record.entity_id);
            if (!is_board_slot(type)) continue;
            Side& side = board.side(record.player);
            ++side.slots;
            if (is_minion(type)) side.minion = true;
        }
        return board;
    }

    // The reference lasts only until the next call, since adding a side can move the vector's
    // storage.
    Side& side(std::int64_t player) {
        for (Side& s : sides) {
            if (s.player == player) return s;
        }
        return sides.emplace_back(Side{player, 0, false});
    }
    [[nodiscard]] const Side* find(std::int64_t player) const {
        for (const Side& s : sides) {
            if (s.player == player) return &s;
        }
        return nullptr;
    }
    // Six taken slots leave space, seven do not.
    [[nodiscard]] bool has_space(std::int64_t player) const {
        const Side* s = find(player);
        return s == nullptr || s->slots < BOARD_SLOTS;
    }
    [[nodiscard]] bool has_minion(std::int64_t player) const {
        const Side* s = find(player);
        return s != nullptr && s->minion;
    }
};

bool still_secret(const SecretObservation& seen, std::int64_t entity) {
    const EntityRecord* record = seen.entities.find(entity);
    return record != nullptr && record->zone == EVIDENCE_SECRET;
}

}  // namespace

// Adds a zero count for a player not seen this turn. Use the reference at once: a later insertion
// can move it.
std::int64_t& SecretEvidenceTracker::valid_plays(std::int64_t player) {
    for (auto& [owner, count] : valid_plays_) {
        if (owner == player) return count;
    }
    return valid_plays_.emplace_back(player, 0).second;
}

void SecretEvidenceTracker::observe(const PowerLogEvent& event, const SecretObservation& seen) {
    if (event.ignored) return;

    // Runs before the block handling below, so a block that ends with this event counts toward the
    // new turn. `play_turns_` is kept, because the Untimely Death test looks one turn back.
    if (!last_turn_ || *last_turn_ != seen.turn) {
        last_turn_ = seen.turn;
        valid_plays_.clear();
    }

    // Minions that reach PLAY from anywhere but the hand get no entry, so their deaths never rule
    // out Untimely Death.
    if (seen.last_zone_change && seen.last_zone_change->from == EVIDENCE_HAND && seen.last_zone_change->to == EVIDENCE_PLAY) {
        play_turns_[seen.last_zone_change->entity_id] = seen.turn;
    }

    // Until `last_active_` is replaced, the stored values describe the turn that has just ended.
    // If player 1 had a minion in PLAY at its start and has one at its end, a secret player 2 held
    // throughout cannot be Flames of Infinity.
    if (seen.active_player != 0 && seen.active_player != last_active_) {
        const Board board = Board::of(seen);
        if (last_active_ != 0 && active_had_minion_ && board.has_minion(last_active_)) {
            for (const std::int64_t secret : turn_secrets_) {
                const EntityRecord* record = seen.entities.find(secret);
                if (record != nullptr && record->player == seen.active_player && record->zone == EVIDENCE_SECRET) {
                    exclude(secret, FLAMES_OF_INFINITY);
                }
            }
        }
        // Must follow the check above, which still needs the old values. The first active player
        // only fills them in, as there is no earlier turn to judge.
        last_active_ = seen.active_player;
        turn_secrets_.clear();
        for (const auto& [entity, owner] : board.secrets) {
            if (owner != seen.active_player) turn_secrets_.push_back(entity);
        }
        active_had_minion_ = board.has_minion(seen.active_player);
    }

    if (!event.block_start.empty()) {
        ActionContext context;
        context.kind = event.block_start;
        if (event.block_source) context.source = event.block_source->entity_id;
        const EntityRecord* source = context.source != 0 ? seen.entities.find(context.source) : nullptr;
        // Without a record the player stays 0, and `complete` then rules nothing out for this
        // block.
        if (source != nullptr) {
            context.player = source->player;
            context.attacks = source->attacks_this_turn;
            context.in_hand = source->zone == EVIDENCE_HAND;
        }
        context.source_type = seen.card_types.of(context.source);
        context.source_minion = is_minion(context.source_type);
        context.target = event.block_target;
        const std::string_view target_type = seen.card_types.of(context.target);
        context.target_hero = is_hero(target_type);
        context.target_minion = is_minion(target_type);
        // Without a record in SECRET no secret is present and no board space matters.
        if (seen.entities.in_secret_zone() > 0) {
            const Board board = Board::of(seen);
            for (const auto& [entity, owner] : board.secrets) {
                context.secrets.push_back(PresentSecret{entity, owner});
                // Init-captured: clang 14 cannot capture a structured binding.
                const bool known = std::any_of(context.board_space.begin(), context.board_space.end(),
                                               [&player = owner](const auto& space) { return space.first == player; });
                if (!known) context.board_space.emplace_back(owner, board.has_space(owner));
            }
        }
        // The histories' lengths mark where this block's own entries begin: with 4 plays here,
        // index 4 is the first play made inside it.
        context.plays = seen.play_history.size();
        context.deaths = seen.death_history.size();

        // A secret may have left SECRET before its trigger block opens, so the lists stored by the
        // enclosing blocks are searched too.
        if (context.kind == TRIGGER_BLOCK && context.source != 0) {
            const auto names_source = [&](const std::vector<PresentSecret>& secrets) {
                return std::any_of(secrets.begin(), secrets.end(),
                                   [&](const PresentSecret& s) { return s.entity_id == context.source; });
            };
            bool triggers = names_source(context.secrets);
            for (const ActionContext& open : contexts_) triggers = triggers || names_source(open.secrets);
            if (triggers) {
                for (ActionContext& open : contexts_) open.triggered = true;
            }
        }
        // Pushed after the marking, so a secret's own trigger block marks the blocks around it but
        // not itself.
        contexts_.push_back(std::move(context));
    }

    // Blocks nest, so an end belongs to the last context. An end with none open is ignored.
    if (event.block_end && !contexts_.empty()) {
        const ActionContext context = std::move(contexts_.back());
        contexts_.pop_back();
        complete(context, seen);
    }
}

void SecretEvidenceTracker::complete(const ActionContext& context, const SecretObservation& seen) {
    const std::int64_t player = context.player;
    bool valid = false;
    // A play is valid only if its source started in the hand and the play history gained an entry
    // for it during the block.
    if (context.kind == PLAY_BLOCK && context.in_hand) {
        for (std::size_t i = context.plays; i < seen.play_history.size() && !valid; ++i) {
            valid = seen.play_history[i].entity_id == context.source;
        }
    }
    // Counted before the early returns, so a play that set off a secret still counts toward the
    // three for Rat Trap.
    if (valid) ++valid_plays(player);
    if (context.triggered || player == 0) return;

    const bool attack = context.kind == ATTACK_BLOCK;
    if (attack) {
        const EntityRecord* attacker = seen.entities.find(context.source);
        // The attack has to raise the attacker's count, say from 0 to 1. An unchanged count means
        // it did not go through, and nothing is concluded.
        if (attacker == nullptr || attacker->attacks_this_turn <= context.attacks) return;
    }
    if (!valid && !attack && context.deaths == seen.death_history.size()) return;  // nothing can be ruled out

    // Only the other players' secrets that are still face down matter.
    std::vector<PresentSecret> targets;
    // The list dates from block start, so a secret put up during the block is not judged by it.
    for (const PresentSecret& secret : context.secrets) {
        if (secret.owner != player && still_secret(seen, secret.entity_id)) targets.push_back(secret);
    }
    if (targets.empty()) return;
    const Board board = Board::of(seen);

    std::vector<std::string_view> names;
    if (valid && is_spell(context.source_type)) {
        names.push_back(COUNTERSPELL);
        // Pressure Plate needs a minion of the caster on the board, taken here at block end.
        if (board.has_minion(player)) names.push_back(PRESSURE_PLATE);
    }
    if (valid && is_minion(context.source_type)) names.push_back(EXPLOSIVE_RUNES);
    // The count already includes this play, so the third valid play of the turn is the first to
    // qualify.
    if (valid && valid_plays(player) >= 3) names.push_back(RAT_TRAP);
    if (attack) {
        if (context.source_minion) {
            names.push_back(FREEZING_TRAP);
            names.push_back(MYSTIC_MISDIRECTION);
        }
        if (context.target_hero) {
            names.push_back(ICE_BARRIER);
            names.push_back(EXPLOSIVE_TRAP);
        }
        if (context.target_minion) names.push_back(OASIS_ALLY);
    }

    for (const PresentSecret& secret : targets) {
        // Copied for each secret, because board space depends on the secret's owner.
        std::vector<std::string_view> ruled_out = names;
        bool space_before = true;
        for (const auto& [owner, space] : context.board_space) {
            if (owner == secret.owner) space_before = space;
        }
        const bool space_now = board.has_space(secret.owner);
        // Both secrets need a free slot, so their silence proves something only if there was one
        // before and after. An owner going from 6 slots to 7 keeps both possible.
        if (!(space_before && space_now)) {
            std::erase(ruled_out, RAT_TRAP);
            std::erase(ruled_out, OASIS_ALLY);
        }
        // Looks for a minion of the secret's owner that died in this block and was played from
        // hand the turn before: played on turn 8, died on turn 9. One such death is enough.
        if (space_now) {
            for (std::size_t i = context.deaths; i < seen.death_history.size(); ++i) {
                const HistoryEntry& death = seen.death_history[i];
                if (death.player != secret.owner || !is_minion(seen.card_types.of(death.entity_id))) continue;
                const auto played = play_turns_.find(death.entity_id);
                if (played != play_turns_.end() && played->second == seen.turn - 1) {
                    ruled_out.push_back(UNTIMELY_DEATH);
                    break;
                }
            }
        }
        for (const std::string_view name : ruled_out) exclude(secret.entity_id, name);
    }
}

SecretExclusions SecretEvidenceTracker::snapshot() const {
    SecretExclusions out;
    out.reserve(exclusions_.size());
    // The map's and sets' own order gives the sorted result.
    for (const auto& [entity, names] : exclusions_) {
        if (names.empty()) continue;
        out.emplace_back(entity, std::vector<std::string>(names.begin(), names.end()));
    }
    return out;
}

}  // namespace lorvane::capture
