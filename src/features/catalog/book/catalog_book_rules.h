#pragma once

// The catalog book controller's decisions that need no widget: the class a
// page shows, the spine texts, which of the vote calculations runs, the
// evidence note, the revision ledger's plan and the applied page query.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::runtime {
class PageQuery;
}

namespace lorvane::catalog {

inline constexpr std::string_view FALLBACK_CLASS = "ROGUE";
inline constexpr std::string_view LATEST_BOOK_TEXT = "Latest book";
inline constexpr std::string_view NOTE_UPDATING_SOURCES = "Updating recorded sources\u2026";
inline constexpr std::string_view NOTE_UPDATING_EXACT = "Updating exact deck evidence\u2026";
inline constexpr std::string_view NOTE_RECORDED_PREFIX = "Recorded sources \u00b7 Derazaz Final / Health \u00b7 ";
inline constexpr std::string_view NOTE_CURRENT_ALL = "Current evidence \u00b7 all archetypes";
inline constexpr std::string_view NOTE_CURRENT_ARCHIVED = "Current evidence \u00b7 archived cards";
inline constexpr std::string_view NOTE_CURRENT_EXACT = "Current exact deck evidence";
inline constexpr std::string_view NOTE_VOTE_ERROR_PREFIX = "Unable to update matchup evidence: ";
inline constexpr std::string_view COPIED_TEXT = "Copied \u2713";
inline constexpr int COPY_FEEDBACK_MS = 1800;
inline constexpr std::string_view DIFFERENCES_LOADING_HTML =
    "<h2>Opening the previous edition\u2026</h2><p>Riraz is fetching the preceding public catalog. The library "
    "remains available while it loads.</p>";
inline constexpr std::string_view DIFFERENCES_FIRST_HTML =
    "<h2>First available edition</h2><p>No preceding edition has been saved on this device yet. New public catalog "
    "editions will be preserved automatically.</p>";
inline constexpr std::string_view CATALOG_QUERY_KEY = "catalog";

// The class a page shows: `current` when the edition has entries of it in
// the volume, else the first class key of CLASS_NAMES with entries, else
// FALLBACK_CLASS.
[[nodiscard]] std::string shown_class(const Value& edition, std::string_view volume, std::string_view current);

// The spine text of an open edition: its label and " · Latest" for index 0,
// " · Archive" otherwise.
[[nodiscard]] std::string spine_text(const Value& version, std::size_t index);

// What the vote calculation has to go on.
struct RenderInputs {
    bool visible = false;
    bool has_engine = false;
    bool has_snapshot = false;
    // The shown entry is an exact list.
    bool exact_selected = false;
    bool has_exact_query = false;
    bool has_ticket = false;
    bool has_inputs = false;
    bool has_recipe_context = false;
    // Any of the matrix, default vote, mirror vote or estimator.
    bool has_recipe_result = false;
};

// The eight steps of the vote calculation, tried in this order.
enum class RenderStep : std::uint8_t {
    deferred,           // hidden page with an engine: wait for the show
    global_background,  // engine and snapshot
    exact_background,   // no snapshot, exact entry, exact query and ticket
    global_standalone,  // snapshot, no engine
    recipe_background,  // inputs and a recipe context
    request_evidence,   // inputs and a recipe result without context
    recipe_now,         // everything else
};

[[nodiscard]] RenderStep render_step(const RenderInputs& inputs);

// The tag of the latest vote submission.
enum class VoteTag : std::uint8_t { global, exact, recipe };

// The evidence note once the votes of the tag arrived.
[[nodiscard]] std::string vote_note(VoteTag tag, std::string_view rank_caption, std::string_view period_caption,
                                    std::size_t edition_index);
[[nodiscard]] std::string vote_error_note(std::string_view error);

// What Check differences shows.
struct DifferencesPlan {
    enum class Kind : std::uint8_t { saved_predecessor, fetch, first_edition };
    Kind kind = Kind::first_edition;
    // The preceding edition's index when saved.
    std::size_t predecessor = 0;
    // The dialog text for fetch and first_edition.
    std::string html;
};

// The saved edition after the open one, else a fetch when a loader exists
// and the open edition's version is an integer above 1, else the first
// edition text.
[[nodiscard]] DifferencesPlan differences_plan(const Value& editions, std::size_t open_index, bool has_loader);

// The applied query "catalog": source ("global" with a snapshot, else
// "recipe"), rank, window, mode, edition index, the selected entry key (null
// for none) and the opponent keys.
[[nodiscard]] std::shared_ptr<const runtime::PageQuery> catalog_page_query(bool has_snapshot, std::string_view rank,
                                                                           std::string_view window,
                                                                           std::string_view mode,
                                                                           std::size_t edition_index,
                                                                           const Value& selected_key,
                                                                           const Value& opponents);

}  // namespace lorvane::catalog
