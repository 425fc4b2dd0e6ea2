#pragma once

// The collection query engine: the active card universe, the card metadata
// and the owned-collection payload turned into one immutable collection
// dataset (card rows, owned copies, usage grades, popularity categories, dust
// values, filter facets, totals, the prepared presentation and search texts),
// and the Cards page's queries answered against it: filters, ownership views,
// grade and popularity filters, search, sorting and pages.
//
// The dataset is built once per set of source objects and kept in the
// window's derived-result cache; a query never rebuilds anything: it is one
// filtering pass over the prepared per-card texts and keys, an integer sort
// and a page slice. Everything here is Qt-free.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value.h"
#include "cards/collection/card_collection_value.h"
#include "cards/collection/collection_view_models.h"
#include "cards/collection/owned_copies.h"

namespace lorvane::runtime {
class DerivedResultCache;
class DerivedCacheNamespace;
class PerformanceRecorder;
class SnapshotCache;
}  // namespace lorvane::runtime

namespace lorvane::cards {

struct CardMetadataSnapshot;

// The facet keys, in facet order.
inline constexpr std::array<std::string_view, 10> FACET_KEYS{
    "cardClass", "rarity", "set", "type", "cost", "attack", "health", "race", "spellSchool", "mechanics"};

// Ownership views, formats and the grade of a card without one.
inline constexpr std::string_view OWNERSHIP_ALL = "all";
inline constexpr std::string_view GRADE_PENDING = "pending";

struct CollectionQuery {
    std::string search;
    // (facet key, value) pairs; values outside the facets are ignored and a
    // later pair of a key replaces an earlier one.
    std::vector<std::pair<std::string, Value>> filters;
    // "all", "owned", "missing", "golden", "premium" or "extras".
    std::string ownership = "all";
    // "standard" (active cards), "wild" (inactive cards); anything else applies no format filter.
    std::string card_format = "standard";
    // "essential", "useful", "low" or "pending".
    std::optional<std::string> grade;
    // "name", "owned", "dust", "craft", or a card field read as a number.
    std::string sorting = "name";
    std::int64_t page = 0;
    std::int64_t page_size = 40;
    // 1 to 4.
    std::optional<std::int64_t> popularity;
};

// What a query reads of one card, computed with the dataset.
struct PreparedCard {
    std::string folded_name;  // case-folded name, or the id when the name is empty
    std::int64_t name_rank = 0;  // position in (folded name, indexId) order
    double cost = 0;          // +infinity when unreadable
    double attack = 0;
    double health = 0;
    double index_id = 0;
    std::int64_t golden = 0;
    std::int64_t premium = 0;  // diamond and signature copies
    std::string grade;         // GRADE_PENDING without a grade
    std::int64_t popularity = 0;  // 0 without a category
    bool active = false;
};

// One facet's values of every card, flat: card i's entries are
// [offsets[i], offsets[i + 1]). Numeric facets ("cost", "attack", "health")
// keep each value as read (a number and an integer, either may be missing);
// the others keep the position of each value in the dataset's facet list.
struct FacetColumn {
    struct Number {
        std::optional<double> number;
        std::optional<std::int64_t> integer;
    };
    std::vector<std::uint32_t> offsets;
    std::vector<std::int32_t> codes;
    std::vector<Number> numbers;
};

struct CollectionDataset {
    Value key;
    Value scope;
    Value::Items cards;  // collection cards in indexId order
    Value by_id;         // card id → card
    Value owned;         // card id → quality map (cards with copies)
    Value importance;    // card id → importance map
    std::vector<CardCollectionValue> values;  // aligned with cards
    Value facets;        // facet key → values
    Value totals;
    bool needs_metadata = false;
    std::set<std::string, std::less<>> artworks;
    std::shared_ptr<const OwnedCardCounts> ownership;
    std::shared_ptr<const CollectionPresentation> presentation;
    // Aligned with cards; empty for a dataset built without them (queries then
    // fold and read every card on the spot).
    std::vector<std::string> search_texts;
    std::vector<PreparedCard> prepared;
    // Aligned with FACET_KEYS when prepared, else empty.
    std::vector<FacetColumn> facet_columns;
    std::unordered_map<std::string, std::size_t> positions;  // card id → index in cards

    // The value of a card id, or null.
    [[nodiscard]] const CardCollectionValue* value_of(std::string_view card_id) const;
};

using DatasetPtr = std::shared_ptr<const CollectionDataset>;

struct CollectionQueryResult {
    DatasetPtr dataset;
    Value::Items matching;  // in result order
    Value summary;
    Value::Items page_cards;
    std::int64_t page = 0;
    std::int64_t pages = 1;
    std::shared_ptr<const CollectionPageModel> view_model;
};

// The card's values of a field: "cardClass" its "classes" when non-empty,
// else its "cardClass"; "race" its "races" when non-empty, else its "race";
// any other key the value's items for a list, else the value. Null and empty
// text are dropped.
[[nodiscard]] Value::Items field_values(const Value& card, std::string_view key);

// The plain texts of "name", "id", "dbfId", "text", "mechanics", "race",
// "races" and "spellSchool", joined by single blanks, case-folded.
[[nodiscard]] std::string search_text(const Value& card);

// The trimmed, case-folded search is in the card's search text (when not
// empty) and every filter pair matches: "cost", "attack" and "health" by
// number ("7+" and "10+" as thresholds), other keys by one of the field
// values. Pairs with a null or empty-text value are ignored; an unreadable
// card value fails a numeric filter.
[[nodiscard]] bool matches_card(const Value& card, std::string_view search,
                                const std::vector<std::pair<std::string, Value>>& filters);

// The card's value of a field read as a number; +infinity when unreadable.
[[nodiscard]] double sort_key(const Value& card, std::string_view key);

struct CardDust {
    std::int64_t dust = 0;
    std::int64_t extras = 0;
    std::int64_t craft = 0;
    friend bool operator==(const CardDust&, const CardDust&) = default;
};

// Dust, extras and craft of one card's copies; `estimate` is the card's
// dust_estimate (computed when not given).
[[nodiscard]] CardDust card_dust_values(const Value& card, const Value& counts,
                                        const std::optional<Value>& estimate = std::nullopt);

// The value record of every card, aligned with `cards`. Ownership is known
// when no evidence is given or the evidence is exact for the card.
[[nodiscard]] std::vector<CardCollectionValue> collection_values(const Value::Items& cards, const Value& owned,
                                                                 const Value& importance,
                                                                 const OwnedCardCounts* evidence = nullptr);

// Facet key → values, in FACET_KEYS order.
[[nodiscard]] Value collection_facets(const Value::Items& cards);

// Card id → category (1 to 4) of the registry's validated popularity report,
// as a map; the empty map when the report is missing or fails validation.
[[nodiscard]] Value popularity_categories(const Value& registry, const Value::Items& cards);

// The totals map (its eight keys in order) of the cards and their aligned values.
[[nodiscard]] Value collection_totals(const Value::Items& cards, const std::vector<CardCollectionValue>& values,
                                      const Value& account_snapshot);

// The totals plus the filtered count and sums over the matching cards' values.
[[nodiscard]] Value collection_summary(const Value& totals, const std::vector<CardCollectionValue>& matching_values);

// "garbage", "extras" and "combined": the combined total less (dust − extras)
// of each distinct protected card that has a value and is low priority.
[[nodiscard]] Value crafting_reserves(const Value& totals, const CollectionDataset& dataset,
                                      const std::vector<std::string>& protected_ids = {});

// Runs a query: the standalone path when the dataset has no prepared cards.
[[nodiscard]] CollectionQueryResult query_collection(const DatasetPtr& dataset, const CollectionQuery& query);

// Builds a dataset from its parts with every per-card text and key prepared
// (what calculate caches). `registry` supplies the presentation's popularity
// report; `ownership` may be null (every card's ownership known).
[[nodiscard]] DatasetPtr make_collection_dataset(Value key, Value scope, Value::Items cards, Value owned,
                                                 Value importance, std::shared_ptr<const OwnedCardCounts> ownership,
                                                 const Value& registry, const Value& account_snapshot,
                                                 bool prepare = true);

class CollectionQueryEngine {
public:
    explicit CollectionQueryEngine(std::shared_ptr<runtime::DerivedResultCache> cache = {});
    ~CollectionQueryEngine();
    CollectionQueryEngine(const CollectionQueryEngine&) = delete;
    CollectionQueryEngine& operator=(const CollectionQueryEngine&) = delete;

    // The dataset of the sources (built or taken from the cache) and the
    // query's answer over it. The shipped catalog is the shipped Catalog's
    // cards map, the display catalog the public view's cards; `scope` is the
    // caller's identity of those sources (hashable items). Errors of the card
    // builders and of malformed metadata reach the caller; nothing is cached then.
    CollectionQueryResult calculate(const Value& registry, const Value& shipped_cards, const Value& display_cards,
                                    const Value& account_payload, Value::Items scope, const CollectionQuery& query,
                                    std::optional<std::filesystem::path> art_dir = std::nullopt,
                                    std::shared_ptr<const CardMetadataSnapshot> metadata = {});

    [[nodiscard]] std::int64_t dataset_builds() const;
    [[nodiscard]] std::int64_t usage_builds() const;
    [[nodiscard]] std::int64_t queries() const;
    [[nodiscard]] const std::shared_ptr<runtime::PerformanceRecorder>& recorder() const noexcept { return recorder_; }
    [[nodiscard]] const std::shared_ptr<runtime::DerivedResultCache>& cache() const noexcept { return cache_; }

private:
    DatasetPtr build(const Value& key, const Value::Items& scope, const Value& registry, const Value& shipped,
                     const Value& display, const Value& account, const std::optional<std::filesystem::path>& art_dir,
                     const CardMetadataSnapshot* metadata, std::int64_t generation);

    std::shared_ptr<runtime::DerivedResultCache> cache_;
    std::shared_ptr<runtime::DerivedCacheNamespace> datasets_;
    std::shared_ptr<runtime::DerivedCacheNamespace> usage_;
    std::shared_ptr<runtime::PerformanceRecorder> recorder_;
    std::unique_ptr<runtime::SnapshotCache> sources_;
    mutable std::recursive_mutex mutex_;
    std::int64_t dataset_builds_ = 0;  // guarded by mutex_
    std::int64_t usage_builds_ = 0;
    std::int64_t queries_ = 0;
};

}  // namespace lorvane::cards
