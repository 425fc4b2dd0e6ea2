#pragma once

// MatchupSample: the wins and losses of one directed matchup. Every count is
// a whole number of at least 0 and their sum fits an int64, so matches()
// never wraps; (0, 0) is the sample of a pair without evidence.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/value.h"

namespace lorvane::engine {

// ValueError: a count that is negative, not an integer, or a pair whose sum
// does not fit.
inline constexpr std::string_view INVALID_MATCH_COUNTS = "Match counts must be nonnegative integers";
// ValueError: a row whose "games" or "matches" is not wins + losses.
inline constexpr std::string_view INCONSISTENT_MATCH_COUNT = "Inconsistent match count";

class MatchupSample {
public:
    constexpr MatchupSample() noexcept = default;
    // INVALID_MATCH_COUNTS for a negative count or a sum beyond int64.
    MatchupSample(std::int64_t wins, std::int64_t losses);

    // Only integer values (not a Boolean, a double such as 3.0, text or null).
    [[nodiscard]] static MatchupSample of(const Value& wins, const Value& losses);
    // The "wins" and "losses" of a match record or published row: a missing
    // one is a MissingKeyError naming the key (a TypeError when the row is no
    // map); a present "games" or "matches" must be the integer wins + losses,
    // else INCONSISTENT_MATCH_COUNT.
    [[nodiscard]] static MatchupSample from_row(const Value& row);
    // from_row over the row's members found already (null when absent).
    [[nodiscard]] static MatchupSample from_members(const Value* wins, const Value* losses, const Value* games,
                                                    const Value* matches);

    [[nodiscard]] constexpr std::int64_t wins() const noexcept { return wins_; }
    [[nodiscard]] constexpr std::int64_t losses() const noexcept { return losses_; }
    [[nodiscard]] constexpr std::int64_t matches() const noexcept { return wins_ + losses_; }
    // wins / matches, exactly 0.5 without matches.
    [[nodiscard]] double winrate() const noexcept;

    // The sample of both counts summed; nothing when a sum would not fit.
    [[nodiscard]] std::optional<MatchupSample> plus(const MatchupSample& other) const noexcept;

    friend constexpr bool operator==(const MatchupSample&, const MatchupSample&) noexcept = default;

private:
    std::int64_t wins_ = 0;
    std::int64_t losses_ = 0;
};

}  // namespace lorvane::engine
