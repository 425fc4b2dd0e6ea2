#pragma once

// The Conquest lineup engine: which lineups a deck pool allows in
// best-of-three and best-of-five, the chance that one lineup wins a series
// against another from the Advisor's archetype matchup votes, the ban
// analysis of one lineup pair, and the ranking of every valid lineup of a
// pool against an opponent lineup or a weighted field.
//
// Conquest as modelled here: each player brings decks of pairwise different
// classes (3 in "bo3", 4 in "bo5") and bans one deck of the other's lineup;
// before each game both players pick one of their remaining decks uniformly
// at random; a winning deck retires; the first player to win with every
// remaining deck wins the series.
//
// Numbers are compared exactly (the ban choices tie floors), so the series
// sum keeps one evaluation order and these units build without fused
// multiply-adds.
//
// One engine serves one thread; only the cancellation check is shared with
// the thread that sets its flag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "engine/voting/matchup_estimate_index.h"

namespace lorvane::tournament {

// Format key → decks per lineup; each player bans one deck.
inline constexpr std::array<std::pair<std::string_view, int>, 2> FORMATS{{{"bo3", 3}, {"bo5", 4}}};
// Most lineups one enumeration may produce.
inline constexpr std::int64_t MAX_CANDIDATES = 5000;
// Most lineup-against-field-lineup analyses of one generation.
inline constexpr std::int64_t MAX_FIELD_ANALYSES = 4 * MAX_CANDIDATES;

inline constexpr std::string_view CHOOSE_FORMAT = "Choose BO3 or BO5.";
inline constexpr std::string_view LINEUP_NEEDS_DIFFERENT_CLASSES = "Each lineup needs different classes.";
inline constexpr std::string_view POOL_HAS_DUPLICATES = "The deck pool contains duplicates.";
inline constexpr std::string_view LOCKED_DECKS_MUST_FIT =
    "Locked decks must have different classes and fit the format.";
inline constexpr std::string_view LOCKED_DECK_NOT_IN_POOL = "Every locked deck must be included in the pool.";
inline constexpr std::string_view FIELD_IS_EMPTY = "Add an opponent lineup or a tournament field first.";
inline constexpr std::string_view FIELD_WEIGHTS_POSITIVE = "Field weights must be positive numbers.";
inline constexpr std::string_view FIELD_TOO_LARGE =
    "This field is too large for the selected pool. Reduce the pool or field.";
inline constexpr std::string_view CALCULATION_CANCELLED = "Calculation cancelled.";

// "Choose exactly {size} decks for each lineup."
[[nodiscard]] std::string choose_exactly_message(int size);
// "This pool exceeds {MAX_CANDIDATES:,} lineups. Select fewer decks or lock a class."
[[nodiscard]] std::string pool_exceeds_message();
// "Include at least {size} different classes in your pool."
[[nodiscard]] std::string include_classes_message(int size);

// The error of every cancelled tournament calculation.
class Cancelled : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "Cancelled"; }
};

// The lineup size of a format key, nothing for another key.
[[nodiscard]] std::optional<int> format_size(std::string_view format_key) noexcept;
// The lineup size, or a ValueError CHOOSE_FORMAT.
[[nodiscard]] int lineup_size(std::string_view format_key);

// One tournament deck of the classifier catalog.
struct Deck {
    std::string key;
    std::string name;
    // Upper case without blanks.
    std::string cls;
    // The name matchups are looked up by.
    std::string archetype;
    std::string code;

    friend bool operator==(const Deck&, const Deck&) = default;
};

struct DeckHash {
    [[nodiscard]] std::size_t operator()(const Deck& deck) const noexcept;
};

// Decks in the order given; the order decides the last tie-break of a
// generation and the order a lineup is shown in.
using Lineup = std::vector<Deck>;

struct FieldRow {
    Lineup lineup;
    double weight = 0.0;
};

// Answers true once the calculation should stop; read from the engine's
// thread, typically an std::atomic<bool> that the GUI thread sets.
using CancelCheck = std::function<bool()>;
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;

// The catalog entries that may enter a tournament, in input order, as copies
// with the class key normalised. An entry is skipped without a key, with a
// key already kept, without class, cards or deck code, or with a card of the
// Standard ban list; a skipped entry reserves no key.
[[nodiscard]] Value playable_entries(const Value& entries);
// One deck per entry that playable_entries keeps, same order.
[[nodiscard]] std::vector<Deck> decks_from_entries(const Value& entries);
// One deck per entry of a list playable_entries already answered.
[[nodiscard]] std::vector<Deck> decks_from_playable(const Value& playable);
// A ValueError with the first broken rule.
void validate_lineup(const Lineup& lineup, std::string_view format_key);
// The number of valid lineups of the pool, counted without enumerating them
// (saturating at the int64 maximum; duplicates are not detected here).
[[nodiscard]] std::int64_t lineup_count(const std::vector<Deck>& pool, std::string_view format_key);
// Every valid lineup that holds all locked decks: the locked decks in the
// order given, then the others in key order; lineups in the lexicographic
// order of the other decks' positions in the pool sorted by key.
[[nodiscard]] std::vector<Lineup> candidate_lineups(const std::vector<Deck>& pool, std::string_view format_key,
                                                    const std::vector<Deck>& locked = {},
                                                    const CancelCheck& cancelled = {});

// A vote as given: the opinion (absent counts as 0.5) and the population
// (absent counts as 0), of any kind; look-ups judge them.
struct RawVote {
    Value opinion = 0.5;
    Value population = 0;
};

// The engine's private copy of the votes, keyed by the ordered pair of
// archetype keys (row wins against column with the opinion).
class MatchupMatrix {
public:
    MatchupMatrix() = default;
    // Keys are normalised with engine::archetype_key; a later vote of one
    // pair replaces an earlier one.
    explicit MatchupMatrix(std::map<engine::KeyPair, RawVote> votes);

    // A list of [row, column, {"opinion", "population"}] rows or a map of
    // "row|column" to votes; anything unreadable is left out.
    [[nodiscard]] static MatchupMatrix from_value(const Value& matrix);
    // The observed votes of the Advisor's sparse index (its `matrix` only:
    // the neutral fallback would count missing pairs as supported).
    [[nodiscard]] static MatchupMatrix from_index(const engine::SparseMatchupEstimateIndex& index);

    [[nodiscard]] const std::map<engine::KeyPair, RawVote>& votes() const noexcept { return votes_; }
    [[nodiscard]] bool empty() const noexcept { return votes_.empty(); }

private:
    std::map<engine::KeyPair, RawVote> votes_;
};

struct Matchup {
    double probability = 0.5;
    bool supported = false;
    friend bool operator==(const Matchup&, const Matchup&) = default;
};

// The ban analysis of lineup A against lineup B.
struct Analysis {
    // Row i: the deck of A the opponent bans; column j: the deck of B that A
    // bans; A's series chance with those two removed.
    std::vector<std::vector<double>> matrix;
    std::size_t safe_ban = 0;
    std::size_t pressure_ban = 0;
    double floor = 0.5;
    double ceiling = 0.5;
    double score = 0.5;
    double coverage = 0.0;
    std::int64_t known = 0;
    std::int64_t pairs = 0;

    [[nodiscard]] Value to_value() const;
};

struct GenerationRow {
    Lineup lineup;
    double score = 0.0;
    double floor = 0.0;
    double coverage = 0.0;
};

struct Generation {
    std::vector<GenerationRow> rows;
    std::int64_t evaluated = 0;
    std::int64_t field_size = 0;

    // Lineups as lists of deck keys.
    [[nodiscard]] Value to_value() const;
};

class Conquest {
public:
    explicit Conquest(MatchupMatrix matrix, CancelCheck cancelled = {});
    ~Conquest();
    Conquest(const Conquest&) = delete;
    Conquest& operator=(const Conquest&) = delete;
    Conquest(Conquest&&) noexcept;
    Conquest& operator=(Conquest&&) noexcept;

    // Cancelled CALCULATION_CANCELLED once the check answers true.
    void check() const;
    // The chance that a wins one game against b, and whether evidence backs it.
    [[nodiscard]] Matchup matchup(const Deck& a, const Deck& b);
    // The chance that remaining decks a win the series against remaining decks b.
    [[nodiscard]] double series(const std::vector<Deck>& a, const std::vector<Deck>& b);
    [[nodiscard]] Analysis analyze(const Lineup& a, const Lineup& b, std::string_view format_key);
    [[nodiscard]] Generation generate(const std::vector<Deck>& pool, const std::vector<FieldRow>& field,
                                      std::string_view format_key, const std::vector<Deck>& locked = {},
                                      std::int64_t limit = 20, const ProgressCallback& progress = {});

    // Decks as the engine's indices, for callers that analyse the same
    // lineups many times.
    using DeckIndices = std::vector<std::uint32_t>;
    [[nodiscard]] DeckIndices intern(const std::vector<Deck>& decks);
    // The balanced score of two interned lineups that passed validate_lineup.
    [[nodiscard]] double balanced_score(const DeckIndices& a, const DeckIndices& b);

private:
    struct Memo;
    struct Bounds;
    [[nodiscard]] Matchup matchup_of(std::uint32_t a, std::uint32_t b);
    [[nodiscard]] double series_of(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb);
    [[nodiscard]] Analysis analyze_interned(const DeckIndices& a, const DeckIndices& b);
    // The ban cells (row-major into `cells`, |a| × |b|) and their bounds.
    void ban_cells(const DeckIndices& a, const DeckIndices& b, double* cells, Bounds& bounds);

    MatchupMatrix matrix_;
    CancelCheck cancelled_;
    std::unique_ptr<Memo> memo_;
};

}  // namespace lorvane::tournament
