#include "features/fealt/ranking_values.h"

#include <cmath>
#include <limits>

namespace lorvane::fealt {
namespace {

std::int64_t games_of(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double d = value.as_double();
        if (!std::isfinite(d)) return 0;
        if (d >= 9.2e18 || d <= -9.2e18) return 0;
        return static_cast<std::int64_t>(d);
    }
    return 0;
}

std::optional<double> rate_of(const Value& value) {
    if (value.is_number()) return value.as_double();
    return std::nullopt;
}

}  // namespace

std::pair<std::int64_t, std::optional<double>> ranking_values(const Value& record) {
    const std::int64_t games = games_of(record["games"]);
    if (games != 0) return {games, rate_of(record["winrate"])};
    return {games_of(record["published_games"]), rate_of(record["published_winrate"])};
}

std::pair<std::int64_t, std::optional<double>> ranking_values(const Value& games, const Value& winrate,
                                                              const Value& published_games,
                                                              const Value& published_winrate) {
    const std::int64_t recorded = games_of(games);
    if (recorded != 0) return {recorded, rate_of(winrate)};
    return {games_of(published_games), rate_of(published_winrate)};
}

}  // namespace lorvane::fealt
