#include "features/fealt/directory/fealt_profile.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bit_mask.h"
#include "base/case_fold.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "contract/clock.h"
#include "contract/evidence.h"
#include "contract/rank_season.h"
#include "contract/timestamps.h"
#include "engine/estimation/fealt_evidence_filter.h"
#include "engine/estimation/matchup_sample.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "store/records/domain.h"

namespace lorvane::fealt {
namespace {

std::string profile_text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

bool profile_blank_name(const std::string& folded) {
    return folded.empty() || folded == "unknown" || folded == "unidentified deck";
}

// Both counts read as whole numbers: integers, integral text or truncated
// reals; booleans never count.
std::optional<std::int64_t> profile_count(const Value& value) {
    if (value.is_bool()) return std::nullopt;
    return read_int(value);
}

bool profile_add(std::int64_t& total, std::int64_t amount) {
    return !__builtin_add_overflow(total, amount, &total);
}

// Insertion-ordered records under text keys.
template <class T>
class ProfileOrdered {
public:
    T* find(const std::string& key) {
        const auto found = index_.find(key);
        return found == index_.end() ? nullptr : &items_[found->second];
    }
    T& insert(const std::string& key, T item) {
        index_.emplace(key, items_.size());
        items_.push_back(std::move(item));
        return items_.back();
    }
    [[nodiscard]] const std::vector<T>& items() const { return items_; }
    [[nodiscard]] bool empty() const { return items_.empty(); }

private:
    std::vector<T> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

struct ProfileMatchupTally {
    std::string name;
    std::string class_name;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
};

struct ProfileVariantTally {
    std::string mask;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    ProfileOrdered<ProfileMatchupTally> matchups;
};

struct ProfileGroupTally {
    std::string name;
    std::string class_name;
    Value published_games;
    Value published_winrate;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    ProfileOrdered<ProfileVariantTally> variants;
    ProfileOrdered<ProfileMatchupTally> matchups;
};

using ProfileGroups = ProfileOrdered<ProfileGroupTally>;

ProfileGroupTally& profile_group(ProfileGroups& groups, const std::string& key, const std::string& name,
                                 const std::string& class_name) {
    if (ProfileGroupTally* found = groups.find(key)) return *found;
    ProfileGroupTally group;
    group.name = name;
    group.class_name = class_name;
    return groups.insert(key, std::move(group));
}

ProfileMatchupTally& profile_matchup(ProfileOrdered<ProfileMatchupTally>& matchups, const std::string& key,
                                     const std::string& name, const std::string& class_name) {
    if (ProfileMatchupTally* found = matchups.find(key)) return *found;
    return matchups.insert(key, ProfileMatchupTally{name, class_name, 0, 0});
}

ProfileVariantTally& profile_variant(ProfileGroupTally& group, const std::string& mask) {
    if (ProfileVariantTally* found = group.variants.find(mask)) return *found;
    ProfileVariantTally variant;
    variant.mask = mask;
    return group.variants.insert(mask, std::move(variant));
}

// The results of one counted row or published deck, applied to the deck, its
// exact list and the matchup of both.
struct ProfileAddition {
    std::int64_t wins = 0;
    std::int64_t losses = 0;
};

bool profile_tally(std::int64_t& wins, std::int64_t& losses, const ProfileAddition& add) {
    std::int64_t w = wins;
    std::int64_t l = losses;
    std::int64_t sum = 0;
    if (!profile_add(w, add.wins) || !profile_add(l, add.losses) || __builtin_add_overflow(w, l, &sum)) return false;
    wins = w;
    losses = l;
    return true;
}

bool profile_fits(std::int64_t wins, std::int64_t losses, const ProfileAddition& add) {
    return profile_tally(wins, losses, add);
}

Value profile_rate(std::int64_t wins, std::int64_t games) {
    if (games <= 0) return Value();
    return Value(static_cast<double>(wins) / static_cast<double>(games));
}

// Decorate, stable sort, undecorate.
template <class Extra>
Value profile_sorted(std::vector<Value> records, Extra&& extra) {
    using ExtraKey = decltype(extra(records.front()));
    std::vector<std::pair<std::pair<RankingKey, ExtraKey>, std::size_t>> keys;
    keys.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keys.push_back({{ranking_key(records[i]), extra(records[i])}, i});
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Value::Items out;
    out.reserve(records.size());
    for (const auto& key : keys) out.push_back(std::move(records[key.second]));
    return Value::list(std::move(out));
}

Value profile_ranked_items(std::vector<Value> records) {
    if (records.empty()) return Value::list({});
    return profile_sorted(std::move(records), [](const Value&) { return 0; });
}

Value profile_matchup_value(const ProfileMatchupTally& matchup) {
    const std::int64_t games = matchup.wins + matchup.losses;
    return Value::map({
        {"name", Value(matchup.name)},
        {"class_name", Value(matchup.class_name)},
        {"wins", Value(matchup.wins)},
        {"losses", Value(matchup.losses)},
        {"games", Value(games)},
        {"winrate", profile_rate(matchup.wins, games)},
    });
}

Value profile_matchups_value(const ProfileOrdered<ProfileMatchupTally>& matchups) {
    std::vector<Value> out;
    out.reserve(matchups.items().size());
    for (const ProfileMatchupTally& matchup : matchups.items()) {
        if (matchup.wins + matchup.losses > 0) out.push_back(profile_matchup_value(matchup));
    }
    return profile_ranked_items(std::move(out));
}

Value profile_deck_value(const ProfileGroupTally& group) {
    const std::int64_t games = group.wins + group.losses;
    std::vector<Value> variants;
    const ProfileVariantTally* most = nullptr;
    for (const ProfileVariantTally& variant : group.variants.items()) {
        const std::int64_t variant_games = variant.wins + variant.losses;
        if (variant_games <= 0) continue;
        if (most == nullptr || variant_games > most->wins + most->losses ||
            (variant_games == most->wins + most->losses && variant.mask > most->mask)) {
            most = &variant;
        }
        variants.push_back(Value::map({
            {"name", Value(group.name)},
            {"class_name", Value(group.class_name)},
            {"own_mask", Value(variant.mask)},
            {"wins", Value(variant.wins)},
            {"losses", Value(variant.losses)},
            {"games", Value(variant_games)},
            {"winrate", profile_rate(variant.wins, variant_games)},
            {"matchups", profile_matchups_value(variant.matchups)},
        }));
    }
    Value sorted_variants = variants.empty() ? Value::list({})
                                             : profile_sorted(std::move(variants), [](const Value& variant) {
                                                   return variant["own_mask"].as_string();
                                               });
    return Value::map({
        {"name", Value(group.name)},
        {"class_name", Value(group.class_name)},
        {"published_games", group.published_games},
        {"published_winrate", group.published_winrate},
        {"wins", Value(group.wins)},
        {"losses", Value(group.losses)},
        {"games", Value(games)},
        {"winrate", profile_rate(group.wins, games)},
        {"own_mask", most == nullptr ? Value() : Value(most->mask)},
        {"variants", std::move(sorted_variants)},
        {"matchups", profile_matchups_value(group.matchups)},
    });
}

bool profile_friendly(const Value& row) {
    static const Value friendly("GT_VS_FRIEND");
    return row["game_type"] == friendly || row["capture_data"]["game_type"] == friendly ||
           row["import_data"]["game_type"] == friendly;
}

const Value& profile_classification(const Value& row, std::string_view side) {
    const Value& local = row["local_classification"][side];
    if (local.is_map()) return local;
    return row["server_display"][side];
}

std::string profile_side_name(const Value& classification, const Value& fallback) {
    std::string name = profile_text(classification["name"]);
    if (name.empty()) name = profile_text(fallback);
    return std::string(trim(name));
}

// The moment of a row: network rows of the rolling window must lie in it,
// other rows are ISO times (a time without offset is UTC) not after now.
// Nothing when the row is out of time; errors pass to the caller.
std::optional<double> profile_row_time(const Value& row, double now) {
    const Value* stamp = &row["played_at_utc"];
    if (is_empty_value(*stamp)) stamp = &row["played_at"];
    const Value& window = row["evidence_window_seconds"];
    if (window.is_number() && window.as_double() == static_cast<double>(FEALT_EVIDENCE_WINDOW_SECONDS)) {
        if (!contract::in_matchup_window(*stamp, now)) return std::nullopt;
        return contract::evidence_timestamp(*stamp);
    }
    if (!stamp->is_string()) throw TypeError("Evidence time must be text");
    const IsoTime time = parse_iso_time(stamp->as_string());
    const UtcTime instant = time.aware() ? time.instant() : UtcTime(time.local.time_since_epoch());
    const double at = static_cast<double>(instant.time_since_epoch().count()) / 1e6;
    if (at > now) return std::nullopt;
    return at;
}

// Decoded hex masks of one profile's rows. Rows decoded from one publication
// share their mask texts, so a text already seen (the same immutable string)
// is decoded once.
class ProfileMaskCache {
public:
    const BitMask& decoded(const Value& mask) {
        if (is_empty_value(mask)) return zero_;
        if (!mask.is_string()) throw ValueError(std::string(contract::MASK_NOT_TEXT));
        const auto found = masks_.find(mask.identity());
        if (found != masks_.end()) return found->second.second;
        BitMask bits = contract::decode_mask(mask, contract::HEX_ENCODING);
        // The held text keeps its address alive for the cache's lifetime.
        return masks_.emplace(mask.identity(), std::make_pair(mask, std::move(bits))).first->second.second;
    }

private:
    BitMask zero_;
    std::unordered_map<const void*, std::pair<Value, BitMask>> masks_;
};

struct ProfileScope {
    bool own = false;
    std::string player_id;
    std::string user_id;
    std::optional<Value> universe;
    const Value* timeline = nullptr;
    BitMask bans;
    double now = 0;
    ProfileMaskCache* masks = nullptr;
};

// One evidence row into the groups (steps 1 to 11 of the reading); false when
// the row does not count.
bool profile_read_row(const Value& row, const ProfileScope& scope, std::unordered_set<std::string>& seen,
                      ProfileGroups& groups) {
    if (!row.is_map()) return false;
    if (scope.own) {
        const Value* author = row.find("author_id");
        const std::string author_text =
            author == nullptr || author->is_null() ? scope.user_id : fealt_id_text(*author);
        if (author_text != scope.user_id) return false;
    } else {
        const std::string author_text = fealt_id_text(row["author_id"]);
        if (author_text.empty() || author_text != scope.player_id) return false;
    }
    if (!is_empty_value(row["deleted"]) || !is_empty_value(row["duplicate_of"]) ||
        !is_empty_value(row["capture_error"])) {
        return false;
    }
    if (row["format"] != Value("Standard")) return false;
    if (!is_empty_value(row["incomplete"]) && !(scope.own && store::recorded_own_result(row))) return false;

    if (!engine::FealtEvidenceFilter::in_scope(row, std::nullopt, scope.universe)) return false;
    const std::optional<double> played = profile_row_time(row, scope.now);
    if (!played) return false;
    const Value& own_mask = row["own_mask"];
    const Value& opponent_mask = row["opponent_mask"];
    const bool banned = scope.bans.any();
    if (!scope.timeline->is_null() || banned) {
        BitMask occupied = scope.masks->decoded(own_mask);
        occupied |= scope.masks->decoded(opponent_mask);
        if (!scope.timeline->is_null() && contract::card_evidence_deprecated(*played, occupied, *scope.timeline)) {
            return false;
        }
        if (banned && occupied.intersects(scope.bans)) return false;
    }
    if (scope.own) {
        const std::string source = profile_text(row["source"]);
        if (source != "mask-v2" && source != "hdt" && source != "hearthstone") return false;
        const std::string result = profile_text(row["result"]);
        if (result != "WON" && result != "LOST") return false;
        if (profile_friendly(row)) return false;
    }
    const engine::MatchupSample sample = engine::MatchupSample::from_row(row);
    if (sample.matches() == 0) return false;

    const Value& own = profile_classification(row, "own");
    const Value& opponent = profile_classification(row, "opponent");
    const std::string deck_name = profile_side_name(own, row["deck"]);
    const std::string opponent_name = profile_side_name(opponent, row["opponent"]);
    const std::string deck_key = case_fold(deck_name);
    if (profile_blank_name(deck_key)) return false;
    const std::string own_class = profile_text(row["own_class"]);
    const std::string mask_text = profile_text(own_mask);
    if (scope.own) {
        if (mask_text.empty() || own_class.empty()) return false;
        if (is_empty_value(own["id"]) && is_empty_value(row["own_archetype_id"]) &&
            own["kind"] != Value("provisional")) {
            return false;
        }
    }
    const Value* identity = &row["game_key"];
    if (is_empty_value(*identity)) identity = &row["id"];
    if (is_empty_value(*identity)) return false;
    std::string identity_text = text_form(*identity);
    if (seen.contains(identity_text)) return false;

    const ProfileAddition add{sample.wins(), sample.losses()};
    ProfileGroupTally* existing = groups.find(deck_key);
    if (existing != nullptr && !profile_fits(existing->wins, existing->losses, add)) return false;
    seen.insert(std::move(identity_text));
    ProfileGroupTally& group = profile_group(groups, deck_key, deck_name, own_class);
    if (group.class_name.empty()) group.class_name = own_class;
    profile_tally(group.wins, group.losses, add);
    ProfileVariantTally* variant = mask_text.empty() ? nullptr : &profile_variant(group, mask_text);
    if (variant != nullptr) profile_tally(variant->wins, variant->losses, add);
    const std::string opponent_key = case_fold(opponent_name);
    if (!profile_blank_name(opponent_key)) {
        const std::string opponent_class = profile_text(row["opponent_class"]);
        ProfileMatchupTally& matchup = profile_matchup(group.matchups, opponent_key, opponent_name, opponent_class);
        if (matchup.class_name.empty()) matchup.class_name = opponent_class;
        profile_tally(matchup.wins, matchup.losses, add);
        if (variant != nullptr) {
            ProfileMatchupTally& list_matchup =
                profile_matchup(variant->matchups, opponent_key, opponent_name, matchup.class_name);
            if (list_matchup.class_name.empty()) list_matchup.class_name = matchup.class_name;
            profile_tally(list_matchup.wins, list_matchup.losses, add);
        }
    }
    return true;
}

std::optional<ProfileAddition> profile_published_counts(const Value& item, bool absent_is_zero) {
    const Value* wins = item.find("wins");
    const Value* losses = item.find("losses");
    if ((wins == nullptr || losses == nullptr) && !absent_is_zero) return std::nullopt;
    const std::optional<std::int64_t> w = wins == nullptr ? std::optional<std::int64_t>(0) : profile_count(*wins);
    const std::optional<std::int64_t> l = losses == nullptr ? std::optional<std::int64_t>(0) : profile_count(*losses);
    if (!w || !l || *w < 0 || *l < 0) return std::nullopt;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(*w, *l, &sum) || sum == 0) return std::nullopt;
    return ProfileAddition{*w, *l};
}

void profile_read_publication(const Value& decks, const ProfileScope& scope, ProfileGroups& groups) {
    if (!decks.is_sequence()) return;
    for (const Value& deck : decks.items()) {
        if (!deck.is_map()) continue;
        try {
            if (!engine::FealtEvidenceFilter::in_scope(deck, std::nullopt, scope.universe)) continue;
            const Value& own_mask = deck["own_mask"];
            if (scope.bans.any() && scope.masks->decoded(own_mask).intersects(scope.bans)) continue;
            const Value* name_value = deck.find("name");
            if (name_value == nullptr) continue;
            const std::optional<ProfileAddition> add = profile_published_counts(deck, false);
            if (!add) continue;
            const std::string name = name_value->is_string() ? name_value->as_string() : text_form(*name_value);
            const std::string key = case_fold(name);
            ProfileGroupTally* existing = groups.find(key);
            if (existing != nullptr && !profile_fits(existing->wins, existing->losses, *add)) continue;
            ProfileGroupTally& group = profile_group(groups, key, name, profile_text(deck["class_name"]));
            profile_tally(group.wins, group.losses, *add);
            const std::string mask_text = profile_text(own_mask);
            ProfileVariantTally* variant = mask_text.empty() ? nullptr : &profile_variant(group, mask_text);
            if (variant != nullptr && !profile_tally(variant->wins, variant->losses, *add)) continue;
            const Value& matchups = deck["matchups"];
            if (!matchups.is_sequence()) continue;
            for (const Value& matchup : matchups.items()) {
                if (!matchup.is_map()) continue;
                const std::string opponent(trim(profile_text(matchup["name"])));
                if (opponent.empty() || opponent == "Unknown") continue;
                const std::optional<ProfileAddition> counts = profile_published_counts(matchup, true);
                if (!counts) continue;
                const std::string opponent_key = case_fold(opponent);
                const std::string opponent_class = profile_text(matchup["class"]);
                ProfileMatchupTally& target =
                    profile_matchup(group.matchups, opponent_key, opponent, opponent_class);
                if (!profile_tally(target.wins, target.losses, *counts)) continue;
                if (variant != nullptr) {
                    ProfileMatchupTally& list_target =
                        profile_matchup(variant->matchups, opponent_key, opponent, opponent_class);
                    profile_tally(list_target.wins, list_target.losses, *counts);
                }
            }
        } catch (const Error&) {
            continue;
        }
    }
}

void profile_read_summaries(const Value& player, ProfileGroups& groups) {
    const Value& archetypes = player["archetypes"];
    Value::Items summaries;
    if (archetypes.is_sequence() && archetypes.size() > 0) {
        summaries = archetypes.items();
    } else if (player["expert"].is_map()) {
        summaries.push_back(player["expert"]);
    }
    for (const Value& summary : summaries) {
        if (!summary.is_map()) continue;
        const std::string name(trim(profile_text(summary["name"])));
        if (name.empty()) continue;
        const std::string key = case_fold(name);
        if (groups.find(key) != nullptr) continue;
        std::string class_name = profile_text(summary["class_name"]);
        if (class_name.empty()) class_name = profile_text(summary["class"]);
        ProfileGroupTally& group = profile_group(groups, key, name, class_name);
        group.published_games = summary["games"];
        group.published_winrate = summary["winrate"];
    }
}

bool profile_is_own(const Value& player, const std::string& user_id) {
    return player["is_self"] == Value(true) && fealt_id_text(player["id"]) == user_id;
}

}  // namespace

double ranking_score(const Value& record) {
    const auto [games, rate] = ranking_values(record);
    if (!rate || !std::isfinite(*rate) || games < 0 || *rate < 0.0 || *rate > 1.0) return 0.0;
    return static_cast<double>(std::min(games, RANKING_VOLUME_CAP)) * (*rate - 0.5);
}

double ranking_rate(const Value& record) {
    const auto [games, rate] = ranking_values(record);
    if (!rate || !std::isfinite(*rate) || games < 0 || *rate < 0.0 || *rate > 1.0) return 0.0;
    return *rate;
}

RankingKey ranking_key(const Value& record) {
    return RankingKey{-ranking_score(record), -ranking_rate(record), case_fold(profile_text(record["name"]))};
}

bool qualifies(const Value& record) {
    const auto [games, rate] = ranking_values(record);
    return rate && std::isfinite(*rate) && games >= QUALIFYING_GAMES && *rate > 0.5 && *rate <= 1.0;
}

Value ranked(const Value& records) {
    if (!records.is_sequence()) return Value::list({});
    return profile_ranked_items(records.items());
}

Value top_opponents(const Value& deck) {
    const Value& matchups = deck["matchups"];
    if (!matchups.is_sequence()) return Value::list({});
    std::vector<Value> defeated;
    for (const Value& matchup : matchups.items()) {
        const Value& wins = matchup["wins"];
        if (wins.is_number() && !wins.is_bool() && wins.as_double() > 0) defeated.push_back(matchup);
    }
    Value sorted = profile_ranked_items(std::move(defeated));
    if (sorted.size() <= 3) return sorted;
    return Value::list({sorted.at(0), sorted.at(1), sorted.at(2)});
}

std::pair<Value, Value> deck_sections(const Value& decks) {
    const Value sorted = ranked(decks);
    Value::Items qualified;
    Value::Items other;
    for (const Value& deck : sorted.items()) (qualifies(deck) ? qualified : other).push_back(deck);
    return {Value::list(std::move(qualified)), Value::list(std::move(other))};
}

Value profile_preview(const Value& profile) {
    const Value qualified = deck_sections(profile["decks"]).first;
    Value::Items out;
    for (const Value& deck : qualified.items()) {
        if (out.size() == 3) break;
        const auto [games, rate] = ranking_values(deck);
        out.push_back(Value::map({
            {"name", deck["name"]},
            {"class_name", deck["class_name"]},
            {"games", Value(games)},
            {"winrate", rate ? Value(*rate) : Value()},
        }));
    }
    return Value::list(std::move(out));
}

std::string profile_notice(const Value& profile) {
    if (profile["is_self"] == Value(true)) return std::string(NOTICE_LOCAL_HISTORY);
    if (profile["available"] != Value(true)) return std::string(NOTICE_NOT_FEALTED);
    const Value& source = profile["data_source"];
    if (source == Value(DATA_SOURCE_PUBLICATION)) {
        const Value& decks = profile["decks"];
        return std::string(decks.is_sequence() && decks.size() > 0 ? NOTICE_PUBLISHED : NOTICE_EMPTY_PUBLICATION);
    }
    if (source == Value(DATA_SOURCE_ROLLING_EVIDENCE)) return std::string(NOTICE_ROLLING_EVIDENCE);
    return std::string(NOTICE_PUBLIC_SUMMARY);
}

Value player_profile(const Value& player_entry, const Value& rows, const ProfileContext& context) {
    ProfileScope scope;
    ProfileMaskCache masks;
    scope.masks = &masks;
    scope.now = context.now.value_or(contract::SYSTEM_CLOCK.wall_time());
    const Value player = contract::with_current_rank(player_entry, scope.now);
    scope.timeline = &context.timeline;
    if (!context.timeline.is_null()) {
        try {
            scope.bans = contract::active_ban_mask(context.timeline, scope.now);
        } catch (const Error&) {
            scope.bans = BitMask();
        }
    }
    if (!context.universe_id.is_null()) scope.universe = context.universe_id;
    scope.user_id = fealt_id_text(context.current_user);
    scope.player_id = fealt_id_text(player["id"]);
    scope.own = profile_is_own(player, scope.user_id);
    const bool available = scope.own || player["status"] == Value("accepted");

    ProfileGroups groups;
    profile_read_summaries(player, groups);
    if (available && rows.is_sequence()) {
        std::unordered_set<std::string> seen;
        for (const Value& row : rows.items()) {
            try {
                profile_read_row(row, scope, seen, groups);
            } catch (const Error&) {
                continue;
            }
        }
    }
    const Value* published = player.find("published_decks");
    const bool publication = available && !scope.own && published != nullptr;
    if (publication) {
        ProfileGroups published_groups;
        profile_read_publication(*published, scope, published_groups);
        groups = std::move(published_groups);
    }

    std::vector<Value> decks;
    decks.reserve(groups.items().size());
    std::int64_t games = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    bool own_games = false;
    for (const ProfileGroupTally& group : groups.items()) {
        decks.push_back(profile_deck_value(group));
        if (group.wins + group.losses > 0) own_games = true;
        // Deck totals each fit; their sum saturates rather than wraps.
        if (!profile_add(wins, group.wins)) wins = INT64_MAX;
        if (!profile_add(losses, group.losses)) losses = INT64_MAX;
        if (!profile_add(games, group.wins + group.losses)) games = INT64_MAX;
    }
    std::string_view source = DATA_SOURCE_PUBLIC_SUMMARY;
    if (scope.own) {
        source = DATA_SOURCE_LOCAL_HISTORY;
    } else if (publication) {
        source = DATA_SOURCE_PUBLICATION;
    } else if (own_games) {
        source = DATA_SOURCE_ROLLING_EVIDENCE;
    }
    return Value::map({
        {"player", player},
        {"decks", profile_ranked_items(std::move(decks))},
        {"available", Value(available)},
        {"is_self", Value(scope.own)},
        {"data_source", Value(source)},
        {"games", Value(games)},
        {"wins", Value(wins)},
        {"losses", Value(losses)},
    });
}

Value entry_profile(const Value& entry, const ProfileContext& context) {
    if (entry["is_self"] == Value(true)) {
        ProfileContext own = context;
        own.current_user = entry["id"];
        return player_profile(entry, Value(), own);
    }
    return player_profile(entry, Value(), context);
}

std::map<std::string, Value> directory_profiles(const Value& players, const Value& rows, const Value& own_rows,
                                                const ProfileContext& context) {
    std::map<std::string, Value> profiles;
    if (!players.is_sequence()) return profiles;
    std::unordered_map<std::string, Value::Items> by_author;
    if (rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            if (row.is_map()) by_author[fealt_id_text(row["author_id"])].push_back(row);
        }
    }
    const std::string user_id = fealt_id_text(context.current_user);
    const ProfileContext fixed{context.current_user, context.universe_id, context.timeline,
                               context.now.value_or(contract::SYSTEM_CLOCK.wall_time())};
    for (const Value& player : players.items()) {
        const std::string id = fealt_id_text(player["id"]);
        Value player_rows;
        if (profile_is_own(player, user_id)) {
            player_rows = own_rows;
        } else if (const auto found = by_author.find(id); found != by_author.end() && !id.empty()) {
            player_rows = Value::list(found->second);
        }
        profiles.insert_or_assign(id, player_profile(player, player_rows, fixed));
    }
    return profiles;
}

}  // namespace lorvane::fealt
