#pragma once

// The Spy Reports query: the rank tables, the archetype key, the immutable
// query record the page applies, and the one rule that admits an Observer row.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/value.h"
#include "engine/estimation/rank_targets.h"

namespace lorvane::observer {

// One single-rank choice: its caption and the rank key compared with a row's
// rank bucket (none for "All ranks").
struct RankInterval {
    std::string_view caption;
    std::optional<std::string_view> key;
};

inline constexpr std::array<RankInterval, 13> RANK_INTERVALS{{
    {"All ranks", std::nullopt},
    {"Bronze", "bronze"},
    {"Silver", "silver"},
    {"Gold", "gold"},
    {"Platinum", "platinum"},
    {"Diamond", "diamond"},
    {"All Legend", "legend"},
    {"Legend 1001+", "legend_1001_plus"},
    {"Legend 501\u20131000", "legend_501_1000"},
    {"Legend 301\u2013500", "legend_301_500"},
    {"Legend 101\u2013300", "legend_101_300"},
    {"Legend 1\u2013100", "legend_1_100"},
    {"Unknown rank", "unknown"},
}};

namespace detail {
inline constexpr std::array<std::string_view, 4> ZONE_LOW{"bronze", "silver", "gold", "platinum"};
inline constexpr std::array<std::string_view, 2> ZONE_DIAMOND{"diamond", "legend_1001_plus"};
inline constexpr std::array<std::string_view, 2> ZONE_LEGEND{"legend_301_500", "legend_501_1000"};
inline constexpr std::array<std::string_view, 1> ZONE_101{"legend_101_300"};
inline constexpr std::array<std::string_view, 1> ZONE_TOP{"legend_1_100"};
}  // namespace detail

// One rank zone: its caption and its member keys; a zone is selected as the
// tuple of its members.
struct RankZone {
    std::string_view caption;
    std::span<const std::string_view> members;

    // The selection value of the zone: the tuple of its member keys.
    [[nodiscard]] Value selection() const;
};

inline constexpr std::array<RankZone, 5> RANK_ZONES{{
    {"Bronze\u2013Platinum", detail::ZONE_LOW},
    {"Diamond + Legend 1001+", detail::ZONE_DIAMOND},
    {"Legend 301\u20131000", detail::ZONE_LEGEND},
    {"Legend 101\u2013300", detail::ZONE_101},
    {"Top 100", detail::ZONE_TOP},
}};

// An observed archetype: class key, archetype id and identification tag,
// ordered as that triple.
struct ArchetypeKey {
    std::string cls;
    std::int64_t id = 0;
    std::string tag;

    friend auto operator<=>(const ArchetypeKey&, const ArchetypeKey&) = default;
    friend bool operator==(const ArchetypeKey&, const ArchetypeKey&) = default;

    // The tuple (class key, id, tag).
    [[nodiscard]] Value to_value() const;
    // A tuple or list of a text class key, an integer id and a text tag;
    // nothing for any other value.
    [[nodiscard]] static std::optional<ArchetypeKey> from_value(const Value& value);
};

struct ArchetypeKeyHash {
    std::size_t operator()(const ArchetypeKey& key) const noexcept;
};

inline constexpr std::string_view INVALID_OBSERVER_QUERY = "Invalid Observer query";

// The fields of a query, with their defaults.
struct ObserverQueryFields {
    // Null (every rank), a rank key, or a tuple of rank keys (a zone); a list
    // is taken as a tuple.
    Value rank;
    std::optional<std::string> player_class;
    // Compared after region normalisation; nothing admits every region.
    std::optional<std::string> region = std::string("UNKNOWN");
    std::optional<std::string> source;
    std::int64_t duration = 604800;
    std::int64_t interval = 21600;
    std::string resolution = "overview";
    std::optional<ArchetypeKey> selected;
};

// The immutable query record of the Spy Reports page, compared and hashed by
// content: rank, player_class, region, source, duration, interval,
// resolution, selected.
class ObserverQuery final : public Object {
public:
    // A rank that is neither null, text nor a sequence of texts is a
    // ValueError INVALID_OBSERVER_QUERY.
    explicit ObserverQuery(ObserverQueryFields fields = {});
    [[nodiscard]] static std::shared_ptr<const ObserverQuery> make(ObserverQueryFields fields = {});

    [[nodiscard]] const Value& rank() const noexcept { return fields_.rank; }
    [[nodiscard]] const std::optional<std::string>& player_class() const noexcept { return fields_.player_class; }
    [[nodiscard]] const std::optional<std::string>& region() const noexcept { return fields_.region; }
    [[nodiscard]] const std::optional<std::string>& source() const noexcept { return fields_.source; }
    [[nodiscard]] std::int64_t duration() const noexcept { return fields_.duration; }
    [[nodiscard]] std::int64_t interval() const noexcept { return fields_.interval; }
    [[nodiscard]] const std::string& resolution() const noexcept { return fields_.resolution; }
    [[nodiscard]] const std::optional<ArchetypeKey>& selected() const noexcept { return fields_.selected; }
    [[nodiscard]] const ObserverQueryFields& fields() const noexcept { return fields_; }

    // The tuple (rank, player_class, region, source, duration, interval):
    // everything that decides which observations are counted.
    [[nodiscard]] Value projection_key() const;

    [[nodiscard]] std::string_view type_name() const noexcept override { return "ObserverQuery"; }
    [[nodiscard]] std::optional<std::vector<Value>> record_fields() const override;
    [[nodiscard]] std::optional<Value> record_field(std::string_view name) const override;
    [[nodiscard]] bool equals(const Object& other) const noexcept override;
    [[nodiscard]] std::size_t hash() const noexcept override;

private:
    ObserverQueryFields fields_;
    std::size_t hash_ = 0;
};

// The rank filter of a selection: null, empty text or an empty sequence admit
// every rank, a tuple or list its members, a key the key.
[[nodiscard]] engine::ObserverRankFilter rank_filter(const Value& selected);

// Whether a row bucketed at `observed` passes the selection; "legend" also
// admits every "legend_" band.
[[nodiscard]] bool rank_matches(std::string_view observed, const Value& selected);

// Whether an artifact row (6 or 7 values: rank, class, id, tag, name, count
// and optionally region) passes the filters; a filter left empty is off. The
// region is compared after normalisation, a 6-value row being UNKNOWN.
[[nodiscard]] bool row_matches(const Value& row, const Value& rank = {},
                               const std::optional<std::string>& player_class = std::nullopt,
                               const std::optional<std::string>& region = std::nullopt,
                               const std::optional<std::string>& source = std::nullopt);

}  // namespace lorvane::observer
