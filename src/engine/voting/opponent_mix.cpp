#include "engine/voting/opponent_mix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "base/error.h"
#include "base/exact_sum.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "contract/regions.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/estimation/matchup_sample.h"
#include "publications/observer_classification.h"
#include "store/records/domain.h"

namespace lorvane::engine {
namespace {

constexpr std::size_t OBSERVER_RANK = 0;
constexpr std::size_t OBSERVER_NAME = 4;
constexpr std::size_t OBSERVER_REGION = 6;

std::string mix_display_text(const Value& value) { return value.is_string() ? value.as_string() : text_form(value); }

// Epoch seconds of ISO text; a naive time is UTC.
std::optional<double> iso_seconds(const Value& value) {
    if (!value.is_string()) return std::nullopt;
    try {
        const IsoTime time = parse_iso_time(value.as_string());
        const auto since_epoch = time.local.time_since_epoch() - time.offset.value_or(std::chrono::seconds(0));
        return std::chrono::duration<double>(since_epoch).count();
    } catch (const Error&) {
        return std::nullopt;
    }
}

// A series stamp: a number, or integer text; a Boolean is no time.
std::optional<double> series_stamp(const Value& value) {
    if (value.is_number()) return value.as_double();
    if (value.is_string()) {
        if (const std::optional<std::int64_t> whole = read_int(value)) return static_cast<double>(*whole);
    }
    return std::nullopt;
}

// A series row index: an integer, or a whole double.
std::optional<std::int64_t> series_index(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double d = value.as_double();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

std::int64_t scope_bound(const Value& artifact, std::string_view key) {
    const Value* value = artifact.find(key);
    if (value == nullptr) return 0;
    return read_int(*value).value_or(0);
}

}  // namespace

std::size_t EncounterBuckets::CellIndex::operator()(const std::pair<double, std::string>& cell) const noexcept {
    return std::hash<double>{}(cell.first) * 31 + std::hash<std::string>{}(cell.second);
}

bool EncounterBuckets::grow(double bucket_start, const std::string& key, std::int64_t count) {
    // One reusable probe: the key is copied only into a new cell.
    thread_local std::pair<double, std::string> probe;
    probe.first = bucket_start;
    probe.second.assign(key);
    const auto [found, inserted] = positions_.try_emplace(probe, cells_.size());
    if (inserted) {
        cells_.push_back(Cell{bucket_start, key, count});
        return true;
    }
    std::int64_t& total = cells_[found->second].count;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(total, count, &sum)) return false;
    total = sum;
    return true;
}

void EncounterBuckets::add(std::optional<double> stamp, const Value& opponent, std::int64_t count) {
    if (!stamp || !(*stamp >= cutoff_ && *stamp <= now_) || count <= 0) return;
    add(stamp, archetype_key(opponent), opponent, count);
}

void EncounterBuckets::add(std::optional<double> stamp, const std::string& key, const Value& opponent,
                           std::int64_t count) {
    if (!stamp || !(*stamp >= cutoff_ && *stamp <= now_) || count <= 0) return;
    if (key.empty()) return;
    std::int64_t games = 0;
    if (__builtin_add_overflow(games_, count, &games)) return;
    if (!grow(contract::bucket_start(*stamp, BUCKET_SECONDS), key, count)) return;
    games_ = games;
    if (!names_.contains(key)) names_.emplace(key, mix_display_text(opponent));
}

void EncounterBuckets::merge(const EncounterBuckets& other) {
    positions_.reserve(positions_.size() + other.cells_.size());
    cells_.reserve(cells_.size() + other.cells_.size());
    for (const Cell& cell : other.cells_) (void)grow(cell.bucket_start, cell.key, cell.count);
    for (const auto& [key, name] : other.names_) names_.try_emplace(key, name);
}

std::optional<double> played_timestamp(const Value& record) {
    const Value* utc = record.find("played_at_utc");
    if (!is_empty_value(utc)) return iso_seconds(*utc);
    return iso_seconds(record["played_at"]);
}

EncounterBuckets personal_encounter_buckets(std::span<const Value> records, double now, double cutoff) {
    EncounterBuckets buckets(now, cutoff);
    for (const Value& record : records) {
        if (!record.is_map()) continue;
        if (!is_empty_value(record.find("deleted")) || !is_empty_value(record.find("duplicate_of"))) continue;
        if (!store::classification_evidence(record)) continue;
        std::int64_t games = 0;
        try {
            games = MatchupSample::of(record["wins"], record["losses"]).matches();
        } catch (const Error&) {
            continue;
        }
        buckets.add(played_timestamp(record), record["opponent"], games);
    }
    return buckets;
}

EncounterBuckets observer_encounter_buckets(const Value& artifact, const ObserverRankFilter& filter,
                                            const std::optional<std::string>& region, double now, double cutoff) {
    EncounterBuckets buckets(now, cutoff);
    if (!artifact.is_map()) return buckets;
    Value classified;
    try {
        classified = publications::classified_observer(artifact);
    } catch (const Error&) {
        return buckets;
    }
    const std::int64_t start = scope_bound(classified, "start_at");
    const std::int64_t end = scope_bound(classified, "end_at");
    if (static_cast<double>(end) > now) return buckets;
    const Value& rows = classified["rows"];
    const Value& series = classified["series"];
    if (!rows.is_sequence() || !series.is_sequence()) return buckets;
    const std::optional<std::string> wanted = region ? std::optional(contract::normalize_region(*region)) : std::nullopt;
    const auto row_count = static_cast<std::int64_t>(rows.size());
    // Whether a row passes the rank and region filters, and its archetype
    // key, worked out on the first series item that names it.
    enum class Row : std::uint8_t { unseen, skipped, kept };
    std::vector<Row> judged(rows.size(), Row::unseen);
    std::vector<std::string> keys(rows.size());
    for (const Value& item : series.items()) {
        if (!item.is_sequence() || item.size() < 3) continue;
        const std::optional<double> stamp = series_stamp(item.items()[0]);
        if (!stamp || !(*stamp >= static_cast<double>(start) && *stamp < static_cast<double>(end))) continue;
        const std::optional<std::int64_t> index = series_index(item.items()[1]);
        if (!index || *index < 0 || *index >= row_count) continue;
        const auto position = static_cast<std::size_t>(*index);
        const Value::Items& row = rows.items()[position].items();
        if (judged[position] == Row::unseen) {
            const Value& rank = row[OBSERVER_RANK];
            bool kept =
                rank_matches(rank.is_string() ? std::string_view(rank.as_string()) : std::string_view(), filter);
            if (kept && wanted) {
                const Value& row_region = row.size() > OBSERVER_REGION ? row[OBSERVER_REGION] : Value();
                kept = contract::normalize_region(row_region) == *wanted;
            }
            judged[position] = kept ? Row::kept : Row::skipped;
            if (kept) keys[position] = archetype_key(row[OBSERVER_NAME]);
        }
        if (judged[position] == Row::skipped) continue;
        const std::optional<std::int64_t> count = read_int(item.items()[2]);
        if (!count) continue;
        buckets.add(stamp, keys[position], row[OBSERVER_NAME], *count);
    }
    return buckets;
}

std::set<double> patch_boundaries(std::span<const Value> patches, double now, double cutoff) {
    std::set<double> boundaries;
    for (const Value& patch : patches) {
        if (!patch.is_map()) continue;
        if (patch["patch"] == Value(QUARANTINE_PROJECTION_PATCH)) continue;
        std::optional<double> time;
        const Value* start = patch.find("start_at");
        if (start != nullptr && !start->is_null()) {
            if (start->is_number()) time = start->as_double();
        } else {
            const Value* effective = patch.find("effective_at");
            if (is_empty_value(effective)) effective = patch.find("effective_date");
            if (effective != nullptr) time = played_timestamp(Value::map({{"played_at", *effective}}));
        }
        if (!time || !(*time >= cutoff && *time <= now)) continue;
        boundaries.insert(contract::bucket_start(*time, BUCKET_SECONDS));
    }
    return boundaries;
}

EncounterWeights weighted_encounters(const EncounterBuckets& buckets, double current_bucket, double phi,
                                     const std::set<double>& boundaries, double patch_weight) {
    struct Total {
        ExactSum sum;
        bool weighed = false;
    };
    std::vector<std::string_view> order;
    std::unordered_map<std::string_view, Total> totals;
    for (const EncounterBuckets::Cell& cell : buckets.cells()) {
        const auto [slot, added] = totals.try_emplace(cell.key);
        if (added) order.push_back(cell.key);
        const double age = (current_bucket - cell.bucket_start) / BUCKET_SECONDS;
        const auto crossed =
            static_cast<double>(std::distance(boundaries.upper_bound(cell.bucket_start), boundaries.end()));
        const double weight = std::pow(phi, age) * std::pow(patch_weight, crossed);
        if (weight == 0) continue;
        slot->second.sum.add(static_cast<double>(cell.count) * weight);
        slot->second.weighed = true;
    }
    EncounterWeights weights;
    weights.reserve(order.size());
    for (const std::string_view key : order) {
        const Total& total = totals.at(key);
        if (total.weighed) weights.emplace_back(std::string(key), total.sum.value());
    }
    return weights;
}

EncounterMemory encounter_memory(std::span<const Value> records, double phi, const Value& observer,
                                 const ObserverRankFilter& filter, const std::optional<std::string>& region,
                                 std::optional<double> now, std::span<const Value> patches, double patch_weight,
                                 const contract::TimeBucketClock& clock) {
    if (!(phi > 0 && phi <= 1)) throw ValueError(std::string(INVALID_PHI));
    const contract::TimeContext context = clock.context(BUCKET_SECONDS, now, WINDOW_SECONDS);
    if (!(patch_weight >= 0 && patch_weight <= 1)) throw ValueError(std::string(INVALID_PATCH_WEIGHT));

    std::set<double> boundaries = patch_boundaries(patches, context.now, context.cutoff);
    const Value& milestones = observer["patch_milestones"];
    if (milestones.is_sequence()) {
        boundaries.merge(patch_boundaries(milestones.items(), context.now, context.cutoff));
    }
    EncounterBuckets personal = personal_encounter_buckets(records, context.now, context.cutoff);
    const EncounterBuckets seen = observer_encounter_buckets(observer, filter, region, context.now, context.cutoff);
    personal.merge(seen);
    return EncounterMemory{
        .encounters = weighted_encounters(personal, context.bucket_start, phi, boundaries, patch_weight),
        .names = personal.names(),
        .personal_games = personal.games(),
        .observer_games = seen.games(),
    };
}

EncounterWeights advisor_encounters(const EncounterWeights& weights, double min_share) {
    EncounterWeights positive;
    ExactSum total_sum;
    for (const auto& entry : weights) {
        if (!(entry.second > 0)) continue;
        positive.push_back(entry);
        total_sum.add(entry.second);
    }
    const double total = total_sum.value();
    if (total == 0) return positive;
    const auto small = [&](double weight) { return weight / total + OPPONENT_SHARE_TOLERANCE < min_share; };
    ExactSum tail_sum;
    for (const auto& [key, weight] : positive) {
        if (small(weight)) tail_sum.add(weight);
    }
    const double tail = tail_sum.value() / total;
    if (!(tail > 0 && tail + OPPONENT_SHARE_TOLERANCE < min_share)) return positive;
    std::erase_if(positive, [&](const auto& entry) { return small(entry.second); });
    return positive;
}

Value OpponentShare::to_dict() const { return Value::map({{"opponent", opponent}, {"weight", weight}}); }

std::vector<OpponentShare> opponent_distribution(const EncounterWeights& weights, const EncounterNames& names) {
    ExactSum total_sum;
    for (const auto& entry : weights) total_sum.add(entry.second);
    const double total = total_sum.value();
    if (total == 0) return {};
    std::vector<std::pair<std::string_view, double>> shares;
    shares.reserve(weights.size());
    for (const auto& [key, weight] : weights) shares.emplace_back(key, weight / total);
    // Keys are UTF-8, whose byte order is code-point order.
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    std::vector<OpponentShare> rows;
    rows.reserve(shares.size());
    for (const auto& [key, share] : shares) {
        const auto name = names.find(key);
        rows.push_back(OpponentShare{name != names.end() ? name->second : std::string(key), share});
    }
    return rows;
}

}  // namespace lorvane::engine
