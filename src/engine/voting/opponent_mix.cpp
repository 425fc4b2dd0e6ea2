/*
 * Turns game records and an Observer artifact into a decayed weight per opponent key, then into
 * the field and share list built from those weights. Both sources are reduced to counts per time
 * bucket and key in EncounterBuckets, which numbers its keys and finds cells through a hash table
 * while keeping them in first-recorded order. encounter_memory drives the path: it fixes one time
 * context, gathers the patch boundaries, fills one accumulator per source, merges the Observer's
 * into the personal one and weighs the cells. ObserverEncounters does the part of the Observer
 * reading that does not depend on the time, so it can serve several calls. advisor_encounters and
 * opponent_distribution work on the finished weights alone.
 */
#include "engine/voting/opponent_mix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>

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
        // The offset is subtracted to reach UTC: 12:00 at +02:00 becomes 10:00.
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
        // The bound is 2^53. Below it a whole double stands for exactly one integer and the cast
        // stays in range; NaN and infinities fail the test.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

// A missing or unreadable bound counts as 0. With both bounds at 0 the half-open scope [0, 0) is
// empty, so no series item fits in it.
std::int64_t scope_bound(const Value& artifact, std::string_view key) {
    const Value* value = artifact.find(key);
    if (value == nullptr) return 0;
    return read_int(*value).value_or(0);
}

}  // namespace

// Slots that compare equal must hash equally, or grow would append a second cell for the same
// bucket and key. The bits of the double are hashed, which is why the sign of zero is removed
// first.
std::uint64_t EncounterBuckets::slot_hash(double bucket_start, KeyId key) noexcept {
    // 0 and -0 are one bucket, as they compare equal.
    const double start = bucket_start == 0 ? 0.0 : bucket_start;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &start, sizeof bits);
    std::uint64_t h = (bits ^ (static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
}

// The capacity must be a power of two, since the mask replaces a modulo; grow starts at 64 and
// doubles. Slots are already distinct, so each only needs the next empty place, and their order in
// slots_ is untouched.
void EncounterBuckets::rehash(std::size_t capacity) {
    table_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        std::size_t at = slot_hash(slots_[i].bucket_start, slots_[i].key) & mask;
        while (table_[at] != 0) at = (at + 1) & mask;
        table_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

bool EncounterBuckets::grow(double bucket_start, KeyId key, std::int64_t count) {
    // Makes room before probing, because a rehash moves the positions. Keeping the table at most
    // half full guarantees an empty entry that ends the probe: 64 entries serve 32 cells, and with
    // 32 held 64 < 66 holds, so the table grows to 128.
    if (table_.size() < 2 * (slots_.size() + 1)) rehash(std::max<std::size_t>(64, 2 * table_.size()));
    const std::size_t mask = table_.size() - 1;
    std::size_t at = slot_hash(bucket_start, key) & mask;
    while (const std::uint32_t held = table_[at]) {
        Slot& slot = slots_[held - 1];
        if (slot.key == key && slot.bucket_start == bucket_start) {
            std::int64_t sum = 0;
            // On overflow the cell keeps its old count, and the caller learns that nothing was
            // added.
            if (__builtin_add_overflow(slot.count, count, &sum)) return false;
            slot.count = sum;
            return true;
        }
        at = (at + 1) & mask;
    }
    slots_.push_back(Slot{bucket_start, key, count});
    table_[at] = static_cast<std::uint32_t>(slots_.size());
    return true;
}

EncounterBuckets::KeyId EncounterBuckets::key_id(const std::string& key) {
    // The next free number is the current size of keys_. keys_ and named_ must grow together, as
    // both are indexed by that number.
    const auto [found, added] = ids_.try_emplace(key, static_cast<KeyId>(keys_.size()));
    if (added) {
        keys_.push_back(key);
        named_.push_back(false);
    }
    return found->second;
}

std::vector<EncounterBuckets::Cell> EncounterBuckets::cells() const {
    std::vector<Cell> cells;
    cells.reserve(slots_.size());
    for (const Slot& slot : slots_) cells.push_back(Cell{slot.bucket_start, keys_[slot.key], slot.count});
    return cells;
}

// Compares cells by key text, since two accumulators may number the same keys differently. The
// numbering and the hash table play no part in equality.
bool operator==(const EncounterBuckets& a, const EncounterBuckets& b) {
    return a.now_ == b.now_ && a.cutoff_ == b.cutoff_ && a.games_ == b.games_ && a.names_ == b.names_ &&
           a.cells() == b.cells();
}

// Tests the window and count before making the key, so a rejected entry costs no key work. The
// condition is written as a negated range so that a NaN stamp is rejected too.
void EncounterBuckets::add(std::optional<double> stamp, const Value& opponent, std::int64_t count) {
    if (!stamp || !(*stamp >= cutoff_ && *stamp <= now_) || count <= 0) return;
    add(stamp, archetype_key(opponent), opponent, count);
}

void EncounterBuckets::add(std::optional<double> stamp, const std::string& key, const Value& opponent,
                           std::int64_t count) {
    // Repeated here because callers may enter at this overload; without it a rejected entry would
    // still register its key through key_id.
    if (!stamp || !(*stamp >= cutoff_ && *stamp <= now_) || count <= 0) return;
    if (key.empty()) return;
    add(stamp, key_id(key), opponent, count);
}

// The key must be a number this accumulator's key_id gave out, as it indexes named_ and keys_
// directly. The window is tested on the stamp itself, not on its bucket start.
void EncounterBuckets::add(std::optional<double> stamp, KeyId key, const Value& opponent, std::int64_t count) {
    if (!stamp || !(*stamp >= cutoff_ && *stamp <= now_) || count <= 0) return;
    std::int64_t games = 0;
    // The new total is worked out first but stored only after grow succeeds, so an overflow in
    // either the total or the cell leaves both unchanged.
    if (__builtin_add_overflow(games_, count, &games)) return;
    if (!grow(contract::bucket_start(*stamp, BUCKET_SECONDS), key, count)) return;
    games_ = games;
    // emplace would keep the first spelling anyway; the flag spares later adds the making of the
    // text.
    if (!named_[key]) {
        named_[key] = true;
        names_.emplace(keys_[key], mix_display_text(opponent));
    }
}

void EncounterBuckets::merge(const EncounterBuckets& other) {
    slots_.reserve(slots_.size() + other.slots_.size());
    // Maps the other accumulator's key numbers to this one's: its key 0 may be number 5 here.
    // Slots carry numbers only, so copying them without this step would credit games to the wrong
    // opponents.
    std::vector<KeyId> mine;
    mine.reserve(other.keys_.size());
    for (const std::string& key : other.keys_) mine.push_back(key_id(key));
    // The result is ignored on purpose: a cell that would overflow keeps its count, and the
    // remaining cells are still merged.
    for (const Slot& slot : other.slots_) (void)grow(slot.bucket_start, mine[slot.key], slot.count);
    for (const auto& [key, name] : other.names_) {
        // A name already held here wins. ids_.at finds the key because the loop above registered
        // the other's keys, named or not.
        if (names_.try_emplace(key, name).second) named_[ids_.at(key)] = true;
    }
}

std::optional<double> played_timestamp(const Value& record) {
    const Value* utc = record.find("played_at_utc");
    // A non-empty "played_at_utc" decides alone: when it cannot be read the result is empty,
    // without falling back to "played_at".
    if (!is_empty_value(utc)) return iso_seconds(*utc);
    return iso_seconds(record["played_at"]);
}

// Runs each record through the cheap exclusions first and makes the opponent's key last. A record
// that fails a test is passed over without ending the loop, so one bad record does not affect the
// others.
EncounterBuckets personal_encounter_buckets(std::span<const Value> records, double now, double cutoff) {
    EncounterBuckets buckets(now, cutoff);
    ArchetypeKeys keys;
    for (std::size_t at = 0; at < records.size(); ++at) {
        prefetch_record(records, at + RECORD_PREFETCH_DISTANCE);
        const Value& record = records[at];
        if (!record.is_map()) continue;
        if (!is_empty_value(record.find("deleted")) || !is_empty_value(record.find("duplicate_of"))) continue;
        if (!store::classification_evidence(record)) continue;
        std::int64_t games = 0;
        try {
            // Wins and losses that do not form a sample raise an Error, which drops just this
            // record. A 0-0 record forms a sample but falls out at the games test below.
            games = MatchupSample::of(record["wins"], record["losses"]).matches();
        } catch (const Error&) {
            continue;
        }
        const std::optional<double> stamp = played_timestamp(record);
        // What add() passes over needs no key.
        if (!stamp || !(*stamp >= cutoff && *stamp <= now) || games <= 0) continue;
        const Value& opponent = record["opponent"];
        buckets.add(stamp, keys(opponent), opponent, games);
    }
    return buckets;
}

EncounterBuckets observer_encounter_buckets(const Value& artifact, const ObserverRankFilter& filter,
                                            const std::optional<std::string>& region, double now, double cutoff) {
    return ObserverEncounters(artifact, filter, region).buckets(now, cutoff);
}

// Reads the artifact once into keys_ and items_, leaving the current time out of it. On an early
// return readable_ is false, and buckets then yields an empty accumulator.
ObserverEncounters::ObserverEncounters(const Value& artifact, const ObserverRankFilter& filter,
                                       const std::optional<std::string>& region) {
    if (!artifact.is_map()) return;
    try {
        // Kept as a member because items_ stores pointers into its rows; it must not be replaced
        // once items have been added.
        classified_ = publications::classified_observer(artifact);
    } catch (const Error&) {
        return;
    }
    readable_ = true;
    const std::int64_t start = scope_bound(classified_, "start_at");
    end_ = scope_bound(classified_, "end_at");
    const Value& rows = classified_["rows"];
    const Value& series = classified_["series"];
    if (!rows.is_sequence() || !series.is_sequence()) {
        readable_ = false;
        return;
    }
    const std::optional<std::string> wanted = region ? std::optional(contract::normalize_region(*region)) : std::nullopt;
    const auto row_count = static_cast<std::int64_t>(rows.size());
    // Whether a row passes the rank and region filters, and its archetype
    // key, worked out on the first series item that names it.
    enum class Row : std::uint8_t { unseen, skipped, kept };
    std::vector<Row> judged(rows.size(), Row::unseen);
    std::vector<EncounterBuckets::KeyId> keys(rows.size());
    std::unordered_map<std::string, EncounterBuckets::KeyId> numbers;
    items_.reserve(series.size());
    for (const Value& item : series.items()) {
        if (!item.is_sequence() || item.size() < 3) continue;
        const std::optional<double> stamp = series_stamp(item.items()[0]);
        // The scope is half-open: an item stamped exactly at end_at is left out, one at start_at
        // is kept.
        if (!stamp || !(*stamp >= static_cast<double>(start) && *stamp < static_cast<double>(end_))) continue;
        const std::optional<std::int64_t> index = series_index(item.items()[1]);
        if (!index || *index < 0 || *index >= row_count) continue;
        const auto position = static_cast<std::size_t>(*index);
        const Value::Items& row = rows.items()[position].items();
        // Each row is judged at most once, however many series items name it, and a row that no
        // usable item names is never judged. The verdict and key number are then reused by
        // position.
        if (judged[position] == Row::unseen) {
            const Value& rank = row[OBSERVER_RANK];
            // A rank that is not text is matched as an empty string, so the filter decides what
            // happens to such rows.
            bool kept =
                rank_matches(rank.is_string() ? std::string_view(rank.as_string()) : std::string_view(), filter);
            if (kept && wanted) {
                const Value& row_region = row.size() > OBSERVER_REGION ? row[OBSERVER_REGION] : Value();
                kept = contract::normalize_region(row_region) == *wanted;
            }
            std::string key;
            if (kept) key = archetype_key(row[OBSERVER_NAME]);
            // An empty key adds nothing.
            kept = kept && !key.empty();
            judged[position] = kept ? Row::kept : Row::skipped;
            if (kept) {
                // Rows with the same archetype share a number: if rows 5 and 2 both give the first
                // key, both get 0. The key is copied into the map before being moved into keys_,
                // so the order of these two lines matters.
                const auto [found, added] = numbers.try_emplace(key, static_cast<EncounterBuckets::KeyId>(keys_.size()));
                if (added) keys_.push_back(std::move(key));
                keys[position] = found->second;
            }
        }
        if (judged[position] == Row::skipped) continue;
        const std::optional<std::int64_t> count = read_int(item.items()[2]);
        if (!count) continue;
        // A zero or negative count is still stored here; add drops it when the buckets are filled.
        items_.push_back(Item{*stamp, keys[position], *count, &row[OBSERVER_NAME]});
    }
}

EncounterBuckets ObserverEncounters::buckets(double now, double cutoff) const {
    EncounterBuckets buckets(now, cutoff);
    // The artifact counts as a whole or not at all: while its end_at lies after now, even its
    // older items are withheld.
    if (!readable_ || static_cast<double>(end_) > now) return buckets;
    // Must run before the adds. keys_ holds distinct, non-empty texts, so in a fresh accumulator
    // the text at position i gets number i, which is the number each item carries.
    for (const std::string& key : keys_) (void)buckets.key_id(key);
    for (const Item& item : items_) buckets.add(item.stamp, item.key, *item.name, item.count);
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
            // A "start_at" that is present but not a number gives no time; the effective fields
            // are consulted only when it is missing or null.
            if (start->is_number()) time = start->as_double();
        } else {
            const Value* effective = patch.find("effective_at");
            if (is_empty_value(effective)) effective = patch.find("effective_date");
            // Wrapped in a one-field map so that the text goes through the same time rules as a
            // record's "played_at".
            if (effective != nullptr) time = played_timestamp(Value::map({{"played_at", *effective}}));
        }
        if (!time || !(*time >= cutoff && *time <= now)) continue;
        // Boundaries use the same bucket grid as the cells, so they can be compared directly. Two
        // patches within one bucket become a single boundary and are charged once.
        boundaries.insert(contract::bucket_start(*time, BUCKET_SECONDS));
    }
    return boundaries;
}

// Works on the slots by key number and turns numbers into text only at the end. The phi and patch
// weight ranges are not checked here; encounter_memory checks them beforehand.
EncounterWeights weighted_encounters(const EncounterBuckets& buckets, double current_bucket, double phi,
                                     const std::set<double>& boundaries, double patch_weight) {
    struct Total {
        ExactSum sum;
        bool weighed = false;
    };
    const std::vector<double> later(boundaries.begin(), boundaries.end());
    std::vector<EncounterBuckets::KeyId> order;
    std::vector<Total> totals(buckets.keys_.size());
    std::vector<bool> seen(buckets.keys_.size(), false);
    for (const EncounterBuckets::Slot& cell : buckets.slots_) {
        // The order is noted before the weight is known, so a key whose first cell weighs nothing
        // still keeps that place if a later cell counts.
        if (!seen[cell.key]) {
            seen[cell.key] = true;
            order.push_back(cell.key);
        }
        const double age = (current_bucket - cell.bucket_start) / BUCKET_SECONDS;
        // upper_bound skips a boundary in the cell's own bucket, so only strictly later ones
        // count. With current 7200, a cell at 3600, boundaries 3600 and 5400, and phi and patch
        // weight both 0.5, the age is 2 and one boundary is crossed: 0.25 * 0.5 = 0.125, so 8
        // games add 1.
        const auto crossed = static_cast<double>(later.end() - std::upper_bound(later.begin(), later.end(), cell.bucket_start));
        // With a patch weight of 0, cells after the last boundary still count in full, because
        // pow(0, 0) is 1, while cells before a boundary weigh 0.
        const double weight = std::pow(phi, age) * std::pow(patch_weight, crossed);
        if (weight == 0) continue;
        Total& total = totals[cell.key];
        total.sum.add(static_cast<double>(cell.count) * weight);
        total.weighed = true;
    }
    EncounterWeights weights;
    weights.reserve(order.size());
    for (const EncounterBuckets::KeyId key : order) {
        const Total& total = totals[key];
        if (total.weighed) weights.emplace_back(buckets.keys_[key], total.sum.value());
    }
    return weights;
}

EncounterMemory encounter_memory(std::span<const Value> records, double phi, const Value& observer,
                                 const ObserverRankFilter& filter, const std::optional<std::string>& region,
                                 std::optional<double> now, std::span<const Value> patches, double patch_weight,
                                 const contract::TimeBucketClock& clock) {
    // Reading the Observer fails on nothing, so the checks keep their order.
    return encounter_memory(records, phi, observer, ObserverEncounters(observer, filter, region), now, patches,
                            patch_weight, clock);
}

EncounterMemory encounter_memory(std::span<const Value> records, double phi, const Value& observer,
                                 const ObserverEncounters& observed, std::optional<double> now,
                                 std::span<const Value> patches, double patch_weight,
                                 const contract::TimeBucketClock& clock) {
    // Both rate checks are written as negated ranges so that NaN fails them. When both rates are
    // bad, phi is the one reported.
    if (!(phi > 0 && phi <= 1)) throw ValueError(std::string(INVALID_PHI));
    // One context supplies now, cutoff and the current bucket to all the steps below, so both
    // sources and the boundaries share the same window.
    const contract::TimeContext context = clock.context(BUCKET_SECONDS, now, WINDOW_SECONDS);
    if (!(patch_weight >= 0 && patch_weight <= 1)) throw ValueError(std::string(INVALID_PATCH_WEIGHT));

    std::set<double> boundaries = patch_boundaries(patches, context.now, context.cutoff);
    const Value& milestones = observer["patch_milestones"];
    if (milestones.is_sequence()) {
        // A milestone that matches a boundary already present adds nothing, so a patch listed in
        // both places lowers the weight only once.
        boundaries.merge(patch_boundaries(milestones.items(), context.now, context.cutoff));
    }
    EncounterBuckets personal = personal_encounter_buckets(records, context.now, context.cutoff);
    const EncounterBuckets seen = observed.buckets(context.now, context.cutoff);
    // Merging into the personal accumulator keeps its spellings and puts its cells first in the
    // order. games() does not change, so personal_games below still excludes the Observer's games.
    personal.merge(seen);
    return EncounterMemory{
        .encounters = weighted_encounters(personal, context.bucket_start, phi, boundaries, patch_weight),
        .names = personal.names(),
        .personal_games = personal.games(),
        .observer_games = seen.games(),
    };
}

// Returns the original weights, not shares, and does not rescale them after a removal.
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
    // Measured against the total of all positive weights, including any that are dropped later. A
    // share within the tolerance of the minimum is not small.
    const auto small = [&](double weight) { return weight / total + OPPONENT_SHARE_TOLERANCE < min_share; };
    ExactSum tail_sum;
    for (const auto& [key, weight] : positive) {
        if (small(weight)) tail_sum.add(weight);
    }
    const double tail = tail_sum.value() / total;
    // The tail goes only as a whole. With a minimum of 0.03, weights 98, 1, 1 have a tail of 0.02
    // and lose both small keys, while 96, 2, 2 have a tail of 0.04 and keep everything. A field of
    // 100 equal opponents has a tail of 1 and is kept too.
    if (!(tail > 0 && tail + OPPONENT_SHARE_TOLERANCE < min_share)) return positive;
    std::erase_if(positive, [&](const auto& entry) { return small(entry.second); });
    return positive;
}

Value OpponentShare::to_dict() const { return Value::map({{"opponent", opponent}, {"weight", weight}}); }

std::vector<OpponentShare> opponent_distribution(const EncounterWeights& weights, const EncounterNames& names) {
    ExactSum total_sum;
    for (const auto& entry : weights) total_sum.add(entry.second);
    const double total = total_sum.value();
    // Guards the division below.
    if (total == 0) return {};
    // The views point into weights, which outlives them, so no key text is copied for sorting.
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
