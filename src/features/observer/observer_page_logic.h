#pragma once

// The Spy Reports page's decisions that need no widgets: the saved
// preferences and their restore, the comparison of control data with ranks,
// zones and keys, when a delivered result may be shown, when a graph change
// can reuse the shown model, and the page's status texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/observer/observer_query.h"

namespace lorvane::observer {

class ObserverViewModel;

inline constexpr std::string_view OBSERVER_VERSION_AUTHORITY = "Observer inputs and gate require one version authority";
inline constexpr std::string_view SPY_PREFERENCES_KEY = "spy_report_preferences";
inline constexpr std::int64_t DEFAULT_SPY_DURATION = 604800;

// The restored choices: each the item data to look for in its control.
struct SpyPreferences {
    Value region;
    Value duration;
    Value rank;
    Value metric;
    std::vector<ArchetypeKey> disabled;
};

// Reads a saved preferences object of any shape: a value that is not a map
// reads as {}; region falls back to `active_region` when missing, null or
// "UNKNOWN"; duration 604800; rank null (a saved list becomes a tuple);
// metric "share"; hidden curves are the entries that are sequences of
// exactly (text, integer, text).
[[nodiscard]] SpyPreferences restore_spy_preferences(const Value& stored, std::string_view active_region);

// The saved object: region, duration, rank, metric and the hidden curves,
// sorted, each a list of three elements.
[[nodiscard]] Value spy_preferences_value(const Value& region, const Value& duration, const Value& rank,
                                          const Value& metric, std::vector<ArchetypeKey> disabled);

// A copy in which every list, at any depth, is a tuple.
[[nodiscard]] Value lists_as_tuples(const Value& value);

// Whether a control's item data equals the wanted value, lists read as tuples
// on both sides.
[[nodiscard]] bool item_data_matches(const Value& item, const Value& wanted);

// Whether a delivered model belongs to the current dataset revision and the
// query of the current controls.
[[nodiscard]] bool accepts_result(const ObserverViewModel& model, std::int64_t revision,
                                  const ObserverQuery& controls_query);

// Whether an archetype or metric change can be shown from the shown model:
// same projection and resolution, and no archetype or one of its layers'.
[[nodiscard]] bool graph_reuses_model(const ObserverViewModel* shown, const ObserverQuery& controls_query,
                                      const std::optional<ArchetypeKey>& archetype);

// "Patch {patch} · publication v{version}", "—" for a missing or null member.
[[nodiscard]] std::string publication_status(const Value& artifact);

// "Opponent observations loaded · {total} encounters" with thousands
// separators; a total that is not an integer counts 0.
[[nodiscard]] std::string observations_loaded_status(const Value& artifact);

// "Unable to update observations: " + error.
[[nodiscard]] std::string update_error_text(std::string_view error);

}  // namespace lorvane::observer
