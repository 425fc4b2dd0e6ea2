/*
 * Reads loosely shaped saved values and artifacts into preferences and status texts, and decides
 * whether a model fits the current controls. The functions are free and keep no state between
 * calls. spy_preferences_value builds the map whose keys restore_spy_preferences later reads, so a
 * key renamed in one must be renamed in the other. The two model checks rest on ObserverQuery: one
 * compares whole queries, the other the projection key and resolution.
 */
#include "features/observer/observer_page_logic.h"

#include <algorithm>

#include "base/text.h"
#include "features/observer/observer_view_model.h"

namespace lorvane::observer {

namespace {

// The fallback covers a missing key or a stored value that is not a map. A key saved with null
// yields that null, which is why the region gets its own null test below.
Value spy_saved_field(const Value& stored, std::string_view key, const Value& fallback) {
    if (!stored.is_map()) return fallback;
    const Value* found = stored.find(key);
    return found ? *found : fallback;
}

std::string spy_status_member(const Value& artifact, std::string_view key) {
    const Value* found = artifact.is_map() ? artifact.find(key) : nullptr;
    if (!found || found->is_null()) return "\u2014";
    if (found->is_string()) return found->as_string();
    if (found->is_double()) return float_text(found->as_double());
    return text_form(*found);
}

}  // namespace

// The recursion stops at values that are not sequences and returns them as they are: the list [1,
// [2, 3]] becomes the tuple (1, (2, 3)).
Value lists_as_tuples(const Value& value) {
    if (!value.is_sequence()) return value;
    Value::Items items;
    items.reserve(value.size());
    for (const Value& item : value.items()) items.push_back(lists_as_tuples(item));
    return Value::tuple(std::move(items));
}

bool item_data_matches(const Value& item, const Value& wanted) {
    // Two plain values need no conversion. When at least one side is a sequence both are
    // converted, so the list ["a", "b"] matches the tuple ("a", "b").
    if (!item.is_sequence() && !wanted.is_sequence()) return item == wanted;
    return lists_as_tuples(item) == lists_as_tuples(wanted);
}

SpyPreferences restore_spy_preferences(const Value& stored, std::string_view active_region) {
    SpyPreferences restored;
    const Value active{std::string(active_region)};
    const Value region = spy_saved_field(stored, "region", active);
    const bool unknown = region.is_null() || (region.is_string() && region.as_string() == "UNKNOWN");
    restored.region = unknown ? active : region;
    restored.duration = spy_saved_field(stored, "duration", Value(DEFAULT_SPY_DURATION));
    restored.rank = lists_as_tuples(spy_saved_field(stored, "rank", Value()));
    restored.metric = spy_saved_field(stored, "metric", Value(std::string("share")));
    const Value disabled = spy_saved_field(stored, "disabled", Value());
    if (disabled.is_sequence()) {
        for (const Value& entry : disabled.items()) {
            // A malformed entry is dropped alone and the remaining ones are still restored.
            // from_value then checks the types of the three elements.
            if (!entry.is_sequence() || entry.size() != 3) continue;
            if (auto key = ArchetypeKey::from_value(entry)) restored.disabled.push_back(std::move(*key));
        }
    }
    return restored;
}

Value spy_preferences_value(const Value& region, const Value& duration, const Value& rank, const Value& metric,
                            std::vector<ArchetypeKey> disabled) {
    // The vector is this function's own copy, so sorting leaves the caller's order alone, and the
    // same hidden curves give the same saved list in whatever order they were hidden.
    std::sort(disabled.begin(), disabled.end());
    Value::Items hidden;
    hidden.reserve(disabled.size());
    for (const ArchetypeKey& key : disabled) hidden.push_back(Value::list({Value(key.cls), Value(key.id), Value(key.tag)}));
    return Value::map({{"region", region},
                       {"duration", duration},
                       {"rank", rank},
                       {"metric", metric},
                       {"disabled", Value::list(std::move(hidden))}});
}

// The query comparison includes resolution and selection, so a result for earlier controls is
// refused even when its revision is current. A model without a query is refused too.
bool accepts_result(const ObserverViewModel& model, std::int64_t revision, const ObserverQuery& controls_query) {
    return model.scope == revision && model.query && model.query->equals(controls_query);
}

bool graph_reuses_model(const ObserverViewModel* shown, const ObserverQuery& controls_query,
                        const std::optional<ArchetypeKey>& archetype) {
    if (!shown || !shown->query) return false;
    if (shown->query->projection_key() != controls_query.projection_key()) return false;
    // projection_key leaves out resolution and selected. Resolution is therefore compared here,
    // while a different selection does not prevent reuse by itself.
    if (shown->query->resolution() != controls_query.resolution()) return false;
    if (!archetype) return true;
    if (!shown->layers) return false;
    return std::any_of(shown->layers->begin(), shown->layers->end(),
                       [&](const ObserverLayer& layer) { return layer.key == archetype; });
}

std::string publication_status(const Value& artifact) {
    std::string text = "Patch ";
    text.append(spy_status_member(artifact, "patch"));
    text.append(" \u00b7 publication v");
    text.append(spy_status_member(artifact, "version"));
    return text;
}

std::string observations_loaded_status(const Value& artifact) {
    std::int64_t total = 0;
    if (artifact.is_map()) {
        const Value* found = artifact.find("total");
        if (found && found->is_int()) total = found->as_int();
    }
    std::string text = "Opponent observations loaded \u00b7 ";
    text.append(thousands(total));
    text.append(" encounters");
    return text;
}

// observer_header_model recognises an error summary by the opening words "Unable to", so this text
// must keep them to be shown in that form.
std::string update_error_text(std::string_view error) {
    std::string text = "Unable to update observations: ";
    text.append(error);
    return text;
}

}  // namespace lorvane::observer
