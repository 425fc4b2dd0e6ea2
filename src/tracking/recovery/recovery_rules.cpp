/*
 * Reads loosely typed registry and record values and turns them into the identities, times and
 * duplicate groups that recovery compares. A missing key, or a container that is not a map, reads
 * as null, so the readers need no checks of their own. Times become epoch seconds held in doubles,
 * which the cutoff and the duplicate matcher compare directly. The matcher indexes the stored
 * records once, when it is built, and then answers for a candidate row by id first and by time
 * second.
 */
#include "tracking/recovery/recovery_rules.h"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/iso_time.h"
#include "base/text.h"
#include "capture/encoding/capture_failure.h"
#include "contract/timestamps.h"

namespace lorvane::tracking {

namespace {

std::optional<std::string> text_value(const Value& value) {
    if (value.is_string()) return value.as_string();
    return std::nullopt;
}

std::optional<std::int64_t> int_value(const Value& value) {
    if (value.is_int()) return value.as_int();
    return std::nullopt;
}

// The result refers either into the map or to one shared null, so it stays valid only as long as
// the map the caller passed.
const Value& recovery_field(const Value& map, std::string_view key) {
    static const Value none;
    if (!map.is_map()) return none;
    const Value* found = map.find(key);
    return found ? *found : none;
}

// Null and absent both give empty text, which callers test as "no value". Values that are not text
// go through text_form, so ids and group keys of another kind can still be compared.
std::string recovery_text_of(const Value& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.as_string();
    return text_form(value);
}

}  // namespace

RegistryScope registry_scope(const Value& registry) {
    const Value& universe = recovery_field(registry, "universe");
    const Value& active = recovery_field(registry, "active_universe");
    RegistryScope scope;
    scope.universe_uid = text_value(recovery_field(registry, "universe_uid"));
    // The fallback works per field and also applies when the outer value has the wrong type. The
    // uid falls back to active_universe, while the id, hash and mask bits fall back to universe.
    if (!scope.universe_uid) scope.universe_uid = text_value(recovery_field(active, "universe_uid"));
    scope.universe_id = int_value(recovery_field(registry, "universe_id"));
    if (!scope.universe_id) scope.universe_id = int_value(recovery_field(universe, "version"));
    scope.mapping_sha256 = text_value(recovery_field(registry, "mapping_sha256"));
    if (!scope.mapping_sha256) scope.mapping_sha256 = text_value(recovery_field(universe, "mapping_sha256"));
    scope.mask_bits = int_value(recovery_field(registry, "mask_bits"));
    if (!scope.mask_bits) scope.mask_bits = int_value(recovery_field(universe, "mask_bits"));
    scope.publication_id = text_value(recovery_field(registry, "publication_id"));
    return scope;
}

bool registry_has_universe(const Value& registry) {
    if (!registry.is_map() || registry["validated"] != Value(true)) return false;
    const Value* universe = registry.find("universe");
    return universe != nullptr && !universe->is_null();
}

Value copy_protected_fields(const Value& candidate, const Value& stored) {
    MutableValue row = thaw(candidate);
    for (const std::string_view name : PROTECTED_FIELDS) {
        // Only the presence of the key counts: a field stored as null replaces the candidate's
        // value, while a field the stored row lacks leaves the candidate's own value in place.
        if (const Value* kept = stored.is_map() ? stored.find(name) : nullptr) row[name] = MutableValue(*kept);
    }
    return freeze(std::move(row));
}

std::optional<double> recovery_timestamp(const Value& value) noexcept {
    // The function is noexcept, so an exception from the parser has to end here as "no time";
    // leaving the function would terminate the process.
    try {
        if (!value.is_string()) return std::nullopt;
        std::string text = value.as_string();
        // A text such as 2024-05-01T10:00:00Z reaches the parser as 2024-05-01T10:00:00+00:00.
        if (!text.empty() && text.back() == 'Z') text = text.substr(0, text.size() - 1) + "+00:00";
        const IsoTime time = parse_iso_time(text);
        if (!time.aware()) return std::nullopt;
        const auto micros = time.instant().time_since_epoch().count();
        return static_cast<double>(micros) / 1e6;
    } catch (...) {
        return std::nullopt;
    }
}

double local_day_start(double now, const date::time_zone* zone) {
    if (zone == nullptr) zone = contract::local_time_zone();
    // Rounding down rather than toward zero keeps times before the epoch in the right microsecond:
    // -1.5 microseconds becomes -2, not -1.
    const UtcTime instant{IsoMicroseconds(static_cast<std::int64_t>(std::floor(now * 1e6)))};
    // The date library's local clock and the standard one count alike.
    const auto local_of = [zone](UtcTime at) { return LocalTime(zone->to_local(at).time_since_epoch()); };
    const auto local = zone->to_local(instant);
    const LocalTime midnight{
        std::chrono::duration_cast<IsoMicroseconds>(date::floor<date::days>(local).time_since_epoch())};
    UtcTime start = contract::instant_in_zone(midnight, zone);
    // A day that begins inside a gap of the clocks begins at its first
    // instant: the transition, never an instant of the day before.
    if (local_of(start) < midnight) {
        // This start still lies in the offset period before the jump, so the end of that period is
        // the transition. Where clocks jump from 00:00 to 01:00, the day starts at the instant
        // that reads 01:00.
        const auto later = zone->get_info(start);
        start = UtcTime(std::chrono::duration_cast<IsoMicroseconds>(later.end.time_since_epoch()));
    }
    return static_cast<double>(start.time_since_epoch().count()) / 1e6;
}

double recovery_cutoff(const std::vector<Value>& records, const Value& recovery_after, double minimum) {
    double cutoff = minimum;
    // Readable times can only raise the cutoff. With a minimum of 100, a stored value of 90 and an
    // imported game at 120, the result is 120.
    if (const auto after = recovery_timestamp(recovery_after)) cutoff = std::max(cutoff, *after);
    for (const Value& record : records) {
        if (recovery_text_of(recovery_field(record, "import_provider")).empty()) continue;
        if (const auto played = recovery_timestamp(recovery_field(record, "played_at_utc"))) cutoff = std::max(cutoff, *played);
    }
    return cutoff;
}

RecoveryDuplicateMatcher::RecoveryDuplicateMatcher(const std::vector<Value>& records) {
    for (const Value& record : records) {
        // Ids of capture-error rows stay out of the index, so a recovered row with the same id is
        // not taken for a duplicate of the error it replaces.
        if (recovery_field(record, "source") != Value(capture::SOURCE_CAPTURE_ERROR)) {
            identities_.insert(recovery_text_of(recovery_field(record, "id")));
        }
        if (recovery_text_of(recovery_field(record, "import_provider")).empty()) continue;
        const auto played = recovery_timestamp(recovery_field(record, "played_at_utc"));
        if (!played) continue;
        groups_[{recovery_text_of(recovery_field(record, "own_class")), recovery_text_of(recovery_field(record, "result"))}].push_back(*played);
    }
    // The binary search in matches needs sorted times.
    for (auto& [key, times] : groups_) std::sort(times.begin(), times.end());
}

bool RecoveryDuplicateMatcher::matches(const Value& row) const {
    if (identities_.contains(recovery_text_of(recovery_field(row, "id")))) return true;
    const auto played = recovery_timestamp(recovery_field(row, "played_at_utc"));
    if (!played) return false;
    const auto group = groups_.find({recovery_text_of(recovery_field(row, "own_class")), recovery_text_of(recovery_field(row, "result"))});
    if (group == groups_.end()) return false;
    const std::vector<double>& times = group->second;
    // For a game at 100 this finds the first stored time from 98 on, and the next line accepts it
    // up to 102, both ends included. If that first time is already too late, so are the ones after
    // it.
    const auto at = std::lower_bound(times.begin(), times.end(), *played - 2.0);
    return at != times.end() && *at <= *played + 2.0;
}

}  // namespace lorvane::tracking
