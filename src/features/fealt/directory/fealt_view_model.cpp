/*
 * Turns decoded player entries and computed profiles into the display models of the directory, the
 * selection panel and a player's book: texts, tooltips, colours, indices and flags. Directory data
 * flows through directory_players, which stores each player's profile highlights under
 * display_archetypes and sorts; fealt_directory_page and fealt_directory_selection then read those
 * highlights back through predominant_archetypes, so they expect its output. The book functions
 * start from one profile instead and lean on ranked, deck_sections and top_opponents for order and
 * qualification. Nothing is kept between calls: page, selection and expansion come in as arguments
 * and go out in the returned model.
 */
#include "features/fealt/directory/fealt_view_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "base/case_fold.h"
#include "base/text.h"
#include "contract/rank_season.h"
#include "contract/timeline.h"
#include "engine/estimation/evidence_selection.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "publications/archetype_labels.h"
#include "publications/fealt_access.h"

namespace lorvane::fealt {
namespace {

// Takes the place of a missing or zero position, so such a player sorts behind those of the same
// league with a smaller one, and a missing Legend rank fails each rank limit below this number.
constexpr std::int64_t VM_MISSING_POSITION = 10000001;

// A missing, null or non-string value becomes empty text, so callers need only test empty() before
// they fall back.
std::string vm_text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

// A count or position: integers, and reals truncated; anything else is none.
std::optional<std::int64_t> vm_int(const Value& value) {
    if (value.is_int()) return value.as_int();
    // The bound lies just below 2^63 (about 9.223e18); casting a larger real to int64 would be
    // undefined, and so would casting NaN or infinity. 12.9 gives 12 and -12.9 gives -12.
    if (value.is_double() && std::isfinite(value.as_double()) && std::fabs(value.as_double()) < 9.2e18) {
        return static_cast<std::int64_t>(value.as_double());
    }
    return std::nullopt;
}

std::optional<double> vm_rate(const Value& value) {
    if (value.is_number()) return value.as_double();
    return std::nullopt;
}

// Rounds to whole percents, so 0.546 reads "55%". Only the accessible name of a matchup uses it;
// visible rates go through fealt_percent with one decimal.
std::string vm_whole_percent(double fraction) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f%%", fraction * 100.0);
    return buffer;
}

bool vm_own(const Value& player) { return player["is_self"] == Value(true); }
bool vm_fealted(const Value& player) {
    const Value& status = player["status"];
    return status.is_string() && status.as_string() == "accepted";
}

// The fallback is returned exactly as passed, without upper-casing. Sorting, filtering and
// rank_label pass "LEGEND", so an entry without a league counts as Legend there; the book header
// passes "UNKNOWN" to tell the two apart.
std::string vm_league(const Value& player, std::string_view absent) {
    const std::string league = vm_text(player["rank_league"]);
    return league.empty() ? std::string(absent) : upper_case(league);
}

// Reads class_name first and class only when that is empty. The result is upper case, so whatever
// it is compared with, such as the class_key of a directory query, has to be upper case too.
std::string vm_archetype_class(const Value& archetype) {
    std::string name = vm_text(archetype["class_name"]);
    if (name.empty()) name = vm_text(archetype["class"]);
    return upper_case(name);
}

// Drops bytes, not characters, so the set to drop must stay ASCII or multi-byte UTF-8 text would
// be torn. "DEATH KNIGHT" without " " gives "DEATHKNIGHT".
std::string vm_without(std::string_view text, std::string_view drop) {
    std::string out;
    for (char c : text) {
        if (drop.find(c) == std::string_view::npos) out.push_back(c);
    }
    return out;
}

bool vm_class_key(std::string_view key) {
    return std::find(contract::CLASS_NAMES.begin(), contract::CLASS_NAMES.end(), key) != contract::CLASS_NAMES.end();
}

std::string vm_name(const Value& player) {
    std::string name = vm_text(player["battle_tag"]);
    if (name.empty()) name = vm_text(player["username"]);
    return name;
}

// The league decides which field holds the position: legend_rank for LEGEND, rank_level otherwise.
// It has to be the value from vm_league with the "LEGEND" fallback, or the position and the league
// order would disagree in the sort. Zero counts as no position.
std::int64_t vm_position(const Value& player, std::string_view league) {
    const std::optional<std::int64_t> position =
        vm_int(league == "LEGEND" ? player["legend_rank"] : player["rank_level"]);
    if (!position || *position == 0) return VM_MISSING_POSITION;
    return *position;
}

int vm_league_order(std::string_view league) {
    for (const auto& [name, order] : contract::LEAGUES) {
        if (name == league) return order;
    }
    // Order of a league that LEAGUES does not list. It sorts such players last only while the
    // listed orders stay below 6.
    return 6;
}

// Returns a reference to avoid copying a stored profile. It points either into the map or at the
// caller's computed, so both must outlive its use. The fallback is evaluated with an empty
// context, meaning the wall clock and no timeline.
const Value& vm_profile_of(const std::map<std::string, Value>& profiles, const Value& player, Value& computed) {
    const auto found = profiles.find(fealt_id_text(player["id"]));
    if (found != profiles.end()) return found->second;
    computed = entry_profile(player, {});
    return computed;
}

std::string vm_games_text(std::int64_t games) { return thousands(games) + (games == 1 ? " game" : " games"); }

// Builds the model of one visible row. The last two cells carry no text; highlights and the fealt
// state travel in their own fields.
FealtDirectoryRow vm_row(const Value& player) {
    FealtDirectoryRow row;
    row.player_id = fealt_id_text(player["id"]);
    const std::string label = player_label(player);
    const std::string rank = rank_label(player);
    row.values = {label, rank, std::string(), std::string()};
    row.player_tooltip = label + " · " + rank;
    const std::string source = vm_text(player["rank_display_source"]);
    // The source of the rank picks the tooltip: a season reset gets a fixed explanation, a locally
    // observed rank names the region it was seen in, and the rest repeat the label in full.
    if (source == contract::SEASON_RESET_SOURCE) {
        row.rank_tooltip = std::string(SEASON_RESET_TOOLTIP);
    } else if (source == "local-observation") {
        row.rank_tooltip = std::string(LAST_DETECTED_PREFIX);
        row.rank_tooltip.append(vm_text(player["rank_region"]));
    } else {
        row.rank_tooltip = rank;
    }
    row.archetypes = predominant_archetypes(player);
    std::string tooltip;
    for (const Value& archetype : row.archetypes.items()) {
        // The separator goes before each line but the first, so the tooltip neither starts nor
        // ends with a line break.
        if (!tooltip.empty()) tooltip.push_back('\n');
        tooltip.append(vm_text(archetype["name"]));
        tooltip.append(" · ");
        tooltip.append(thousands(vm_int(archetype["games"]).value_or(0)));
        tooltip.append(" games");
        // A highlight without a numeric win rate keeps its name and games and just loses the last
        // part of its line.
        if (const std::optional<double> rate = vm_rate(archetype["winrate"])) {
            tooltip.append(" · ");
            tooltip.append(fealt_percent(*rate));
        }
    }
    row.archetype_tooltip = std::move(tooltip);
    row.checked = vm_fealted(player);
    // The own account can't be fealted, so its row is shown but not editable.
    row.editable = !vm_own(player);
    row.action_tooltip = std::string(FEALT_ACTION_TOOLTIP);
    row.identity = fealt_identity_model(player);
    return row;
}

// Each filter that is set must pass. The query has to be trimmed and case-folded already, as
// fealt_directory_page does once for all players; only the player's side is folded here.
bool vm_passes(const Value& player, const std::string& query, const FealtDirectoryQuery& filters,
               std::optional<std::int64_t> rank_limit, bool legend_only) {
    if (filters.circle && !vm_fealted(player)) return false;
    if (!query.empty()) {
        std::string haystack = vm_text(player["battle_tag"]);
        // The space keeps the end of the battle tag and the start of the username from forming a
        // match that neither contains.
        haystack.push_back(' ');
        haystack.append(vm_text(player["username"]));
        if (case_fold(haystack).find(query) == std::string::npos) return false;
    }
    if (filters.class_key) {
        bool found = false;
        // Compares only the highlights a row would show, at most three, so a player who passes the
        // class filter also displays that class.
        const Value highlights = predominant_archetypes(player);
        for (const Value& archetype : highlights.items()) {
            if (vm_archetype_class(archetype) == *filters.class_key) found = true;
        }
        if (!found) return false;
    }
    // A numeric limit implies Legend. With a limit of 1000, ranks 1 to 1000 pass, while 0,
    // negative and missing ranks fail. The legend-only filter passes a Legend player whose rank is
    // unknown.
    if (legend_only || rank_limit) {
        const std::string league = vm_league(player, "LEGEND");
        if (league != "LEGEND") return false;
        if (rank_limit) {
            const std::optional<std::int64_t> position = vm_int(player["legend_rank"]);
            const std::int64_t at = position.value_or(VM_MISSING_POSITION);
            if (at < 1 || at > *rank_limit) return false;
        }
    }
    return true;
}

std::string vm_period(const Value& profile) {
    // Ownership is tested before the data source, so the own book keeps its own period text
    // whatever source its profile names. A source not matched below reads as published.
    if (profile["is_self"] == Value(true)) return std::string(BOOK_PERIOD_OWN);
    const std::string source = vm_text(profile["data_source"]);
    if (source == DATA_SOURCE_PUBLIC_SUMMARY) return std::string(BOOK_PERIOD_SUMMARY);
    if (source == DATA_SOURCE_ROLLING_EVIDENCE) return std::string(BOOK_PERIOD_EVIDENCE);
    return std::string(BOOK_PERIOD_PUBLISHED);
}

bool vm_names_deck(const Value& decks, const std::string& name) {
    if (!decks.is_sequence()) return false;
    for (const Value& deck : decks.items()) {
        if (deck["name"] == Value(name)) return true;
    }
    return false;
}

// The fields of a deck or variant that enter the records of fealt_deck_list_model. A change to a
// field left out here leaves those records equal, so a newly displayed figure may need adding.
Value vm_signature_fields(const Value& record) {
    return Value::tuple({record["name"], record["class_name"], record["games"], record["winrate"], record["wins"],
                         record["losses"], record["published_games"], record["published_winrate"]});
}

// Keeps the order of both inputs, a first. Both must be sequences, which the two lists from
// deck_sections are.
Value vm_concat(const Value& a, const Value& b) {
    Value::Items items = a.items();
    items.insert(items.end(), b.items().begin(), b.items().end());
    return Value::list(std::move(items));
}

// with_member, the new map sharing the lookup index of `shape` when its keys
// are those of `shape` in order.
Value vm_with_member_like(const Value& shape, const Value& map, std::string_view key, Value value) {
    // Works on a copy, so the map passed in stays as it was. A replaced key keeps its place and a
    // new one goes to the end; maps with the same key order therefore give results with the same
    // key order, which is what lets them share an index.
    std::vector<Value::Entry> entries;
    entries.reserve(map.size() + 1);
    entries.insert(entries.end(), map.as_map().begin(), map.as_map().end());
    bool replaced = false;
    for (auto& entry : entries) {
        if (entry.first == key) {
            // Copies rather than moves, because the loop runs on and the value may be assigned
            // again or appended below.
            entry.second = value;
            replaced = true;
        }
    }
    if (!replaced) entries.emplace_back(std::string(key), std::move(value));
    return Value::map_like(shape, std::move(entries));
}

}  // namespace

// The null shape means the result has no other map to share an index with; directory_players calls
// the helper directly to get that sharing.
Value with_member(const Value& map, std::string_view key, Value value) {
    return vm_with_member_like(Value(), map, key, std::move(value));
}

// Expects a fraction, not a percentage: 0.5432 gives "54.3%".
std::string fealt_percent(double fraction) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", fraction * 100.0);
    return buffer;
}

// Takes the first source that applies: display_archetypes, then a non-empty archetypes list, then
// the single expert. A display_archetypes list that is present but empty still wins and yields no
// highlights, so a player whose profile has no qualified deck doesn't fall back to the raw
// archetypes.
Value predominant_archetypes(const Value& player) {
    const Value* source = player.find("display_archetypes");
    // Declared outside the branch because source may point at it until the loop below is done.
    Value fallback;
    if (source == nullptr || source->is_null()) {
        const Value& archetypes = player["archetypes"];
        if (archetypes.is_sequence() && archetypes.size() > 0) {
            source = &archetypes;
        } else if (player["expert"].is_map()) {
            fallback = Value::list({player["expert"]});
            source = &fallback;
        } else {
            source = nullptr;
        }
    }
    Value::Items out;
    if (source != nullptr && source->is_sequence()) {
        for (const Value& archetype : source->items()) {
            // Counts accepted maps, not entries read, so malformed entries don't use up one of the
            // three places.
            if (out.size() == 3) break;
            if (archetype.is_map()) out.push_back(archetype);
        }
    }
    return Value::list(std::move(out));
}

// Legend rank 12 gives "Legend #12" and GOLD with level 5 gives "Gold 5". A missing or zero number
// leaves the league name alone, and a missing league reads as Legend.
std::string rank_label(const Value& player) {
    const std::string league = vm_league(player, "LEGEND");
    const std::optional<std::int64_t> legend = vm_int(player["legend_rank"]);
    if (league == "LEGEND" && legend && *legend != 0) return "Legend #" + thousands(*legend);
    const std::optional<std::int64_t> level = vm_int(player["rank_level"]);
    if (league != "LEGEND" && level && *level != 0) return title_case(league) + " " + std::to_string(*level);
    return title_case(league);
}

std::string player_label(const Value& player) {
    std::string name = vm_name(player);
    if (name.empty()) name = "Unknown";
    std::string label = publications::player_name(name);
    // The provider prefix is left off when the label is already the provider's name, in any case,
    // which avoids doubling it. The test must come before " (you)" is appended, or the comparison
    // would no longer match.
    if (player["fealt_provider"] == Value("orsendi") && case_fold(label) != "orsendi") label = "Orsendi · " + label;
    if (vm_own(player)) label.append(" (you)");
    return label;
}

Value directory_players(const Value& players, const std::map<std::string, Value>& profiles,
                        const ProfileContext& context) {
    if (!players.is_sequence()) return Value::list({});
    // Holds the sort keys next to each player, so folding and league lookups happen once per
    // player rather than in each comparison.
    struct Keyed {
        int league;
        std::int64_t position;
        std::string name;
        std::string id;
        Value player;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(players.size());
    // Entries of one refresh share their members' order: each decorated
    // entry shares the lookup index of the one before when its keys match.
    Value shape;
    auto previous = profiles.end();
    const std::span<const Value> entries(players.items());
    for (std::size_t at = 0; at < entries.size(); ++at) {
        engine::prefetch_record(entries, at + engine::RECORD_PREFETCH_DISTANCE);
        const Value& player = entries[at];
        if (!player.is_map()) continue;
        const std::string id = fealt_id_text(player["id"]);
        // Entries in the order of their ids find each profile next to the
        // one before.
        const auto after = previous == profiles.end() ? profiles.end() : std::next(previous);
        // Tries the neighbour of the last hit and searches the map only when that isn't the right
        // id. After a miss, previous is the end iterator, so the next entry goes through a full
        // search.
        const auto found = after != profiles.end() && after->first == id ? after : profiles.find(id);
        previous = found;
        const Value preview =
            profile_preview(found != profiles.end() ? found->second : entry_profile(player, context));
        const std::string league = vm_league(player, "LEGEND");
        // Overwrites highlights the entry may already carry. From here on they come from the
        // profile's first three qualified decks, and predominant_archetypes prefers them to the
        // entry's other fields.
        Value decorated = vm_with_member_like(shape, player, "display_archetypes", preview);
        // Has to happen before decorated is moved into keyed, or the next entry would get a
        // moved-from shape.
        shape = decorated;
        keyed.push_back(Keyed{vm_league_order(league), vm_position(player, league), case_fold(vm_name(player)), id,
                              std::move(decorated)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // League first, then position, folded name and id. Ids compare as text, so "10" comes
        // before "9"; entries equal in all four keep their input order.
        return std::tie(a.league, a.position, a.name, a.id) < std::tie(b.league, b.position, b.name, b.id);
    });
    Value::Items out;
    out.reserve(keyed.size());
    for (Keyed& item : keyed) out.push_back(std::move(item.player));
    return Value::list(std::move(out));
}

std::string fealt_action_caption(const Value& player, bool fealted) {
    if (vm_own(player)) return "You";
    return fealted ? "Fealted" : "Fealt";
}

// The key is the class of the first highlight without spaces, empty when there is none. Ownership
// decides the caption before the fealt state does, while the colour depends on the fealt state
// alone.
FealtIdentity fealt_identity_model(const Value& player) {
    const Value archetypes = predominant_archetypes(player);
    std::string key;
    if (archetypes.size() > 0) key = vm_without(vm_archetype_class(archetypes.at(0)), " ");
    const bool fealted = vm_fealted(player);
    std::string caption(vm_own(player) ? OWN_BOOK_CAPTION : fealted ? CIRCLE_CAPTION : OPEN_BOOK_CAPTION);
    return {std::move(key), std::move(caption), std::string(fealted ? FEALTED_IDENTITY_COLOR : IDENTITY_COLOR)};
}

// Filters first, then cuts out one page. Both index lists refer to positions in the players passed
// in, not to the filtered list, and rows runs parallel to visible_indices.
FealtDirectoryPage fealt_directory_page(const Value& players, const FealtDirectoryQuery& query) {
    FealtDirectoryPage page;
    const Value::Items no_players;
    const Value::Items& items = players.is_sequence() ? players.items() : no_players;
    const std::string needle = case_fold(trim(query.query));
    std::optional<std::int64_t> rank_limit;
    bool legend_only = false;
    // The text "legend" in any case asks for Legend players, an integer asks for Legend players up
    // to that rank, and another text or type sets no rank filter.
    if (query.rank_filter.is_string()) {
        legend_only = case_fold(query.rank_filter.as_string()) == "legend";
    } else if (query.rank_filter.is_int()) {
        rank_limit = query.rank_filter.as_int();
    }
    std::int64_t fealted = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Counted before filtering, so the circle tooltip gives the total whatever the query is.
        if (vm_fealted(items[i])) ++fealted;
        if (items[i].is_map() && vm_passes(items[i], needle, query, rank_limit, legend_only)) {
            page.filtered_indices.push_back(static_cast<std::int64_t>(i));
        }
    }
    const auto passing = static_cast<std::int64_t>(page.filtered_indices.size());
    // A page size of zero or less becomes 1, which keeps the division below defined.
    const std::int64_t size = std::max<std::int64_t>(1, query.page_size);
    const std::int64_t last_page = passing > 0 ? (passing - 1) / size : 0;
    // Pulls a page beyond the end back to the last one, as after a narrower filter. With 45
    // passing players and a size of 20 the last page is 44 / 20 = 2, so a request for page 5 shows
    // page 2, from start 40 to end 45.
    page.page = std::clamp<std::int64_t>(query.page, 0, last_page);
    const std::int64_t start = page.page * size;
    // Without overflow for any page size.
    const std::int64_t end = size >= passing - start ? passing : start + size;
    for (std::int64_t i = start; i < end; ++i) {
        const std::int64_t index = page.filtered_indices[static_cast<std::size_t>(i)];
        page.visible_indices.push_back(index);
        page.rows.push_back(vm_row(items[static_cast<std::size_t>(index)]));
    }
    // Falls back to the first row when the selected player isn't on this page. It is 0 for an
    // empty page too, so check empty or the row count before using it as an index.
    page.selected_index = 0;
    if (query.selected_id) {
        for (std::size_t i = 0; i < page.rows.size(); ++i) {
            if (page.rows[i].player_id == *query.selected_id) {
                page.selected_index = static_cast<std::int64_t>(i);
                break;
            }
        }
    }
    // Shown counting from one: start 40 and end 45 of 45 players give "41–45". Without a match
    // both ends read 0 instead of 1 and 0.
    page.count = std::to_string(passing > 0 ? start + 1 : 0);
    page.count.append("\u2013");
    page.count.append(std::to_string(passing > 0 ? end : 0));
    page.count.append(" of ");
    page.count.append(thousands(passing));
    page.count.append(" players");
    page.discover_tooltip = thousands(static_cast<std::int64_t>(items.size())) + " captains";
    page.circle_tooltip = std::to_string(fealted) + " fealted captains";
    page.previous_enabled = page.page > 0;
    // Compares with the players left from start on, which can't overflow as start + size could. On
    // the last page of the example 20 < 5 is false; on the first 20 < 45 is true.
    page.next_enabled = size < passing - start;
    page.empty = passing == 0;
    // Set even when there are rows, so empty decides whether to show it. It separates a directory
    // without players from a query without matches.
    page.empty_text = std::string(items.empty() ? EMPTY_DIRECTORY_TEXT : NO_MATCHING_PLAYERS_TEXT);
    return page;
}

// Describes the chosen player; a value that isn't a map means nobody is chosen and gives the
// placeholder texts with both actions disabled.
FealtDirectorySelection fealt_directory_selection(const Value& player, const std::map<std::string, Value>& profiles) {
    FealtDirectorySelection selection;
    const bool chosen = player.is_map();
    const bool own = chosen && vm_own(player);
    Value::Items archetypes;
    if (chosen) {
        const Value highlights = predominant_archetypes(player);
        for (const Value& archetype : highlights.items()) {
            const std::string card_class = vm_archetype_class(archetype);
            std::string caption;
            // A class that isn't listed leaves the caption empty while card_class still carries
            // the raw key.
            for (const auto& [key, display] : contract::CLASS_DISPLAY_NAMES) {
                if (key == card_class) caption = upper_case(display);
            }
            // The name comes from player data and lands in markup, so it is escaped before the
            // span is added around the games. The constant opens the span that the literal below
            // closes.
            std::string text = html_escape(vm_text(archetype["name"]));
            text.append(INSPECTOR_GAMES_SPAN);
            text.append(thousands(vm_int(archetype["games"]).value_or(0)));
            text.append(" games</span>");
            const std::optional<double> rate = vm_rate(archetype["winrate"]);
            archetypes.push_back(Value::map({
                {"card_class", Value(card_class)},
                {"class_caption", Value(caption)},
                {"text", Value(text)},
                {"rate", Value(rate ? fealt_percent(*rate) + " WR" : std::string("—"))},
            }));
        }
        selection.player_id = fealt_id_text(player["id"]);
        // Must live as long as profile, which may refer to it.
        Value computed;
        const Value& profile = vm_profile_of(profiles, player, computed);
        selection.preview = profile_notice(profile);
        // The player has decks but none made it into the highlights; saying so replaces the
        // general notice about the data source.
        if (highlights.size() == 0 && profile["decks"].is_sequence() && profile["decks"].size() > 0) {
            selection.preview = std::string(INSPECTOR_NO_HIGHLIGHTS);
        }
        const std::string label = rank_label(player);
        if (player["rank_display_source"] == Value("local-observation")) {
            selection.rank = "Last detected rank · " + label + " · " + vm_text(player["rank_region"]);
        } else {
            selection.rank = "Latest rank · " + label;
        }
        selection.name = player_label(player);
    } else {
        selection.preview = std::string(INSPECTOR_NOBODY_PREVIEW);
        selection.rank = std::string(INSPECTOR_NOBODY_RANK);
        selection.name = std::string(INSPECTOR_NOBODY_NAME);
    }
    selection.archetypes = Value::tuple(std::move(archetypes));
    selection.caption = std::string(own ? INSPECTOR_OWN_CAPTION : INSPECTOR_CAPTION);
    selection.fealt_enabled = chosen && !own;
    selection.profile_enabled = chosen;
    // The order matters: the own account comes first, and an already fealted player gets the stop
    // caption before the provider is looked at.
    if (own) {
        selection.fealt_caption = "Your account";
    } else if (chosen && vm_fealted(player)) {
        selection.fealt_caption = "Stop fealting";
    } else if (chosen && player["fealt_provider"] == Value("orsendi")) {
        selection.fealt_caption = "Fealt Orsendi";
    } else {
        selection.fealt_caption = std::string(FEALT_ACTION_TOOLTIP);
    }
    return selection;
}

FealtBookHeader fealt_book_header(const Value& profile, const std::optional<std::string>& selected,
                                  bool small_selection) {
    FealtBookHeader header;
    // Ranked once here and put back into the returned data, so readers of header.data see the
    // decks in the same order as the qualified list.
    const Value decks = ranked(profile["decks"]);
    if (profile.is_map()) {
        header.data = with_member(profile, "decks", decks);
    } else {
        header.data = Value::map({{"decks", decks}});
    }
    header.qualified = deck_sections(decks).first;
    const Value& player = profile["player"];
    const std::string league = vm_league(player, "UNKNOWN");
    const std::optional<std::int64_t> legend = vm_int(player["legend_rank"]);
    const std::optional<std::int64_t> level = vm_int(player["rank_level"]);
    // Without a usable Legend rank the level is tried next and the dash comes last, so the number
    // is never a bare 0.
    if (league == "LEGEND" && legend && *legend != 0) {
        header.rank = "#" + thousands(*legend);
    } else if (level && *level != 0) {
        header.rank = std::to_string(*level);
    } else {
        header.rank = "—";
    }
    header.rank_caption = league == "UNKNOWN" ? std::string(BOOK_RANK_NOT_DETECTED) : league;
    if (profile["is_self"] == Value(true)) {
        header.fealt_caption = "Your account";
    } else if (vm_fealted(player)) {
        header.fealt_caption = "Fealted · Stop fealting";
    } else {
        header.fealt_caption = std::string(FEALT_ACTION_TOOLTIP);
    }
    header.period = vm_period(profile);
    header.period_tooltip = profile_notice(profile) + std::string(BOOK_PERIOD_TOOLTIP_SUFFIX);
    // Keeps the requested deck when it qualifies, or when small_selection is set and the player
    // has it at all. Otherwise the best qualified deck is chosen, and without one the field keeps
    // its default.
    if (selected && (vm_names_deck(header.qualified, *selected) || (small_selection && vm_names_deck(decks, *selected)))) {
        header.selected = *selected;
    } else if (header.qualified.size() > 0) {
        header.selected = vm_text(header.qualified.at(0)["name"]);
    }
    return header;
}

std::pair<bool, std::int64_t> fealt_book_selection(const Value& profile, const std::optional<std::string>& name,
                                                   const Value& tabs) {
    bool small = false;
    // True for a name that isn't among the qualified decks, which includes a name the player
    // doesn't have at all. Without a name or a profile map it stays false.
    if (name && profile.is_map()) small = !vm_names_deck(deck_sections(profile["decks"]).first, *name);
    // Remains -1 when no tab bears the name; with duplicate names the first tab wins.
    std::int64_t index = -1;
    if (name && tabs.is_sequence()) {
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (tabs.at(i)["name"] == Value(*name)) {
                index = static_cast<std::int64_t>(i);
                break;
            }
        }
    }
    return {small, index};
}

FealtMatchupModel fealt_matchup_model(const Value& matchup) {
    FealtMatchupModel model;
    // An empty slot returns early: only its name, tooltip and caption size are set, the other
    // fields keep their defaults.
    if (!matchup.is_map()) {
        model.accessible_name = std::string(EMPTY_SLOT_NAME);
        model.tooltip = std::string(EMPTY_SLOT_TOOLTIP);
        model.caption_size = SLOT_CAPTION_SIZE;
        return model;
    }
    model.match = matchup;
    const std::string name = vm_text(matchup["name"]);
    const std::int64_t wins = vm_int(matchup["wins"]).value_or(0);
    const std::int64_t losses = vm_int(matchup["losses"]).value_or(0);
    // Stated figures win over derived ones. With 6 wins, 4 losses and nothing else, games becomes
    // 10 and the rate 0.6, shown as "60.0%"; with no games the rate is 0 rather than a division by
    // zero.
    const std::int64_t games = vm_int(matchup["games"]).value_or(wins + losses);
    const double rate =
        vm_rate(matchup["winrate"]).value_or(games > 0 ? static_cast<double>(wins) / static_cast<double>(games) : 0.0);
    const bool small = games < SMALL_SAMPLE_GAMES;
    model.accessible_name = name + ": " + vm_whole_percent(rate) + ", " + thousands(games) + " games";
    model.tooltip = name + " · " + thousands(wins) + " W / " + thousands(losses) + " L · " + thousands(games) +
                    " games";
    if (small) model.tooltip.append(SMALL_SAMPLE_SUFFIX);
    model.rate = fealt_percent(rate);
    // An even 0.5 counts as winning.
    model.rate_color = std::string(rate >= 0.5 ? WINNING_COLOR : LOSING_COLOR);
    model.caption = "· " + vm_games_text(games);
    if (small) model.caption.append(SMALL_SAMPLE_SUFFIX);
    model.caption_size = small ? SMALL_SLOT_CAPTION_SIZE : SLOT_CAPTION_SIZE;
    return model;
}

FealtBookDetails fealt_book_details(const Value& profile, const std::optional<std::string>& name) {
    FealtBookDetails details;
    const Value& decks = profile["decks"];
    const bool has_decks = decks.is_sequence() && decks.size() > 0;
    if (name && decks.is_sequence()) {
        for (const Value& deck : decks.items()) {
            if (deck["name"] == Value(*name)) {
                details.deck = deck;
                break;
            }
        }
    }
    // Without a found deck there are no opponents, and the loop below turns the three slots into
    // empty ones.
    const Value opponents = details.deck.is_null() ? Value::list({}) : top_opponents(details.deck);
    for (std::size_t i = 0; i < 3; ++i) {
        details.matches[i] = fealt_matchup_model(i < opponents.size() ? opponents.at(i) : Value());
    }
    if (opponents.size() > 0) {
        // Opponents found settle the text. Only without them does availability matter: it decides
        // between asking to fealt the player and saying that there are none.
        details.context = std::string(DETAILS_TOP_OPPONENTS);
    } else if (profile["available"] != Value(true)) {
        details.context = std::string(DETAILS_FEALT_FOR_MATCHUPS);
    } else {
        details.context = std::string(DETAILS_NO_OPPONENTS);
    }
    const std::string notice = profile_notice(profile);
    // Covers both a missing name and one that no deck bears. Whether the player has decks at all
    // picks between pointing to the other decks and showing the profile's notice.
    if (details.deck.is_null()) {
        details.title = std::string(has_decks ? DETAILS_NO_QUALIFYING : DETAILS_NO_DECKS);
        details.rate = "—";
        details.record = std::string(DETAILS_NO_RESULTS);
        details.metrics = {"—", "—", "—"};
        details.highlights = has_decks ? std::string(DETAILS_EXPLORE_OTHERS) : notice;
        return details;
    }
    const Value& deck = details.deck;
    const std::int64_t own_games = vm_int(deck["games"]).value_or(0);
    const std::int64_t published_games = vm_int(deck["published_games"]).value_or(0);
    // Games and rate must come from the same side. A deck with 0 games, 120 published games and a
    // published rate of 0.55 shows "120 games" and "55.0% WR"; mixing in its own win rate would
    // pair figures from different samples.
    const std::int64_t games = own_games > 0 ? own_games : published_games > 0 ? published_games : 0;
    const std::optional<double> rate = own_games > 0 ? vm_rate(deck["winrate"]) : vm_rate(deck["published_winrate"]);
    const std::string deck_name = vm_text(deck["name"]);
    details.title = upper_case(deck_name);
    details.title_tooltip = deck_name;
    details.rate = rate ? fealt_percent(*rate) : std::string("—");
    if (own_games > 0) {
        details.record = thousands(vm_int(deck["wins"]).value_or(0)) + " W / " +
                         thousands(vm_int(deck["losses"]).value_or(0)) + " L";
        details.record_tooltip = thousands(games) + " available games";
    } else {
        details.record = std::string(rate ? DETAILS_PUBLIC_SUMMARY : DETAILS_NO_RESULTS);
        details.record_tooltip = "Public summary: " + thousands(games) + " games; different period possible";
    }
    std::string source;
    // Ownership goes before the data source, as in vm_period, and an unmatched source reads as
    // published.
    if (profile["is_self"] == Value(true)) {
        source = "LOCAL HISTORY";
    } else if (profile["data_source"] == Value(DATA_SOURCE_PUBLIC_SUMMARY)) {
        source = "PUBLIC SUMMARY";
    } else if (profile["data_source"] == Value(DATA_SOURCE_ROLLING_EVIDENCE)) {
        source = "RECENT RESULTS";
    } else {
        source = "PUBLISHED";
    }
    details.metrics = {games > 0 ? thousands(games) + " games" : std::string(DETAILS_NO_RESULTS),
                       rate ? fealt_percent(*rate) + " WR" : std::string("—"), source};
    details.highlights = notice;
    details.highlights_tooltip = std::string(DETAILS_RANKING_TOOLTIP);
    return details;
}

// Decks whose names differ only in case share a key, but the class is compared as written.
std::pair<std::string, std::string> fealt_group_key(const Value& deck) {
    return {vm_text(deck["class_name"]), case_fold(vm_text(deck["name"]))};
}

std::string fealt_list_count(std::int64_t count) {
    return thousands(count) + (count == 1 ? " played list" : " played lists");
}

FealtDeckListModel fealt_deck_list_model(const Value& profile, std::string_view label, bool expanded,
                                         const std::optional<FealtDeckScope>& current_scope) {
    FealtDeckListModel model;
    model.scope = {fealt_id_text(profile["player"]["id"]), profile["available"] == Value(true),
                   profile["is_self"] == Value(true)};
    // Expansion survives only within the same scope. Another player, or a change in availability
    // or ownership, collapses the list even when the caller still passes expanded.
    model.expanded = expanded && current_scope && *current_scope == model.scope;
    auto [qualified, other] = deck_sections(profile["decks"]);
    model.qualified = qualified;
    model.other = other;
    // Qualified decks first, then the others, whether expanded or not. The records below are built
    // from this full list, so expanding or hiding doesn't change them.
    model.decks = vm_concat(qualified, other);
    model.shown = model.expanded ? model.decks : qualified;
    Value::Items signature;
    for (const Value& deck : model.decks.items()) {
        // Each deck's tuple starts with its own fields and goes on with one pair per variant, so a
        // variant added, removed, reordered or changed in one of those fields alters the records.
        Value::Items entry{vm_signature_fields(deck)};
        if (deck["variants"].is_sequence()) {
            for (const Value& variant : deck["variants"].items()) {
                entry.push_back(Value::tuple({variant["own_mask"], vm_signature_fields(variant)}));
            }
        }
        signature.push_back(Value::tuple(std::move(entry)));
    }
    model.records = Value::tuple(std::move(signature));
    model.title = std::string(label) + " · Decks";
    model.subtitle = thousands(static_cast<std::int64_t>(qualified.size())) + std::string(ROSTER_QUALIFIED_SUFFIX) +
                     profile_notice(profile);
    model.more_caption = std::string(model.expanded ? "Hide" : "Show") + " other decks · " +
                         thousands(static_cast<std::int64_t>(other.size()));
    return model;
}

FealtDeckRowModel fealt_deck_row_model(const Value& deck, const Value& visual, const Value& profile,
                                       std::string_view fallback_class) {
    FealtDeckRowModel model;
    // The class is settled in three steps: the deck's own class, the caller's fallback, then the
    // end of the deck's name. Removing spaces, hyphens and underscores makes "Death Knight" match
    // DEATHKNIGHT.
    std::string card_class = upper_case(vm_without(vm_text(deck["class_name"]), " -_"));
    if (!vm_class_key(card_class)) {
        card_class = std::string(fallback_class);
        if (!vm_class_key(card_class)) {
            card_class.clear();
            const std::string folded = case_fold(vm_text(deck["name"]));
            for (const std::string_view key : contract::CLASS_NAMES) {
                std::string word = ascii_lower(key);
                // Names spell these two classes with a space while the keys have none.
                if (word == "deathknight") word = "death knight";
                if (word == "demonhunter") word = "demon hunter";
                // The size check comes first, since the subtraction would wrap around for a name
                // shorter than the word. "Rainbow Mage" ends in "mage" and gives MAGE. The first
                // match wins, and "demon hunter" also ends in "hunter", so the order of
                // CLASS_NAMES decides between those two.
                if (folded.size() >= word.size() && folded.compare(folded.size() - word.size(), word.size(), word) == 0) {
                    card_class = std::string(key);
                    break;
                }
            }
        }
    }
    model.card_class = card_class;
    model.title = publications::presentation_name(vm_text(deck["name"]), card_class);
    const auto [games, rate] = ranking_values(deck);
    model.rate = rate;
    model.rate_text = rate ? fealt_percent(*rate) : std::string("—");
    const std::int64_t own_games = vm_int(deck["games"]).value_or(0);
    std::string record = own_games > 0 ? thousands(vm_int(deck["wins"]).value_or(0)) + " W / " +
                                             thousands(vm_int(deck["losses"]).value_or(0)) + " L"
                                       : std::string(DETAILS_PUBLIC_SUMMARY);
    // Only counts and fixed text go into this markup. A deck name added here would need
    // html_escape first, as in fealt_directory_selection.
    model.record_html = "<div style='color:#ead5a9;font-size:14px;font-weight:600'>" + vm_games_text(games) +
                        "</div><div style='color:#a7b9cc;font-size:10px'>" + record + "</div>";
    // Explains a missing list by its nearest cause: the profile isn't available, its publication
    // hasn't been downloaded, or the data is there and holds no list. The own account skips the
    // second case, since its lists don't come from a download.
    if (profile["available"] != Value(true)) {
        model.absent_list = std::string(ABSENT_LIST_NOT_FEALTED);
    } else if (profile["data_source"] != Value(DATA_SOURCE_PUBLICATION) && profile["is_self"] != Value(true)) {
        model.absent_list = std::string(ABSENT_LIST_NOT_DOWNLOADED);
    } else {
        model.absent_list = std::string(ABSENT_LIST_NOT_PUBLISHED);
    }
    const Value& code = visual["deck_code"];
    // A null, non-string or empty code counts as no list to copy.
    model.copy_tooltip = std::string(code.is_string() && !code.as_string().empty() ? COPY_LIST_TOOLTIP : NO_LIST_TOOLTIP);
    return model;
}

}  // namespace lorvane::fealt
