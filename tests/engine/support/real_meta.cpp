#include "engine/support/real_meta.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "contract/timeline.h"
#include "publications/voting_payload.h"

namespace lorvane::test {
namespace {

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next_u64() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::int64_t next(std::int64_t n) { return static_cast<std::int64_t>(next_u64() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 4> STYLES{"Aggro", "Midrange", "Control", "Combo"};
// Legend 1-100, 101-300, 301-1000, 1001+, Diamond, Platinum, Gold, Silver, Bronze.
constexpr std::array<std::int64_t, 9> PART_BASE{4, 6, 10, 20, 30, 20, 12, 6, 3};
constexpr std::array<std::int64_t, 3> INCREMENT_MULTIPLIER{1, 2, 6};

struct Cell {
    std::int64_t wins = 0;
    std::int64_t losses = 0;
};

// cells[part][window][a * n + b], cumulative over the windows.
using Field = std::vector<std::vector<std::vector<Cell>>>;

// The parts that make up each block of a layout.
struct BlockParts {
    std::string_view key;
    std::vector<int> parts;
};

std::vector<BlockParts> layout(bool five_v1) {
    if (five_v1) {
        return {{"legend_1_100", {0}},
                {"legend_101_300", {1}},
                {"legend_301_1000", {2}},
                {"diamond_legend_1001_plus", {3, 4}},
                {"bronze_platinum", {5, 6, 7, 8}}};
    }
    return {{"top100", {0}},    {"top300", {0, 1}}, {"top1000", {0, 1, 2}}, {"legend", {0, 1, 2, 3}},
            {"diamond", {4}},   {"platinum", {5}},  {"gold", {6}},          {"silver", {7}},
            {"bronze", {8}}};
}

}  // namespace

Value real_meta_artifact(const RealMetaOptions& options) {
    SplitMix64 random(options.seed);
    const auto n = static_cast<std::size_t>(options.archetypes);

    Value::Items archetypes;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t class_at = i % contract::CLASS_NAMES.size();
        const std::string name = std::string(STYLES[(i / 11) % STYLES.size()]) + " " +
                                 std::string(contract::CLASS_DISPLAY_NAMES[class_at].second);
        archetypes.push_back(Value::list({static_cast<std::int64_t>(i), contract::CLASS_NAMES[class_at],
                                          static_cast<std::int64_t>(100 + i), name, 50 + random.next(950), "active",
                                          false, ""}));
    }

    std::vector<std::int64_t> rate(n * n, 500);
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            if (a != b) rate[a * n + b] = 300 + random.next(401);
        }
    }

    Field field(PART_BASE.size(), std::vector<std::vector<Cell>>(3, std::vector<Cell>(n * n)));
    for (std::size_t part = 0; part < PART_BASE.size(); ++part) {
        for (std::size_t window = 0; window < 3; ++window) {
            for (std::size_t cell = 0; cell < n * n; ++cell) {
                const std::int64_t games = 1 + random.next(PART_BASE[part] * INCREMENT_MULTIPLIER[window]);
                const std::int64_t wins = games * rate[cell] / 1000;
                Cell total = window == 0 ? Cell{} : field[part][window - 1][cell];
                total.wins += wins;
                total.losses += games - wins;
                field[part][window][cell] = total;
            }
        }
    }

    struct Deck {
        std::int64_t id;
        std::size_t archetype;
        int k;
    };
    std::vector<Deck> decks;
    Value::Items deck_rows;
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < options.decks_per_archetype; ++k) {
            const std::int64_t id = static_cast<std::int64_t>(i) * options.decks_per_archetype + k;
            std::string mask(16, '\0');
            for (std::size_t byte = 0; byte + 1 < mask.size(); ++byte) {
                mask[byte] = static_cast<char>(random.next(256));
            }
            mask.back() = 1;
            deck_rows.push_back(
                Value::list({id, static_cast<std::int64_t>(i), base64_encode(mask), 1 + random.next(500)}));
            decks.push_back({id, i, k});
        }
    }

    const std::vector<BlockParts> blocks = layout(options.five_v1);
    std::vector<Value::Entry> stats;
    Value::Items ranks;
    for (const BlockParts& block : blocks) ranks.emplace_back(block.key);
    for (std::size_t window = 0; window < publications::WINDOWS.size(); ++window) {
        std::vector<Value::Entry> window_blocks;
        for (const BlockParts& block : blocks) {
            std::vector<Cell> cells(n * n);
            for (const int part : block.parts) {
                for (std::size_t cell = 0; cell < n * n; ++cell) {
                    cells[cell].wins += field[static_cast<std::size_t>(part)][window][cell].wins;
                    cells[cell].losses += field[static_cast<std::size_t>(part)][window][cell].losses;
                }
            }
            Value::Items a_rows;
            a_rows.reserve(n * n);
            for (std::size_t a = 0; a < n; ++a) {
                for (std::size_t b = 0; b < n; ++b) {
                    const Cell& cell = cells[a * n + b];
                    a_rows.push_back(Value::list({static_cast<std::int64_t>(a), static_cast<std::int64_t>(b),
                                                  cell.wins, cell.losses}));
                }
            }
            Value::Items d_rows;
            d_rows.reserve(decks.size() * n);
            for (const Deck& deck : decks) {
                for (std::size_t b = 0; b < n; ++b) {
                    const Cell& cell = cells[deck.archetype * n + b];
                    d_rows.push_back(Value::list({deck.id, static_cast<std::int64_t>(b),
                                                  cell.wins * (deck.k + 1) / 8, cell.losses * (deck.k + 1) / 8}));
                }
            }
            window_blocks.emplace_back(std::string(block.key), Value::map({{"a", Value::list(std::move(a_rows))},
                                                                           {"d", Value::list(std::move(d_rows))}}));
        }
        stats.emplace_back(std::string(publications::WINDOWS[window].key), Value::map(std::move(window_blocks)));
    }

    std::vector<Value::Entry> artifact{
        {"schema_version", 3},
        {"version", 41},
        {"universe_id", 7},
        {"classifier_version", 12},
    };
    if (options.five_v1) artifact.emplace_back("stats_access", "five-v1");
    artifact.emplace_back("windows", Value::list({"24h", "3d", "expansion"}));
    artifact.emplace_back("ranks", Value::list(std::move(ranks)));
    artifact.emplace_back("stats", Value::map(std::move(stats)));
    artifact.emplace_back("archetypes", Value::list(std::move(archetypes)));
    artifact.emplace_back("decks", Value::list(std::move(deck_rows)));
    return Value::map(std::move(artifact));
}

}  // namespace lorvane::test
