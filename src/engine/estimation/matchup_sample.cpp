/*
 * Builds win and loss counts that are checked once and then stay valid, and adds them without
 * breaking that rule. The factories end in the checking constructor, which throws on bad counts,
 * while plus reports a sum that does not fit as an empty result, so a running total can go on
 * without it.
 */
#include "engine/estimation/matchup_sample.h"

#include <string>

#include "base/error.h"

namespace lorvane::engine {
namespace {

// The signs are tested first, so the addition can only overflow upwards. The largest int64 with 0
// fits, with 1 it does not.
bool fits(std::int64_t wins, std::int64_t losses) noexcept {
    std::int64_t sum = 0;
    return wins >= 0 && losses >= 0 && !__builtin_add_overflow(wins, losses, &sum);
}

}  // namespace

MatchupSample::MatchupSample(std::int64_t wins, std::int64_t losses) : wins_(wins), losses_(losses) {
    if (!fits(wins, losses)) throw ValueError(std::string(INVALID_MATCH_COUNTS));
}

MatchupSample MatchupSample::of(const Value& wins, const Value& losses) {
    if (!wins.is_int() || !losses.is_int()) throw ValueError(std::string(INVALID_MATCH_COUNTS));
    return MatchupSample(wins.as_int(), losses.as_int());
}

namespace {

// A present "games" or "matches" must be the integer wins + losses.
void sample_check_total(const MatchupSample& sample, const Value* given) {
    // Absent is fine, but a present null is not an integer and throws. For 3 wins and 2 losses
    // only the integer 5 passes.
    if (given != nullptr && !(given->is_int() && given->as_int() == sample.matches())) {
        throw ValueError(std::string(INCONSISTENT_MATCH_COUNT));
    }
}

}  // namespace

MatchupSample MatchupSample::from_row(const Value& row) {
    const Value::Map& fields = row.as_map();
    const MatchupSample sample = of(fields.at("wins"), fields.at("losses"));
    for (const std::string_view total : {"games", "matches"}) sample_check_total(sample, fields.find(total));
    return sample;
}

MatchupSample MatchupSample::from_members(const Value* wins, const Value* losses, const Value* games,
                                          const Value* matches) {
    if (wins == nullptr) throw MissingKeyError("wins");
    if (losses == nullptr) throw MissingKeyError("losses");
    const MatchupSample sample = of(*wins, *losses);
    sample_check_total(sample, games);
    sample_check_total(sample, matches);
    return sample;
}

double MatchupSample::winrate() const noexcept {
    const std::int64_t total = matches();
    if (total == 0) return 0.5;
    return static_cast<double>(wins_) / static_cast<double>(total);
}

std::optional<MatchupSample> MatchupSample::plus(const MatchupSample& other) const noexcept {
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    // Each sum can fit while their total does not: 2^62 wins plus 2^62 losses make 2^63, which
    // fits refuses.
    if (__builtin_add_overflow(wins_, other.wins_, &wins) || __builtin_add_overflow(losses_, other.losses_, &losses) ||
        !fits(wins, losses)) {
        return std::nullopt;
    }
    // Set directly because the counts are already checked.
    MatchupSample sum;
    sum.wins_ = wins;
    sum.losses_ = losses;
    return sum;
}

}  // namespace lorvane::engine
