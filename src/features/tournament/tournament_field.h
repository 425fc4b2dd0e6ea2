#pragma once

// The all-lineups tournament of a deck pool: every valid lineup plays every
// other, the payoff of a pair is the balanced score of its ban analysis, and
// a population share per lineup evolves with an additive update driven by
// each lineup's expected win rate against the current population. The payoff
// matrix is cached per account folder and format in a gzip JSON file
// ("bo3.matrix.json.gz", "bo5.matrix.json.gz") holding the build's signature
// and the payoffs, so the same tournament is read back instead of rebuilt.
// A damaged, foreign or oversized cache file is a silent miss; a write goes
// through a temporary file and one rename and never fails the build.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/tournament/conquest.h"

namespace lorvane::tournament {

// Most lineup pairs one matrix may compare (1,414 lineups; 1,415 need 1,000,405).
inline constexpr std::int64_t MAX_META_PAIRS = 1'000'000;
// First element of the signature payload; raising it retires every cache file.
inline constexpr std::int64_t CACHE_VERSION = 1;
// A cache file larger than this misses without being read: level-1 gzip of
// the largest matrix text the load accepts stays below it.
inline constexpr std::uintmax_t CACHE_FILE_BYTES_LIMIT = 52'000'000;
// Bytes of matrix text a cache load inflates at most: 50 per pair plus room.
inline constexpr std::int64_t CACHE_TEXT_BOUND = 50 * MAX_META_PAIRS + 1'000'001;
// Largest distance of payoffs[i][j] + payoffs[j][i] from 1 a cache file may hold.
inline constexpr double CACHE_SYMMETRY_TOLERANCE = 1e-10;
// Shares at or below this count as extinct.
inline constexpr double EXTINCT_SHARE = 1e-9;
inline constexpr double POPULATION_SUM_TOLERANCE = 1e-8;
inline constexpr double DEFAULT_LEARNING_RATE = 0.001;
inline constexpr std::int64_t MAX_EVOLUTION_STEPS = 1000;
// Build progress is reported after every this many pairs and at the end.
inline constexpr std::int64_t BUILD_PROGRESS_EVERY = 25;

inline constexpr std::string_view LEARNING_RATE_INVALID = "Learning rate must be finite and nonnegative.";
inline constexpr std::string_view STEPS_INVALID = "Choose between 1 and 1,000 steps.";
inline constexpr std::string_view POPULATION_INVALID = "Invalid tournament population.";
inline constexpr std::string_view POPULATION_SUM_INVALID = "Population must sum to one.";
inline constexpr std::string_view SIMULATION_CANCELLED = "Simulation cancelled.";

// "{count:,} lineups need {pairs:,} pair comparisons. Reduce the checked deck
// pool to at most {MAX_META_PAIRS:,} comparisons; no lineups were sampled or
// dropped."
[[nodiscard]] std::string pair_limit_message(std::int64_t count, std::int64_t pairs);

struct TournamentField {
    // Every valid lineup of the pool in enumeration order.
    std::vector<Lineup> lineups;
    // Row-major, size × size: payoffs[i * size + j] is lineup i's balanced
    // score against lineup j; the diagonal is 0.5.
    std::vector<double> payoffs;
    std::string format_key;
    // Non-mirror deck pairs of the pool, and those with supported evidence.
    std::int64_t supported_pairs = 0;
    std::int64_t deck_pairs = 0;
    // 64 lower-case hex digits.
    std::string signature;

    [[nodiscard]] std::size_t size() const noexcept { return lineups.size(); }
    [[nodiscard]] double payoff(std::size_t i, std::size_t j) const { return payoffs[i * size() + j]; }
};

struct MetaState {
    // One share per lineup, each at least 0, summing to 1.
    std::vector<double> population;
    // Each lineup's expected win rate against that population.
    std::vector<double> payoffs;
    std::int64_t step = 0;
};

struct DeckPresence {
    Deck deck;
    // The chance that a lineup drawn from the population holds the deck.
    double population = 0.0;
    std::int64_t lineups = 0;
};

// SHA-256 hex of the canonical JSON of the cache version, the format, the
// pool's decks in key order and the matchup of every pool deck pair: it does
// not depend on the pool's order nor on votes outside the pool.
[[nodiscard]] std::string matrix_signature(const std::vector<Deck>& pool, const MatchupMatrix& matrix,
                                           std::string_view format_key);

// The cache file of the format in the folder.
[[nodiscard]] std::filesystem::path matrix_cache_path(const std::filesystem::path& folder, std::string_view format_key);

// The payoffs (row-major, size × size) of the cache file when it holds this
// signature and a valid matrix of that size, else nothing; never fails.
[[nodiscard]] std::optional<std::vector<double>> load_matrix_cache(const std::filesystem::path& path,
                                                                   const std::string& signature, std::size_t size);

// Fails like lineup_count and candidate_lineups, with pair_limit_message
// before any enumeration, or with Cancelled.
[[nodiscard]] TournamentField build_tournament(const std::vector<Deck>& pool, const MatchupMatrix& matrix,
                                               std::string_view format_key, const CancelCheck& cancelled = {},
                                               const ProgressCallback& progress = {},
                                               const std::optional<std::filesystem::path>& cache_folder = {});

[[nodiscard]] MetaState seed_meta(const TournamentField& field);
// u_i = Σ_j payoffs[i][j] × population[j], each sum exactly rounded.
[[nodiscard]] std::vector<double> field_payoffs(const TournamentField& field, const std::vector<double>& population);
// `steps` must be a whole number from 1 to 1000.
[[nodiscard]] MetaState evolve_meta(const TournamentField& field, const MetaState& state,
                                    double learning_rate = DEFAULT_LEARNING_RATE, bool revive = false,
                                    double steps = 1, const CancelCheck& cancelled = {});
// Deck rows by summed share descending, then deck key.
[[nodiscard]] std::vector<DeckPresence> deck_presence(const TournamentField& field, const MetaState& state);

// Value forms for the tools: lineups as lists of deck keys, payoffs as rows.
[[nodiscard]] Value field_to_value(const TournamentField& field);
[[nodiscard]] Value meta_to_value(const MetaState& state);
[[nodiscard]] Value presence_to_value(const std::vector<DeckPresence>& rows);

}  // namespace lorvane::tournament
