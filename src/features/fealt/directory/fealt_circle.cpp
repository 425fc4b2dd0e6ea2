/*
 * Keeps the player's own entry in a list of entries and fills it from local data.
 * with_current_player makes sure that entry exists; with_self_rank and with_self_decks then edit
 * it through circle_edit_own, and change nothing if the list has no such entry.
 * self_deck_summaries is the source for the decks: it filters match records, groups them by deck
 * and returns the three most played. The functions share no state and hand back a value instead of
 * changing their input.
 */
#include "features/fealt/directory/fealt_circle.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "cards/classifier/display_classifiers.h"
#include "contract/clock.h"
#include "contract/evidence.h"
#include "contract/rank_season.h"
#include "contract/regions.h"
#include "features/fealt/ranking_values.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "store/records/domain.h"

namespace lorvane::fealt {
namespace {

// Other types read as empty text, so the checks below treat a wrongly typed field like a missing
// one.
std::string circle_text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

// Both the flag and the id must match. An entry with the player's id but without is_self is not
// the own entry.
bool circle_own_entry(const Value& entry, std::string_view user_id) {
    return entry.is_map() && entry["is_self"] == Value(true) && fealt_id_text(entry["id"]) == user_id;
}

template <class F>
Value circle_edit_own(const Value& entries, std::string_view user_id, F&& edit) {
    // A value that is no sequence is handed back as it came.
    if (!entries.is_sequence()) return entries;
    Value::Items out;
    out.reserve(entries.size());
    for (const Value& entry : entries.items()) {
        if (!circle_own_entry(entry, user_id)) {
            out.push_back(entry);
            continue;
        }
        MutableValue edited = thaw(entry);
        edit(edited);
        out.push_back(freeze(std::move(edited)));
    }
    return Value::list(std::move(out));
}

// The game type may stand in the record itself or in its capture or import data, and one friendly
// mark in these places is enough.
bool circle_friendly(const Value& record) {
    const Value friendly("GT_VS_FRIEND");
    return record["game_type"] == friendly || record["capture_data"]["game_type"] == friendly ||
           record["import_data"]["game_type"] == friendly;
}

// The running tally of one deck. The name follows the latest game, latest holds seconds since the
// epoch, and source holds the archetype kind.
struct CircleGroup {
    Value id;
    std::string name;
    std::string class_name;
    std::string source;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    double latest = 0;
};

}  // namespace

Value with_current_player(const Value& entries, const Value& user) {
    const std::string id = fealt_id_text(user["id"]);
    // The empty list is static so that the reference below has something to bind to when entries
    // is no sequence.
    static const Value::Items no_entries;
    const Value::Items& items = entries.is_sequence() ? entries.items() : no_entries;
    for (const Value& entry : items) {
        if (circle_own_entry(entry, id)) return entries;
    }
    Value::Items out;
    for (const Value& entry : items) {
        // Entries with the player's id but no is_self flag are dropped, or the player would be
        // listed twice.
        if (!(entry.is_map() && fealt_id_text(entry["id"]) == id)) out.push_back(entry);
    }
    const std::string display = circle_text(user["display_name"]);
    std::string battle_tag = circle_text(user["battle_tag"]);
    // The tag falls back to the display name and then to "You", so it is not left empty.
    if (battle_tag.empty()) battle_tag = display;
    if (battle_tag.empty()) battle_tag = "You";
    out.push_back(Value::map({
        {"id", Value(id)},
        {"username", Value(display.empty() ? std::string("You") : display)},
        {"battle_tag", Value(battle_tag)},
        {"status", Value("self")},
        {"fealt_provider", Value("personal")},
        {"is_self", Value(true)},
        {"rank_league", Value("UNKNOWN")},
    }));
    return Value::list(std::move(out));
}

// Each failed check returns the entries unchanged, so a doubtful observation leaves the rank
// already shown in place.
Value with_self_rank(const Value& entries, const Value& observation, std::string_view user_id,
                     std::string_view active_region, std::optional<double> now) {
    if (!observation.is_map()) return entries;
    const std::string region = contract::normalize_region(observation["region"]);
    if (region == "UNKNOWN") return entries;
    const std::string active = contract::normalize_region(active_region);
    // An unknown active region rules nothing out; a known one must equal the observation's region.
    if (active != "UNKNOWN" && active != region) return entries;
    const double at = now.value_or(contract::SYSTEM_CLOCK.wall_time());
    const Value& captured_value = observation["captured_at"];
    if (captured_value.is_bool()) return entries;
    const auto captured = fealt_real(captured_value);
    // NaN has to be refused here, because it would pass both range tests below: each comparison
    // with it is false.
    if (!captured || !std::isfinite(*captured)) return entries;
    // The capture must lie between the start of the current season and now, both ends included, so
    // a rank from an earlier season is not shown.
    if (*captured < static_cast<double>(contract::season_start(at)) || *captured > at) return entries;
    const std::string rank = circle_text(observation["rank"]);
    // At most one of these two is filled, yet both are written. A Gold 4 observation sets
    // rank_level to 4 and overwrites an older legend_rank with the default value.
    Value level;
    Value legend;
    if (rank == "Legend") {
        const Value& position = observation["legend_rank"];
        if (!position.is_int() || position.as_int() <= 0) return entries;
        legend = position;
    } else if (rank == "Bronze" || rank == "Silver" || rank == "Gold" || rank == "Platinum" || rank == "Diamond") {
        const Value& value = observation["rank_level"];
        // Levels run from 1 to 10 in each of the five leagues below Legend.
        if (!value.is_int() || value.as_int() < 1 || value.as_int() > 10) return entries;
        level = value;
    } else {
        return entries;
    }
    return circle_edit_own(entries, user_id, [&](MutableValue& entry) {
        entry["rank_league"] = Value(ascii_upper(rank));
        entry["rank_level"] = level;
        entry["legend_rank"] = legend;
        entry["rank_at"] = captured_value;
        entry["rank_region"] = Value(region);
        entry["rank_display_source"] = Value("local-observation");
    });
}

Value self_deck_summaries(const Value& records, const Value& universe_id, const Value& timeline,
                          std::optional<double> now) {
    if (is_empty_value(universe_id) || !records.is_sequence()) return Value::list({});
    const double at = now.value_or(contract::SYSTEM_CLOCK.wall_time());
    BitMask bans;
    bool banned = false;
    // The ban mask is built once for all records. If that fails with an Error, the ban test is
    // skipped and the records still count; without a timeline the patch test is skipped as well.
    if (!timeline.is_null()) {
        try {
            bans = contract::active_ban_mask(timeline, at);
            banned = true;
        } catch (const Error&) {
            banned = false;
        }
    }
    const std::string universe = text_form(universe_id);
    std::set<std::string> seen;
    // The key is class, kind and identity, so a provisional deck and a real one stay apart even
    // under the same identity.
    std::map<std::tuple<std::string, std::string, std::string>, CircleGroup> groups;
    for (const Value& record : records.items()) {
        if (!record.is_map()) continue;
        // An Error raised by one record drops that record alone, and the loop goes on.
        try {
            if (!is_empty_value(record["deleted"]) || !is_empty_value(record["duplicate"])) continue;
            // An incomplete record still counts if store::recorded_own_result accepts it.
            if (!is_empty_value(record["incomplete"]) && !store::recorded_own_result(record)) continue;
            if (!circle_text(record["capture_error"]).empty()) continue;
            if (record["format"] != Value("Standard")) continue;
            const std::string own_mask = circle_text(record["own_mask"]);
            if (own_mask.empty()) continue;
            const std::string source = circle_text(record["source"]);
            if (source != "mask-v2" && source != "hdt" && source != "hearthstone") continue;
            const std::string result = circle_text(record["result"]);
            if (result != "WON" && result != "LOST") continue;
            if (circle_friendly(record)) continue;
            // Both versions are compared in their text form.
            if (text_form(record["card_universe_version"]) != universe) continue;
            const std::string played = circle_text(record["played_at_utc"]);
            if (played.empty()) continue;
            const IsoTime time = parse_iso_time(played);
            if (!time.aware()) continue;
            // Dividing by 1e6 brings the count to the unit of the current time: 1500000 becomes
            // 1.5 seconds.
            const double played_at =
                static_cast<double>(time.instant().time_since_epoch().count()) / 1e6;
            if (played_at > at) continue;
            // A missing opponent mask becomes an empty string, so the two evidence checks get a
            // string in either case.
            const Value opponent_mask = record["opponent_mask"].is_string() ? record["opponent_mask"] : Value("");
            if (!timeline.is_null() &&
                contract::patch_invalidates(record["played_at_utc"], Value(own_mask), opponent_mask, timeline,
                                            contract::HEX_ENCODING)) {
                continue;
            }
            if (banned && contract::evidence_quarantined(Value(own_mask), opponent_mask, bans, contract::HEX_ENCODING)) {
                continue;
            }
            const std::string id = fealt_id_text(record["id"]);
            // The id is claimed after the checks above, so a copy they reject does not block a
            // good one later in the list. Records without an id are skipped, as their duplicates
            // could not be told apart.
            if (id.empty() || !seen.insert(id).second) continue;

            // The local classification goes before the one from the server, which is used when the
            // local one is no map.
            Value archetype = record["local_classification"]["own"];
            if (!archetype.is_map()) archetype = record["server_display"]["own"];
            const bool provisional = archetype.is_map() && archetype["kind"] == Value(cards::KIND_PROVISIONAL);
            std::string name(trim(circle_text(archetype["name"])));
            // The recorded deck name stands in when the archetype has none.
            if (name.empty()) name = std::string(trim(circle_text(record["deck"])));
            const std::string lowered = case_fold(name);
            if (name.empty() || lowered == "unknown" || lowered == "unidentified deck") continue;
            const std::string class_name = ascii_upper(circle_text(record["own_class"]));
            if (class_name.empty() || class_name == "UNKNOWN") continue;
            Value archetype_id = archetype["id"];
            // A boolean is not accepted as an id. The record's own_archetype_id is tried next, and
            // a boolean there means no id at all.
            if (is_empty_value(archetype_id) || archetype_id.is_bool()) archetype_id = record["own_archetype_id"];
            if (archetype_id.is_bool()) archetype_id = Value();
            const bool has_id = !is_empty_value(archetype_id);
            // Without an id only a provisional deck counts. It is then grouped by its case-folded
            // name, so "Big Druid" and "big druid" share one tally.
            if (!has_id && !provisional) continue;

            const std::string kind(provisional ? cards::KIND_PROVISIONAL : cards::KIND_REAL);
            const std::string identity = has_id ? text_form(archetype_id) : case_fold(name);
            CircleGroup& group = groups[{class_name, kind, identity}];
            // An empty source marks a group that the lookup above has just created.
            if (group.source.empty()) {
                group.id = has_id ? archetype_id : Value();
                group.class_name = class_name;
                group.source = kind;
                group.name = name;
                group.latest = played_at;
            }
            (result == "WON" ? group.wins : group.losses) += 1;
            // Records may come in any order, so the name is taken from the latest game. On equal
            // times the record read last wins.
            if (played_at >= group.latest) {
                group.latest = played_at;
                group.name = name;
            }
        } catch (const Error&) {
            continue;
        }
    }
    std::vector<CircleGroup> ordered;
    for (auto& [key, group] : groups) ordered.push_back(std::move(group));
    // More games come first, then the later last game, then the name. Full ties keep the key order
    // of the map.
    std::stable_sort(ordered.begin(), ordered.end(), [](const CircleGroup& a, const CircleGroup& b) {
        const std::int64_t ga = a.wins + a.losses;
        const std::int64_t gb = b.wins + b.losses;
        if (ga != gb) return ga > gb;
        if (a.latest != b.latest) return a.latest > b.latest;
        return a.name < b.name;
    });
    Value::Items out;
    for (std::size_t i = 0; i < ordered.size() && i < 3; ++i) {
        const CircleGroup& group = ordered[i];
        // A group is created together with its first win or loss, so games is at least 1 and the
        // winrate division is defined: 3 wins and 1 loss give 4 games and 0.75.
        const std::int64_t games = group.wins + group.losses;
        // A whole number of seconds is written as an integer and a fractional one as a double, so
        // 12.0 becomes 12 and 12.5 stays.
        const double latest = group.latest;
        out.push_back(Value::map({
            {"id", group.id},
            {"name", Value(group.name)},
            {"class_name", Value(group.class_name)},
            {"source", Value(group.source)},
            {"wins", Value(group.wins)},
            {"losses", Value(group.losses)},
            {"latest", latest == std::floor(latest) ? Value(static_cast<std::int64_t>(latest)) : Value(latest)},
            {"games", Value(games)},
            {"winrate", Value(static_cast<double>(group.wins) / static_cast<double>(games))},
        }));
    }
    return Value::list(std::move(out));
}

// The summaries replace the entry's archetypes whole, so an empty list clears them.
Value with_self_decks(const Value& entries, const Value& summaries, std::string_view user_id) {
    return circle_edit_own(entries, user_id, [&](MutableValue& entry) {
        entry["archetypes"] = summaries;
        entry["deck_display_source"] = Value("local-history");
    });
}

}  // namespace lorvane::fealt
