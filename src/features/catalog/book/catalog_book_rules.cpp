/*
 * Decides what the catalog book shows and which calculation it runs, working only from values
 * passed in and keeping no state. The edition functions share one convention: index 0 is the
 * latest edition and higher indexes are older. Choices are made by ordered tests in which the
 * first match wins, so reordering them changes the outcome. Missing or non-sequence data counts as
 * empty and leads to a fallback.
 */
#include "features/catalog/book/catalog_book_rules.h"

#include <utility>
#include <vector>

#include "base/text.h"
#include "contract/timeline.h"
#include "engine/catalog/catalog_views.h"
#include "features/catalog/book/previous_catalog_loader.h"
#include "runtime/page_queries.h"

namespace lorvane::catalog {

namespace {

bool book_rules_has_class(const Value& entries, std::string_view cls) {
    // Entries whose class is not a string are skipped before the text is read.
    if (!entries.is_sequence()) return false;
    for (const Value& entry : entries.items()) {
        if (entry["cls"].is_string() && entry["cls"].as_string() == cls) return true;
    }
    return false;
}

}  // namespace

// The current class is tested first so that it survives a change of edition or volume whenever it
// can. The fallback is returned without a check, so the result may have no entries.
std::string shown_class(const Value& edition, std::string_view volume, std::string_view current) {
    const Value entries = engine::catalog_entries(edition, volume);
    if (book_rules_has_class(entries, current)) return std::string(current);
    for (const std::string_view cls : contract::CLASS_NAMES) {
        if (book_rules_has_class(entries, cls)) return std::string(cls);
    }
    return std::string(FALLBACK_CLASS);
}

std::string spine_text(const Value& version, std::size_t index) {
    // The separator is the one spine_edition_text cuts at, which recovers the bare label.
    return engine::edition_label(version) + (index == 0 ? " \u00b7 Latest" : " \u00b7 Archive");
}

RenderStep render_step(const RenderInputs& in) {
    // A hidden page without an engine is not deferred and goes on through the later tests.
    if (!in.visible && in.has_engine) return RenderStep::deferred;
    if (in.has_engine && in.has_snapshot) return RenderStep::global_background;
    // A snapshot outranks an exact selection: with one present this test fails and the next line
    // takes the standalone path.
    if (!in.has_snapshot && in.exact_selected && in.has_exact_query && in.has_ticket) return RenderStep::exact_background;
    if (in.has_snapshot) return RenderStep::global_standalone;
    // When both a recipe context and a recipe result exist, the context wins.
    if (in.has_inputs && in.has_recipe_context) return RenderStep::recipe_background;
    if (in.has_inputs && in.has_recipe_result) return RenderStep::request_evidence;
    return RenderStep::recipe_now;
}

std::string vote_note(VoteTag tag, std::string_view rank_caption, std::string_view period_caption,
                      std::size_t edition_index) {
    switch (tag) {
        case VoteTag::global:
            return std::string(NOTE_RECORDED_PREFIX) + std::string(rank_caption) + " \u00b7 " +
                   std::string(period_caption);
        case VoteTag::exact: return std::string(NOTE_CURRENT_EXACT);
        // Only the recipe tag leaves the switch, so the edition index affects the note for that
        // tag alone.
        case VoteTag::recipe: break;
    }
    return std::string(edition_index != 0 ? NOTE_CURRENT_ARCHIVED : NOTE_CURRENT_ALL);
}

std::string vote_error_note(std::string_view error) { return std::string(NOTE_VOTE_ERROR_PREFIX) + std::string(error); }

DifferencesPlan differences_plan(const Value& editions, std::size_t open_index, bool has_loader) {
    DifferencesPlan plan;
    const std::size_t count = editions.is_sequence() ? editions.size() : 0;
    // The predecessor is the next index: with three editions, opening index 1 selects index 2,
    // while index 2 has none saved and goes on to the fetch test.
    if (open_index + 1 < count) {
        plan.kind = DifferencesPlan::Kind::saved_predecessor;
        plan.predecessor = open_index + 1;
        return plan;
    }
    // The range test must precede at(), since an index past the end or a non-sequence list,
    // counted as 0, also gets here.
    if (has_loader && open_index < count && has_preceding_version(editions.at(open_index))) {
        plan.kind = DifferencesPlan::Kind::fetch;
        plan.html = std::string(DIFFERENCES_LOADING_HTML);
        return plan;
    }
    plan.kind = DifferencesPlan::Kind::first_edition;
    plan.html = std::string(DIFFERENCES_FIRST_HTML);
    return plan;
}

std::shared_ptr<const runtime::PageQuery> catalog_page_query(bool has_snapshot, std::string_view rank,
                                                             std::string_view window, std::string_view mode,
                                                             std::size_t edition_index, const Value& selected_key,
                                                             const Value& opponents) {
    Value::Items keys;
    if (opponents.is_sequence()) {
        // The keys keep the order of the opponents, and a non-sequence gives an empty tuple, so
        // the query has the same fields either way.
        for (const Value& entry : opponents.items()) keys.push_back(entry["key"]);
    }
    return runtime::PageQuery::make({
        {"source", Value(std::string(has_snapshot ? "global" : "recipe"))},
        {"rank", Value(std::string(rank))},
        {"window", Value(std::string(window))},
        {"mode", Value(std::string(mode))},
        {"edition", Value(static_cast<std::int64_t>(edition_index))},
        {"selected", selected_key},
        {"opponents", Value::tuple(std::move(keys))},
    });
}

}  // namespace lorvane::catalog
