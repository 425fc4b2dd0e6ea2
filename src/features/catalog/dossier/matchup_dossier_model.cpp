/*
 * Keeps the dossier's state through small transitions and derives the view from it. The
 * transitions store what was asked without checking it against the filter or the page count.
 * `refresh` then settles class, page and selection, in that order, and returns the corrected state
 * with the view, so it has to follow a transition before anything is shown, and its state is the
 * one to carry on with.
 */
#include "features/catalog/dossier/matchup_dossier_model.h"

#include <algorithm>
#include <utility>

#include "base/case_fold.h"
#include "base/text.h"
#include "engine/catalog/dossier_texts.h"
#include "publications/archetype_labels.h"

namespace lorvane::catalog {

namespace {

// The query must already be folded, as `set_query` leaves it; only the names are folded here. The
// class matches by its caption and not its key, so "death knight" finds DEATHKNIGHT entries.
bool dossier_entry_visible(const DossierEntry& entry, std::string_view query) {
    if (query.empty()) return true;
    if (case_fold(entry.name).find(query) != std::string::npos) return true;
    return case_fold(dossier_class_name(entry.cls)).find(query) != std::string::npos;
}

}  // namespace

std::string dossier_class_name(std::string_view class_key) { return engine::class_name(class_key); }

std::string dossier_chip_caption(const DossierEntry& entry) {
    return publications::presentation_name(entry.name, entry.cls, true);
}

// Page, selection and votes stay as they were; `refresh` clamps the page and replaces a selection
// that is gone.
MatchupDossierState set_entries(MatchupDossierState state, std::vector<DossierEntry> entries) {
    state.entries = std::move(entries);
    const bool any_current = std::any_of(state.entries.begin(), state.entries.end(),
                                         [&](const DossierEntry& entry) { return entry.cls == state.current_class; });
    if (!any_current) state.current_class = state.entries.empty() ? "ROGUE" : state.entries.front().cls;
    return state;
}

MatchupDossierState select_class(MatchupDossierState state, std::string_view class_key) {
    state.current_class = std::string(class_key);
    state.selected_key.reset();
    state.page = 0;
    return state;
}

// Neither checks the key nor changes the class. A key outside the current class's visible entries
// is replaced in `refresh` by the first chip of the page.
MatchupDossierState select_opponent(MatchupDossierState state, std::string_view key) {
    state.selected_key = std::string(key);
    return state;
}

MatchupDossierState set_query(MatchupDossierState state, std::string_view text) {
    std::string query = case_fold(trim(text));
    // Compares the normalised texts, so going from "mage" to " Mage " keeps the page.
    if (query != state.query) state.page = 0;
    state.query = std::move(query);
    return state;
}

MatchupDossierState set_votes(MatchupDossierState state, std::map<std::string, Value> votes) {
    state.votes = std::move(votes);
    return state;
}

// The page may leave the range here, as `refresh` clamps it. The selection has to go, or `refresh`
// would turn straight back to the page that holds it.
MatchupDossierState turn_page(MatchupDossierState state, int direction) {
    state.page += direction;
    state.selected_key.reset();
    return state;
}

std::optional<ManualVote> selected_vote(const MatchupDossierState& state) {
    if (!state.selected_key) return std::nullopt;
    const auto found = state.votes.find(*state.selected_key);
    if (found == state.votes.end()) return std::nullopt;
    return ManualVote::from_value(found->second);
}

MatchupDossierRefresh refresh(MatchupDossierState state) {
    MatchupDossierView view;
    // These pointers, and those in `members`, `shown` and `chosen`, point into `state.entries`, so
    // the entries must not change or move until the view has copied what it needs.
    std::vector<const DossierEntry*> visible;
    for (const DossierEntry& entry : state.entries) {
        if (dossier_entry_visible(entry, state.query)) visible.push_back(&entry);
    }
    // When the query hides the current class but leaves others, the first visible entry's class
    // takes over. With nothing visible the class stays, so clearing the query brings it back.
    if (!visible.empty() && std::none_of(visible.begin(), visible.end(), [&](const DossierEntry* entry) {
            return entry->cls == state.current_class;
        })) {
        state.current_class = visible.front()->cls;
        state.page = 0;
    }
    std::vector<const DossierEntry*> members;
    for (const DossierEntry* entry : visible) {
        if (entry->cls == state.current_class) members.push_back(entry);
    }
    const auto count = static_cast<std::int64_t>(members.size());
    // A selection among the members overrides the stored page: index 9 lies on page 9 / 7 = 1.
    if (state.selected_key) {
        for (std::int64_t i = 0; i < count; ++i) {
            if (members[static_cast<std::size_t>(i)]->key == *state.selected_key) {
                state.page = i / DOSSIER_PAGE_SIZE;
                break;
            }
        }
    }
    // Pages count from 0: 14 members end on page 1, 15 on page 2.
    const std::int64_t last_page = count == 0 ? 0 : (count - 1) / DOSSIER_PAGE_SIZE;
    state.page = std::clamp<std::int64_t>(state.page, 0, last_page);
    const std::int64_t first = state.page * DOSSIER_PAGE_SIZE;
    const std::int64_t end = std::min<std::int64_t>(count, first + DOSSIER_PAGE_SIZE);
    std::vector<const DossierEntry*> shown(members.begin() + first, members.begin() + std::max(first, end));

    const DossierEntry* chosen = nullptr;
    if (state.selected_key) {
        for (const DossierEntry* entry : shown) {
            if (entry->key == *state.selected_key) {
                chosen = entry;
                break;
            }
        }
    }
    // A page with chips always has a chosen one; without a match it is the first.
    if (chosen == nullptr && !shown.empty()) chosen = shown.front();
    // Must precede `selected_vote` below, which looks up this key.
    state.selected_key = chosen != nullptr ? std::optional<std::string>(chosen->key) : std::nullopt;
    view.chosen_key = state.selected_key;

    for (std::size_t i = 0; i < BOOKMARKS.size(); ++i) {
        view.bookmark_checked[i] = BOOKMARKS[i] == state.current_class;
        // Looks at every visible entry, not just the current class, so a bookmark is enabled when
        // the query leaves it something to show.
        view.bookmark_enabled[i] = std::any_of(visible.begin(), visible.end(),
                                               [&](const DossierEntry* entry) { return entry->cls == BOOKMARKS[i]; });
    }
    for (const DossierEntry* entry : shown) {
        // Compares pointers, so entries with equal keys still give a single checked chip.
        view.chips.push_back({*entry, dossier_chip_caption(*entry), entry == chosen});
    }
    view.members = members.size();
    view.arrows_visible = count > DOSSIER_PAGE_SIZE;
    view.previous_enabled = state.page > 0;
    // With 7 members page 0 has no next page (7 < 7 fails); with 8 it has.
    view.next_enabled = (state.page + 1) * DOSSIER_PAGE_SIZE < count;
    if (count > 0) {
        view.heading = dossier_class_name(state.current_class);
        view.heading.append(" \u00b7 ");
        view.heading.append(std::to_string(count));
        view.heading.append(DOSSIER_ARCHETYPES_SUFFIX);
    } else {
        view.heading = std::string(DOSSIER_NO_MATCHES);
    }
    if (chosen == nullptr) {
        view.plate_entry = {"", std::string(DOSSIER_NO_MATCHES), ""};
        view.plate_visible = false;
    } else {
        view.plate_visible = true;
        view.plate_entry = *chosen;
        view.plate_vote = selected_vote(state);
    }
    return {std::move(state), std::move(view)};
}

}  // namespace lorvane::catalog
