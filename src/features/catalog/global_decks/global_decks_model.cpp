/*
 * Reads loosely typed values that hold deck groups and derives filtered lists, label texts,
 * selections, navigation targets and legend rows from them. filter_groups makes the list that
 * list_count, lists_summary and selection_after_rebuild work on, while navigation_request makes
 * the wish that navigation_target looks up by group index. Lists are compared through
 * choice_identity, whose empty result stands for a choice without an identity. Fields of an
 * unexpected kind mostly count as empty, zero or no match, so one odd entry does not stop the rest
 * from being read.
 */
#include "features/catalog/global_decks/global_decks_model.h"

#include <algorithm>
#include <cstdio>

#include "base/case_fold.h"
#include "base/rounding.h"
#include "base/text.h"
#include "publications/deck_anchors.h"

namespace lorvane::catalog {

namespace {

// Only the first occurrence is replaced, and a format without the field comes back unchanged.
// Formats with several fields are filled by feeding one result into the next call, which works
// because the inserted values are plain numbers and cannot contain a field name.
std::string global_decks_replace(std::string_view format, std::string_view field, std::string_view value) {
    std::string text(format);
    if (const auto at = text.find(field); at != std::string::npos) text.replace(at, field.size(), value);
    return text;
}

// A real is cut toward zero, so 12.9 reads as 12; any other kind reads as 0.
std::int64_t global_decks_int(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) return static_cast<std::int64_t>(value.as_double());
    return 0;
}

// The empty list is static because the function returns a reference, which must still be valid
// after the call. For a sequence the result belongs to `value`, so `value` has to outlive its use.
const Value::Items& global_decks_items(const Value& value) {
    static const Value::Items none;
    return value.is_sequence() ? value.items() : none;
}

// Takes a fraction, not a percentage: 0.5234 becomes "52.3%".
std::string global_decks_one_decimal(double fraction) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", fraction * 100.0);
    return buffer;
}

}  // namespace

std::string show_all_text(std::size_t count) {
    return global_decks_replace(GLOBAL_DECKS_SHOW_ALL_FORMAT, "{count}", std::to_string(count));
}

// Fills one field per step, so 30, 18 and 12 give "30 games · 18 W / 12 L". The counts are shown
// as passed; games is not checked against wins plus losses.
std::string stat_line(std::int64_t games, std::int64_t wins, std::int64_t losses) {
    std::string text = global_decks_replace(GLOBAL_DECKS_STAT_FORMAT, "{games}", std::to_string(games));
    text = global_decks_replace(text, "{wins}", std::to_string(wins));
    return global_decks_replace(text, "{losses}", std::to_string(losses));
}

std::string score_text(double winrate) { return global_decks_one_decimal(winrate); }

Value filter_groups(const Value& groups, std::string_view class_key, std::string_view search) {
    // Folded once before the loop. A search of blanks trims to nothing and switches the name test
    // off, which also keeps groups whose name is not text.
    const std::string needle = case_fold(trim(search));
    const bool every_class = class_key == "all";
    Value::Items kept;
    for (const Value& group : global_decks_items(groups)) {
        if (!group.is_map()) continue;
        if (!every_class) {
            const Value& group_class = group["class_name"];
            // The class key is compared exactly, without case folding; a group without a text
            // class can appear only under "all".
            if (!group_class.is_string() || group_class.as_string() != class_key) continue;
        }
        if (!needle.empty()) {
            const Value& name = group["name"];
            if (!name.is_string() || case_fold(name.as_string()).find(needle) == std::string::npos) continue;
        }
        kept.push_back(group);
    }
    return Value::list(std::move(kept));
}

std::size_t list_count(const Value& filtered) {
    std::size_t lists = 0;
    // Counts the "choices" of each group, not its "best" rows, so lists that are hidden behind
    // "Show all" are included.
    for (const Value& group : global_decks_items(filtered)) lists += global_decks_items(group["choices"]).size();
    return lists;
}

std::string lists_summary(const Value& filtered) {
    const std::size_t lists = list_count(filtered);
    if (lists == 0) return std::string(GLOBAL_DECKS_NO_LISTS);
    std::string text = global_decks_replace(GLOBAL_DECKS_SUMMARY_FORMAT, "{lists}", std::to_string(lists));
    // Every filtered group counts as an archetype, even one that adds no lists: groups with 3 and
    // 0 choices give "3 lists · 2 archetypes".
    return global_decks_replace(text, "{archetypes}", std::to_string(global_decks_items(filtered).size()));
}

std::string choice_identity(const Value& choice) {
    // The size test must come before at(0), since an empty sequence has no first element.
    if (!choice.is_sequence() || choice.size() < 1) return {};
    const Value& identity = choice.at(0)["deck_identity"];
    return identity.is_string() ? identity.as_string() : std::string();
}

bool holds_published_identity(const Value& snapshot, std::string_view identity) {
    if (!snapshot.is_map()) return false;
    const Value& voting = snapshot["voting"];
    if (!voting.is_map()) return false;
    for (const Value& row : global_decks_items(voting["decks"])) {
        // A malformed row is skipped and the search goes on; the size test protects the reads of
        // the third field.
        if (!row.is_sequence() || row.size() < 3 || !row.at(2).is_string()) continue;
        if (publications::deck_identity(row.at(2).as_string()) == identity) return true;
    }
    return false;
}

std::optional<std::string> selection_after_rebuild(const Value& filtered,
                                                   const std::optional<std::string>& remembered) {
    const Value::Items& groups = global_decks_items(filtered);
    // The remembered list is looked for among all choices, so a variant that leads no group stays
    // selected.
    if (remembered) {
        for (const Value& group : groups) {
            for (const Value& choice : global_decks_items(group["choices"])) {
                if (choice_identity(choice) == *remembered) return remembered;
            }
        }
    }
    // Groups whose leader has no identity are passed over, so the fallback can come from a later
    // group.
    for (const Value& group : groups) {
        std::string leader = choice_identity(group["leader"]);
        if (!leader.empty()) return leader;
    }
    return std::nullopt;
}

// A mapping with none of the four keys still gives a navigation, with all members unset; an empty
// text counts as set.
std::optional<PendingNavigation> navigation_request(const Value& request) {
    if (!request.is_map()) return std::nullopt;
    PendingNavigation pending;
    const auto text_of = [&](std::string_view key) -> std::optional<std::string> {
        const Value* found = request.find(key);
        if (found == nullptr || !found->is_string()) return std::nullopt;
        return found->as_string();
    };
    pending.deck_identity = text_of("deck_identity");
    pending.archetype = text_of("archetype");
    pending.rank = text_of("rank");
    pending.window = text_of("window");
    return pending;
}

std::optional<NavigationTarget> navigation_target(const Value& groups, const PendingNavigation& pending) {
    const Value::Items& all = global_decks_items(groups);
    // The index also counts entries that are skipped, so it can be used directly on `groups`.
    for (std::size_t index = 0; index < all.size(); ++index) {
        const Value& group = all[index];
        if (!group.is_map()) continue;
        const std::string leader = choice_identity(group["leader"]);
        // A requested identity takes precedence: this branch either moves on or returns, so the
        // archetype is never used as a fallback when the list is not found.
        if (pending.deck_identity) {
            const Value::Items& choices = global_decks_items(group["choices"]);
            const bool held = std::any_of(choices.begin(), choices.end(), [&](const Value& choice) {
                return choice_identity(choice) == *pending.deck_identity;
            });
            if (!held) continue;
            const Value::Items& best = global_decks_items(group["best"]);
            const bool shown = leader == *pending.deck_identity ||
                               std::any_of(best.begin(), best.end(), [&](const Value& choice) {
                                   return choice_identity(choice) == *pending.deck_identity;
                               });
            return NavigationTarget{index, *pending.deck_identity, !shown};
        }
        if (pending.archetype && group["name"].is_string() && group["name"].as_string() == *pending.archetype) {
            // The leader's identity may be empty here, when the group matches by name but its
            // leader has none.
            return NavigationTarget{index, leader, false};
        }
    }
    return std::nullopt;
}

std::vector<GlobalLegendRow> legend_rows(const advisor::PlayerWheelModel& model) {
    // The total is the record's own weight, not the sum of the segments, so the shares need not
    // add up to 100%.
    const std::int64_t total = global_decks_int(model.record["weight"]);
    std::vector<GlobalLegendRow> rows;
    for (const Value& segment : global_decks_items(model.segments)) {
        GlobalLegendRow row;
        row.class_key = segment["_deck_class"].is_string() ? segment["_deck_class"].as_string() : std::string();
        row.opponent = segment["opponent"].is_string() ? segment["opponent"].as_string() : std::string();
        row.games = global_decks_int(segment["weight"]);
        row.games_text = std::to_string(row.games) + " games";
        // A total of zero or less gives a share of 0 and avoids the division.
        const double share = total > 0 ? static_cast<double>(row.games) / static_cast<double>(total) : 0.0;
        // Ties go to the even number: 5 of 40 games is 12.5 and shows as "12%".
        row.share_text = std::to_string(round_half_even(share * 100.0)) + "%";
        const Value& winrate = segment["winrate"];
        if (winrate.is_number()) {
            row.tooltip = row.opponent;
            row.tooltip.append(" \u00b7 ")
                .append(std::to_string(row.games))
                .append(" of ")
                .append(std::to_string(total))
                .append(" games \u00b7 ")
                .append(global_decks_one_decimal(winrate.as_double()))
                .append(" recorded win rate");
        } else {
            row.tooltip = row.opponent;
        }
        rows.push_back(std::move(row));
    }
    // A plain sort could swap rows with equal games; the stable one keeps them in place.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const GlobalLegendRow& a, const GlobalLegendRow& b) { return a.games > b.games; });
    return rows;
}

}  // namespace lorvane::catalog
