/*
 * Picks the best rank observation of the running season out of a profile and writes it as six
 * projection fields. projected_fields does the work: it finds the season start, lets candidate
 * sift the observations, orders those that are kept and passes the winner to best_fields, or
 * builds the season reset when none is left. The public functions wrap that result: one gives it
 * alone, one merges it into a copy of the profile, and one only compares it with what the profile
 * holds. Candidates point into the profile, so it must stay alive and unchanged while they are in
 * use.
 */
#include "contract/rank_season.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "contract/regions.h"
#include "contract/timestamps.h"

namespace lorvane::contract {

namespace {

// The sort value of an observation without a rank.
constexpr std::int64_t UNRANKED = 10000001;

// The observation pointer refers into the caller's profile and league into the static LEAGUES
// table, so neither is owned here.
struct Candidate {
    std::string region;
    const Value* observation = nullptr;
    int league_order = 0;
    std::string_view league;
    std::int64_t rank = UNRANKED;
    double at = 0;
};

// Text of a value, or nothing when it has no text form.
std::optional<std::string> text_of(const Value& value) {
    if (value.is_string()) return value.as_string();
    try {
        // text_form can throw for a value without a text form. Turning that into nothing lets one
        // bad observation be passed over instead of failing the whole projection.
        return text_form(value);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// A value converted to a number: numbers as they are, booleans as 0 or 1,
// text holding a decimal or exponent number; absent counts as 0.
std::optional<double> number_of(const Value& value) {
    // An absent time becomes 0, which candidate then refuses because a time must be above 0.
    if (value.is_null()) return 0.0;
    if (value.is_bool()) return value.as_bool() ? 1.0 : 0.0;
    if (value.is_number()) return value.as_double();
    if (!value.is_string()) return std::nullopt;
    std::string_view text = trim(value.as_string());
    // std::from_chars does not accept a leading plus sign, so it is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be consumed: "12.5" reads as 12.5, while "12x" stops early and gives
    // nothing.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return number;
}

// The comparison is exact, so the caller must pass upper case.
std::optional<int> league_order(std::string_view upper) {
    for (const auto& [name, order] : LEAGUES) {
        if (name == upper) return order;
    }
    return std::nullopt;
}

// The view returned points into the static table and stays valid for the life of the program.
std::string_view league_name(int order) {
    for (const auto& [name, value] : LEAGUES) {
        if (value == order) return name;
    }
    return {};
}

// The rank that orders observations of one league: the Legend position when
// it reads as a whole number, else the level when that does, else none.
// Values that do not read count as empty, so text and numbers from different
// sources still order.
std::int64_t rank_of(const Value& observation) {
    // The Legend position is tried first, and an unreadable one falls through: "abc" with level 3
    // gives 3.
    for (const char* field : {"legend_rank", "rank_level"}) {
        const Value& value = observation[field];
        if (is_empty_value(value)) continue;
        if (const auto number = read_int(value)) return *number;
    }
    return UNRANKED;
}

// The profile's region, "UNKNOWN" when empty.
std::string profile_region(const Value& profile) {
    const Value& region = profile["rank_region"];
    if (is_empty_value(region)) return std::string(UNKNOWN_REGION);
    return text_of(region).value_or(std::string(UNKNOWN_REGION));
}

std::optional<Candidate> candidate(std::string region, const Value& observation, double start, double now) {
    const auto at = number_of(observation["rank_at"]);
    // Both ends count: an observation made exactly at the season start or exactly now is kept. The
    // finite check is needed because text such as "inf" parses as a number.
    if (!at || !std::isfinite(*at) || *at <= 0 || *at < start || *at > now) return std::nullopt;
    const auto league = text_of(observation["rank_league"]);
    if (!league) return std::nullopt;
    const auto order = league_order(ascii_upper(*league));
    if (!order) return std::nullopt;
    // The league is stored under its table name, so "legend" in the observation becomes "LEGEND"
    // and best_fields can compare it directly.
    return Candidate{std::move(region), &observation, *order, league_name(*order), rank_of(observation), *at};
}

// The six projection fields in their order.
using ProjectedFields = std::array<std::pair<std::string_view, Value>, 6>;

// The fields of the best observation.
ProjectedFields best_fields(const Value& profile, const Candidate& best) {
    const bool legend = best.league == "LEGEND";
    const Value& source = profile["rank_display_source"];
    // A reset marker left from an earlier projection would be untrue once an observation is shown,
    // so it becomes "observed"; another source is kept as it is.
    const bool reset_source = source.is_null() || (source.is_string() && source.as_string() == SEASON_RESET_SOURCE);
    // Texts the profile holds already are shared rather than made again.
    const Value& league = (*best.observation)["rank_league"];
    const Value& region = profile["rank_region"];
    // Only one of level and Legend position is passed on, the other being null, so a Legend player
    // shows no level and the others show no Legend position.
    return ProjectedFields{{
        {"rank_league", league.is_string() && league.as_string() == best.league ? league : Value(best.league)},
        {"rank_level", legend ? Value() : (*best.observation)["rank_level"]},
        {"legend_rank", legend ? (*best.observation)["legend_rank"] : Value()},
        {"rank_at", (*best.observation)["rank_at"]},
        {"rank_region", region.is_string() && region.as_string() == best.region ? region : Value(best.region)},
        {"rank_display_source", reset_source ? Value(OBSERVED_SOURCE) : source},
    }};
}

ProjectedFields projected_fields(const Value& profile, double now) {
    std::optional<std::int64_t> start;
    try {
        // When this throws, start stays empty, no observation is looked at, and the reset below
        // gets a null "rank_at".
        start = season_start(now);
    } catch (const Error&) {
        // A now outside the calendar keeps no observation.
    }

    std::vector<Candidate> candidates;
    if (start) {
        const Value& region_ranks = profile["region_ranks"];
        // An empty "region_ranks" map counts like an absent one: the profile's own fields are then
        // read as its single observation.
        if (region_ranks.is_map() && !region_ranks.as_map().empty()) {
            for (const auto& [region, observation] : region_ranks.as_map()) {
                if (auto kept = candidate(region, observation, static_cast<double>(*start), now)) {
                    candidates.push_back(std::move(*kept));
                }
            }
        } else if (auto kept = candidate(profile_region(profile), profile, static_cast<double>(*start), now)) {
            // One observation alone is the best (none is dropped for it).
            return best_fields(profile, *kept);
        }
    }
    const bool any_known = std::any_of(candidates.begin(), candidates.end(),
                                       [](const Candidate& c) { return c.region != UNKNOWN_REGION; });
    // An observation of unknown region counts only when nothing better placed exists: UNKNOWN at
    // Legend 5 beside EU at Gold 3 gives EU at Gold 3, although Legend is the higher league.
    if (any_known) std::erase_if(candidates, [](const Candidate& c) { return c.region == UNKNOWN_REGION; });

    if (candidates.empty()) {
        return ProjectedFields{{
            {"rank_league", Value("BRONZE")},
            {"rank_level", Value(10)},
            {"legend_rank", Value()},
            {"rank_at", start ? Value(*start) : Value()},
            {"rank_region", Value(profile_region(profile))},
            {"rank_display_source", Value(SEASON_RESET_SOURCE)},
        }};
    }

    // The smallest candidate wins: better league, then lower rank, then later time, then region
    // name. With Legend 120 seen at 100 in EU and at 200 in US, the US one wins. The last step
    // makes a full tie independent of the order in the map.
    const Candidate& best = *std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.league_order != b.league_order) return a.league_order < b.league_order;
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.at != b.at) return a.at > b.at;
        return a.region < b.region;
    });
    return best_fields(profile, best);
}

Value projection(const Value& profile, double now) {
    ProjectedFields fields = projected_fields(profile, now);
    std::vector<Value::Entry> entries;
    entries.reserve(fields.size());
    for (auto& [key, value] : fields) entries.emplace_back(std::string(key), std::move(value));
    return Value::map(std::move(entries));
}

// The same in every observable way: kind and content (a real by its bits);
// containers and objects the very same.
bool identical_field(const Value& a, const Value& b) noexcept {
    // An integer 10 and a real 10.0 count as different here, so a profile holding the wrong kind
    // is reported as not current.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::null: return true;
        case Value::Kind::boolean: return a.as_bool() == b.as_bool();
        case Value::Kind::integer: return a.as_int() == b.as_int();
        case Value::Kind::real:
            // Comparing bits tells 0.0 from -0.0 and lets a NaN equal itself, which == would not
            // do.
            return std::bit_cast<std::uint64_t>(a.as_double()) == std::bit_cast<std::uint64_t>(b.as_double());
        case Value::Kind::string: return a.as_string() == b.as_string();
        default: return a.same(b);
    }
}

}  // namespace

std::int64_t season_start(double time) {
    using namespace std::chrono;
    // The test is written as a negated range so that a NaN, for which both comparisons are false,
    // is refused too.
    if (!(time >= static_cast<double>(MIN_ISO_SECONDS) && time < static_cast<double>(MAX_ISO_SECONDS))) {
        throw ValueError(std::string(INVALID_TIMESTAMP));
    }
    // Times before the epoch must round down: -0.5 becomes -1, the last second of December, where
    // truncation would give 0 and so January.
    const sys_seconds instant{seconds{static_cast<std::int64_t>(std::floor(time))}};
    const year_month_day date{floor<days>(instant)};
    // For example 3000000 lies in the second month after the epoch, so the result is 31 days,
    // 2678400.
    const sys_days first{date.year() / date.month() / 1};
    return duration_cast<seconds>(first.time_since_epoch()).count();
}

Value current_rank(const Value& profile, std::optional<double> now, const TimeBucketClock& clock) {
    return projection(profile, now ? *now : clock.wall_time());
}

bool holds_current_rank(const Value& profile, double now) {
    if (!profile.is_map()) return false;
    const ProjectedFields fields = projected_fields(profile, now);
    return std::all_of(fields.begin(), fields.end(), [&](const auto& field) {
        // A missing field is not the same as a null one: the profile must hold even "legend_rank"
        // as an explicit null to count as current.
        const Value* held = profile.find(field.first);
        return held != nullptr && identical_field(*held, field.second);
    });
}

Value with_current_rank(const Value& profile, std::optional<double> now, const TimeBucketClock& clock) {
    const Value rank = current_rank(profile, now, clock);
    if (!profile.is_map()) return rank;
    // The work is done on a thawed copy, so the caller's profile keeps its own fields.
    MutableValue copy = thaw(profile);
    for (const auto& [field, value] : rank.as_map()) copy[field] = value;
    return freeze(std::move(copy));
}

}  // namespace lorvane::contract
