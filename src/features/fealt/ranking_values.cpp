#include "features/fealt/ranking_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "base/text.h"

namespace lorvane::fealt {
namespace {

// Games truncated toward zero; 0 for anything that is no finite number in
// the range of int64.
std::int64_t games_of(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return 0;
    if (*value >= 9.2e18 || *value <= -9.2e18) return 0;
    return static_cast<std::int64_t>(*value);
}

std::int64_t games_of(const Value& value) {
    if (value.is_int()) return value.as_int();
    return games_of(value.is_double() ? std::optional<double>(value.as_double()) : std::nullopt);
}

std::optional<double> rate_of(const Value& value) {
    if (value.is_number()) return value.as_double();
    return std::nullopt;
}

std::int64_t converted_games(const Value& value) {
    if (value.is_int()) return value.as_int();
    return games_of(fealt_real(value));
}

}  // namespace

std::optional<double> fealt_real(const Value& value) {
    if (value.is_number()) return value.as_double();
    if (!value.is_string()) return std::nullopt;
    const std::string_view text = trim(value.as_string());
    double out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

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

std::pair<std::int64_t, std::optional<double>> ranking_numbers(const Value& record) {
    return ranking_numbers(record["games"], record["winrate"], record["published_games"], record["published_winrate"]);
}

std::pair<std::int64_t, std::optional<double>> ranking_numbers(const Value& games, const Value& winrate,
                                                               const Value& published_games,
                                                               const Value& published_winrate) {
    const std::int64_t recorded = converted_games(games);
    if (recorded != 0) return {recorded, fealt_real(winrate)};
    return {converted_games(published_games), fealt_real(published_winrate)};
}

}  // namespace lorvane::fealt
