#pragma once

// The collection's view models: everything the Cards page shows about cards,
// prepared once per collection dataset so that the widgets only apply frozen
// models. Each card's tile state and tooltip, its inspector texts and
// metrics, its popularity models for the two report windows, the filter
// options, the page model, the summary metrics, the filter chips and the sync
// status. Nothing here computes prices, grades or ownership, draws or reads
// artwork.
//
// Rich and plain text: the details table, the atlas table and the rank texts
// are rich text (line breaks "<br>", every outside value escaped). Every other
// text is plain (line breaks "\n") and must be shown with Qt::PlainText, since
// card names and published deck names are outside data.
//
// "Maps of text" are frozen Value maps; the models are shared immutable
// values (std::shared_ptr<const ...>).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value.h"
#include "cards/collection/card_collection_value.h"

namespace lorvane::cards {

using TextPair = std::pair<std::string_view, std::string_view>;

// Class key → accent colour.
inline constexpr std::array<TextPair, 12> CLASS_ACCENTS{{
    {"DEATHKNIGHT", "#70d0df"}, {"DEMONHUNTER", "#9ad45a"}, {"DRUID", "#d49a54"}, {"HUNTER", "#79c26b"},
    {"MAGE", "#78bde9"},        {"PALADIN", "#f1bf66"},     {"PRIEST", "#e8edf5"}, {"ROGUE", "#aeb9ca"},
    {"SHAMAN", "#72aeea"},      {"WARLOCK", "#ab82df"},     {"WARRIOR", "#d97868"}, {"NEUTRAL", "#c8bda9"},
}};

// Class key → icon file, in the order of the class bookmarks on the Cards
// page. NEUTRAL has none.
inline constexpr std::array<TextPair, 11> CLASS_ICON_FILES{{
    {"DEATHKNIGHT", "death-knight.png"},
    {"DEMONHUNTER", "demon-hunter.png"},
    {"DRUID", "druid.png"},
    {"HUNTER", "hunter.png"},
    {"MAGE", "mage.png"},
    {"PALADIN", "paladin.png"},
    {"PRIEST", "priest.png"},
    {"ROGUE", "rogue.png"},
    {"SHAMAN", "shaman.png"},
    {"WARLOCK", "warlock.png"},
    {"WARRIOR", "warrior.png"},
}};

inline constexpr std::string_view UNKNOWN_CLASS_ACCENT = "#c8bda9";

// Usage category 1 to 4 (index 0 is category 1).
inline constexpr std::array<std::string_view, 4> POPULARITY_TITLES{
    "Extremely popular", "Important \u00b7 keep it", "Situational", "Rarely played"};
inline constexpr std::array<std::string_view, 4> POPULARITY_COLORS{"#f2b65b", "#72d4bc", "#91b6e5", "#b39aca"};
inline constexpr std::array<std::string_view, 4> POPULARITY_ADVICE{
    "Widespread play. Keep an eye on balance updates.",
    "A useful part of the current meta. Keep it.",
    "Keep it for decks you play. Dust rarely played cards first.",
    "Very low current usage. A candidate to disenchant first.",
};
inline constexpr std::string_view UNCRAFTABLE_RARE_ADVICE = "Very low current usage. This card cannot be disenchanted.";

// A filter option: its label, the facet value (null for the leading "all"
// option) and its icon file (text, or null).
struct CollectionFilterOption {
    std::string label;
    Value value;
    Value icon;

    friend bool operator==(const CollectionFilterOption&, const CollectionFilterOption&) = default;
};

struct CollectionInspectorModel {
    Value texts;             // title, meta, quality, importance, flavor, atlas_lock, details (rich); preview
    Value tooltips;          // owned, quality, importance, keep, dust, preview, details
    Value copy_metrics;      // owned, keep, extra, dust
    Value estimate_metrics;  // value, extras, craft
    std::string class_key;
    Value class_icon;        // file name or null
    std::string class_initial;
    std::string class_color;
};

// The inspector's model when no card matches.
extern const std::shared_ptr<const CollectionInspectorModel> EMPTY_COLLECTION;

struct CardPopularityModel {
    std::int64_t category = 4;
    std::string title;
    std::string title_style;
    std::string advice;
    std::array<std::string, 2> rank_texts;     // rich, one per rank cohort
    std::array<std::string, 2> rank_tooltips;  // plain
    std::string period;
    std::string tooltip;
    bool has_expansion = false;
    std::string atlas_table;  // rich
    std::string atlas_table_tooltip;
};

using PopularityModels = std::map<std::string, std::shared_ptr<const CardPopularityModel>, std::less<>>;

struct CollectionCardModel {
    std::string card_id;
    Value metadata;  // the collection card
    std::string title;
    Value tile_state;  // counts, owned, ownership_known, dust, extra_copies, importance
    std::string tile_tooltips;
    std::shared_ptr<const CollectionInspectorModel> inspector;
    PopularityModels popularity;  // window name → model; empty without a published category
};

using CardModelPtr = std::shared_ptr<const CollectionCardModel>;
using FilterOptions = std::vector<std::pair<std::string, std::vector<CollectionFilterOption>>>;

struct CollectionPresentation {
    std::unordered_map<std::string, CardModelPtr> cards;  // card id → model
    FilterOptions filters;                                 // facet key → options, in facet order
};

struct CollectionPageModel {
    std::vector<CardModelPtr> cards;
    std::int64_t page = 0;
    std::int64_t pages = 1;
    std::int64_t page_size = 1;
    std::int64_t matching_count = 0;
    std::string page_label;
    bool previous_enabled = false;
    bool next_enabled = false;
    std::string showing;
};

struct CollectionSummaryModel {
    Value metrics;          // dust, owned, garbage, extras
    Value metric_tooltips;  // owned, garbage, extras
    Value texts;            // progress, summary, tier3, filtered
    Value tooltips;         // tier3, filtered, summary
    std::int64_t progress = 0;  // completion in tenths of a percent
    std::optional<std::string> public_status;
    std::optional<std::string> hero_tooltip;
};

struct CollectionFilterChip {
    std::string key;
    std::string text;
    std::string tooltip;

    friend bool operator==(const CollectionFilterChip&, const CollectionFilterChip&) = default;
};

// One filter control: its key, its value (null or "all" for no filter) and its caption.
struct FilterControl {
    std::string key;
    Value value;
    std::string caption;
};

// The registry's "card_popularity" when it validates against the registry's
// "universe_id", "collection_hash" and "card_count"; null on any failure.
[[nodiscard]] Value validated_popularity_report(const Value& registry);

// Window name → model for one card of a validated report ("last_3_days"
// always, "expansion" when the report has that window). Any missing field or
// wrong type, a null report or an "indexId" outside the report gives the
// empty map. Local times are shown in the named zone (default the computer's).
[[nodiscard]] PopularityModels card_popularity_models(const Value& report, const Value& card,
                                                      std::optional<std::string_view> zone = std::nullopt);

// One card's model; `counts` is its quality map, `analysis` its importance map.
[[nodiscard]] CardModelPtr collection_card_model(const Value& card, const Value& counts,
                                                 const CardCollectionValue& value, const Value& analysis,
                                                 const Value& report = {},
                                                 std::optional<std::string_view> zone = std::nullopt);

// Facet key → options, per facet key in facet order, each led by its "all" option.
[[nodiscard]] FilterOptions collection_filter_options(const Value& facets);

// Every card's model and the filter options. `owned` and `importance` map card
// id → map (a card without an entry gets the empty map); `values` is aligned
// with `cards`.
[[nodiscard]] std::shared_ptr<const CollectionPresentation> build_collection_presentation(
    const Value::Items& cards, const Value& owned, const std::vector<CardCollectionValue>& values,
    const Value& importance, const Value& facets, const Value& registry,
    std::optional<std::string_view> zone = std::nullopt);

// The page of the matching cards (their models from the presentation).
[[nodiscard]] std::shared_ptr<const CollectionPageModel> collection_page_model(
    const CollectionPresentation& presentation, const Value::Items& matching, std::int64_t page,
    std::int64_t page_size);

// The summary metrics of a query summary (`data`); `dust` is the payload's
// dust balance (or null), `cached_art` the number of card-art files at hand.
[[nodiscard]] std::shared_ptr<const CollectionSummaryModel> collection_summary_model(
    const Value& data, const Value& registry, const Value& dust, std::int64_t matching_count,
    std::int64_t cached_art, std::string_view format_name);

[[nodiscard]] std::vector<CollectionFilterChip> collection_filter_chips(const std::vector<FilterControl>& controls,
                                                                        std::string_view search);

// (status text, tooltip) of the collection snapshot of the region; `captured`
// is its capture time as text (empty or null when never synced).
[[nodiscard]] std::pair<std::string, std::string> collection_sync_model(const Value& region, const Value& captured);

// Every markup tag ("<", one or more characters other than ">", ">") and
// every "[x]" removed, blanks trimmed; the plain text of the value first.
[[nodiscard]] std::string strip_tags(const Value& value);
// Empty for null, the items' text forms joined by ", " for a list or tuple,
// else the value's text form.
[[nodiscard]] std::string plain(const Value& value);

}  // namespace lorvane::cards
