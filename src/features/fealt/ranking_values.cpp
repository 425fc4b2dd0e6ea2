/*
 * Picks one games count and one win rate out of a record that may hold both recorded and published
 * figures. Both public readings go through ranking_pick, which takes a games reader and a rate
 * reader as arguments: ranking_values passes strict readers that accept numbers alone,
 * ranking_numbers passes readers that also parse text through fealt_real. The four-member
 * overloads wrap their arguments in RankingMembers so that the same template serves them.
 */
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
std::int64_t truncated_games(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return 0;
    // Casting a double outside the int64 range is undefined behaviour, so the cut lies a little
    // inside the limit of about 9.223e18; 9.21e18 already gives 0.
    if (*value >= 9.2e18 || *value <= -9.2e18) return 0;
    return static_cast<std::int64_t>(*value);
}

std::int64_t games_of(const Value& value) {
    // Integers skip the detour through double, which would round counts above 2^53.
    if (value.is_int()) return value.as_int();
    return truncated_games(value.is_double() ? std::optional<double>(value.as_double()) : std::nullopt);
}

std::optional<double> rate_of(const Value& value) {
    if (value.is_number()) return value.as_double();
    return std::nullopt;
}

std::int64_t converted_games(const Value& value) {
    if (value.is_int()) return value.as_int();
    return truncated_games(fealt_real(value));
}

// The four members given one by one, read as a record's.
struct RankingMembers {
    // References to the caller's values: the struct is meant to live no longer than the call that
    // builds it.
    const Value& games;
    const Value& winrate;
    const Value& published_games;
    const Value& published_winrate;

    const Value& operator[](std::string_view key) const {
        if (key == "games") return games;
        if (key == "winrate") return winrate;
        // Any other key also ends here, so a new key in ranking_pick needs its own branch.
        return key == "published_games" ? published_games : published_winrate;
    }
};

// The recorded games and win rate when the games read as other than 0, else
// the published ones; the published members are read only then.
template <class Record, class Games, class Rate>
std::pair<std::int64_t, std::optional<double>> ranking_pick(const Record& record, Games&& games, Rate&& rate) {
    const std::int64_t recorded = games(record["games"]);
    // The pair is not mixed: recorded games with an unreadable win rate give no rate, even if a
    // published one exists. Games of 0.6 truncate to 0 and so select the published pair.
    if (recorded != 0) return {recorded, rate(record["winrate"])};
    return {games(record["published_games"]), rate(record["published_winrate"])};
}

}  // namespace

std::optional<double> fealt_real(const Value& value) {
    if (value.is_number()) return value.as_double();
    if (!value.is_string()) return std::nullopt;
    const std::string_view text = trim(value.as_string());
    double out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be consumed: " 52.5 " gives 52.5, while "52.5%" stops early and gives
    // none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

std::pair<std::int64_t, std::optional<double>> ranking_values(const Value& record) {
    return ranking_pick(record, games_of, rate_of);
}

std::pair<std::int64_t, std::optional<double>> ranking_values(const Value& games, const Value& winrate,
                                                              const Value& published_games,
                                                              const Value& published_winrate) {
    return ranking_pick(RankingMembers{games, winrate, published_games, published_winrate}, games_of, rate_of);
}

std::pair<std::int64_t, std::optional<double>> ranking_numbers(const Value& record) {
    return ranking_pick(record, converted_games, fealt_real);
}

std::pair<std::int64_t, std::optional<double>> ranking_numbers(const Value& games, const Value& winrate,
                                                               const Value& published_games,
                                                               const Value& published_winrate) {
    return ranking_pick(RankingMembers{games, winrate, published_games, published_winrate}, converted_games,
                        fealt_real);
}

}  // namespace lorvane::fealt
