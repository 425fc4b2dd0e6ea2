/*
 * Builds a synthetic meta from a seed: first an artifact of archetypes, decks and win and loss
 * counts by window and rank block, then a full advisor document with personal games, friends'
 * games and an observer week. One random stream runs through both stages, so the order of draws is
 * part of the output: a draw added, dropped or moved changes what follows it for the same seed.
 * The games are played at the same latent win rates that shaped the artifact. A caller that wants
 * the artifact alone gets the first stage only.
 */
#include "engine/support/real_meta.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>

#include "account/published/stats_artifact_decoder.h"
#include "base/base64.h"
#include "base/iso_time.h"
#include "engine/estimation/recipe.h"
#include "publications/rank_context.h"
#include "contract/timeline.h"
#include "publications/voting_payload.h"
#include "support/split_mix64.h"

namespace lorvane::test {
namespace {

constexpr std::array<std::string_view, 4> STYLES{"Aggro", "Midrange", "Control", "Combo"};
// Legend 1-100, 101-300, 301-1000, 1001+, Diamond, Platinum, Gold, Silver, Bronze.
constexpr std::array<std::int64_t, 9> PART_BASE{4, 6, 10, 20, 30, 20, 12, 6, 3};
// Caps the games a window adds to the one before it, as a factor on PART_BASE. Base 4 adds up to
// 4, 8 and 24, so the last window totals at most 36.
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
    // Indexes into PART_BASE; the same part may belong to several blocks.
    std::vector<int> parts;
};

// The five-block form puts each of the nine parts in exactly one block. In the other form the
// Legend blocks are nested: part 0 counts in top100, top300, top1000 and legend, so adding those
// blocks together would count its games four times.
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

// The artifact with what its generation drew and the stream after it.
struct Generated {
    Value artifact;
    std::vector<std::string> names;
    std::vector<std::int64_t> rates;        // per mille, rates[a * n + b]
    std::vector<std::vector<std::string>> masks;  // the raw list masks of each archetype
    // Left where generation stopped; going on from here gives fresh draws instead of repeating
    // those of the artifact.
    SplitMix64 random{0};
};

Generated generate(const RealMetaOptions& options) {
    Generated out;
    SplitMix64 random(options.seed);
    const auto n = static_cast<std::size_t>(options.archetypes);

    Value::Items archetypes;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t class_at = i % contract::CLASS_NAMES.size();
        // The class changes with each archetype and the style after 11 of them. With 11 classes
        // the names therefore stay distinct up to 44 archetypes; the games refer to archetypes by
        // name, so beyond that they would clash.
        const std::string name = std::string(STYLES[(i / 11) % STYLES.size()]) + " " +
                                 std::string(contract::CLASS_DISPLAY_NAMES[class_at].second);
        out.names.push_back(name);
        // The id equals the position in names and rates. The observer rows later use the same 100
        // + i, class and name, and must stay in step with this row.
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
            // cell stands for a * n + b, so mirrors are the multiples of n + 1: with three
            // archetypes, 0, 4 and 8.
            for (std::size_t cell = 0; cell < n * n; ++cell) {
                std::int64_t games = 1 + random.next(PART_BASE[part] * INCREMENT_MULTIPLIER[window]);
                // A mirror game has a winner and a loser of the same
                // archetype: its pair counts one win for every loss.
                if (cell % (n + 1) == 0 && games % 2 != 0) ++games;
                // Rounded down, and losses take the rest, so the two add up to games: 7 games at
                // 640 give 4 wins and 3 losses. A mirror has an even count at 500 and splits
                // exactly in half.
                const std::int64_t wins = games * rate[cell] / 1000;
                // Starts from the window before, which is why windows have to run in ascending
                // order inside a part.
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
    out.masks.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < options.decks_per_archetype; ++k) {
            const std::int64_t id = static_cast<std::int64_t>(i) * options.decks_per_archetype + k;
            std::string mask(16, '\0');
            // Stops one byte short of the end, since the last byte is set to 1 below; no mask can
            // be all zeros.
            for (std::size_t byte = 0; byte + 1 < mask.size(); ++byte) {
                mask[byte] = static_cast<char>(random.next(256));
            }
            mask.back() = 1;
            // Kept as raw bytes because the artifact writes them in base64 and the games in hex;
            // both must name the same list.
            out.masks[i].push_back(mask);
            deck_rows.push_back(
                Value::list({id, static_cast<std::int64_t>(i), base64_encode(mask), 1 + random.next(500)}));
            decks.push_back({id, i, k});
        }
    }

    // five_v1 only changes how the drawn parts are grouped and marked, so both layouts have the
    // same decks, field and later games for the same seed and sizes.
    const std::vector<BlockParts> blocks = layout(options.five_v1);
    std::vector<Value::Entry> stats;
    Value::Items ranks;
    for (const BlockParts& block : blocks) ranks.emplace_back(block.key);
    // field has three windows, so WINDOWS may not have more, and its order has to be that of the
    // cumulative totals. The list of window names written into the artifact below must match its
    // keys too.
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
            // A deck gets (k + 1) / 8 of its archetype's cell, rounded down: of 20 wins, deck 0
            // gets 2 and deck 1 gets 5.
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
    out.artifact = Value::map(std::move(artifact));
    out.rates = std::move(rate);
    out.random = random;
    return out;
}

}  // namespace

Value real_meta_artifact(const RealMetaOptions& options) { return generate(options).artifact; }

namespace {

// YYYY-MM-DDTHH:MM:SS+00:00; its first 10 characters are the date.
std::string utc_text(std::int64_t epoch) { return iso_utc_text(UtcTime{std::chrono::seconds(epoch)}); }

Value local_classification(const std::string& deck, const std::string& opponent, bool provisional) {
    return Value::map({{"own", Value::map({{"name", deck}, {"kind", "real"}})},
                       {"opponent", Value::map({{"name", opponent}, {"kind", provisional ? "provisional" : "real"}})}});
}

}  // namespace

Value real_meta_inputs(const RealMetaOptions& options) {
    Generated meta = generate(options);
    SplitMix64& random = meta.random;
    const auto n = static_cast<std::int64_t>(meta.names.size());
    const std::int64_t now = REAL_META_NOW;
    const auto user = static_cast<std::int64_t>(1001);

    // A game of the deck against the opponent: won by the pair's latent rate.
    const auto play = [&](std::int64_t deck, std::int64_t opponent) {
        // The draw runs from 0 to 999, so a rate of 640 wins on 0 to 639, which is 64 percent.
        return random.next(1000) < meta.rates[static_cast<std::size_t>(deck * n + opponent)];
    };
    const auto mask_of = [&](std::int64_t deck) {
        // Picks one of the archetype's own lists, so there must be at least one deck per
        // archetype.
        const std::vector<std::string>& masks = meta.masks[static_cast<std::size_t>(deck)];
        return hex_encode(masks[static_cast<std::size_t>(random.next(static_cast<std::int64_t>(masks.size())))]);
    };

    Value::Items personal;
    personal.reserve(2000);
    std::string previous_key;
    for (std::int64_t i = 0; i < 2000; ++i) {
        // Personal games rotate through the first eight archetypes, or fewer if there are not that
        // many; with eight or more, each of the eight gets 250 of the 2000.
        const std::int64_t deck = i % std::min<std::int64_t>(8, n);
        // The lower of two draws favours low indexes: of ten archetypes, the first comes up 19
        // percent of the time and the last 1 percent.
        const std::int64_t opponent = std::min(random.next(n), random.next(n));
        const bool won = play(deck, opponent);
        // From 1 second up to 30 days before now, so no game lies at or after now.
        const std::int64_t played = now - 1 - random.next(30 * 86400);
        const bool legend = random.next(100) < 70;
        // Drawn for Diamond games too, though only Legend ones use it, so the number of draws does
        // not hang on the rank. provisional below is likewise drawn for rows the server
        // classified.
        const std::int64_t position = 1 + random.next(2000);
        const bool server = random.next(100) < 90;
        const bool provisional = random.next(2) == 0;
        const std::string& deck_name = meta.names[static_cast<std::size_t>(deck)];
        const std::string& opponent_name = meta.names[static_cast<std::size_t>(opponent)];
        char id[16];
        std::snprintf(id, sizeof id, "p-%04lld", static_cast<long long>(i));
        const std::string played_utc = utc_text(played);
        std::string game_key = "Hearthstone_session_" + std::to_string(i / 20) + "|" + played_utc;
        // Rows 97, 194 and so on repeat the key of the row before them, which puts 20 duplicate
        // game keys among rows whose ids differ.
        if (i > 0 && i % 97 == 0) game_key = previous_key;
        previous_key = game_key;
        // wins is text instead of a number in rows 401, 802, 1203 and 1604, so the input has
        // malformed records in it.
        std::vector<Value::Entry> fields{
            {"id", id},
            {"game_key", game_key},
            {"deck", deck_name},
            {"opponent", opponent_name},
            {"wins", i > 0 && i % 401 == 0 ? Value("x") : Value(won ? 1 : 0)},
            {"losses", won ? 0 : 1},
            {"result", won ? "WON" : "LOST"},
            {"format", "Standard"},
            {"played_at", played_utc.substr(0, 10)},
            {"played_at_utc", played_utc},
            {"rank", legend ? "Legend" : "Diamond"},
            {"legend_rank", legend ? Value(position) : Value()},
            {"source", "mask-v2"},
            {"region", "EU"},
            {"own_mask", mask_of(deck)},
            {"card_universe_version", 7},
        };
        if (server) {
            fields.emplace_back("server_classified", true);
        } else {
            fields.emplace_back("local_classification", local_classification(deck_name, opponent_name, provisional));
        }
        personal.push_back(Value::map(std::move(fields)));
    }

    // 200 rows of each accepted friend, then 10 of the user and 10 of the pending friend.
    Value::Items fealt;
    // Written out first so that row r takes its author from position r: 1000 rows of accepted
    // friends, then 20 of authors outside that list, 1020 in total.
    std::vector<std::int64_t> authors;
    for (std::int64_t friend_id = 2001; friend_id <= 2005; ++friend_id) {
        for (int k = 0; k < 200; ++k) authors.push_back(friend_id);
    }
    for (int k = 0; k < 10; ++k) authors.push_back(user);
    for (int k = 0; k < 10; ++k) authors.push_back(2006);
    for (std::size_t r = 0; r < authors.size(); ++r) {
        const std::int64_t deck = random.next(n);
        const std::int64_t opponent = std::min(random.next(n), random.next(n));
        const bool won = play(deck, opponent);
        // At most three days back, the same span as evidence_window_seconds below: 3 * 86400 is
        // 259200.
        const std::int64_t played = now - 1 - random.next(3 * 86400);
        const std::int64_t position = 1 + random.next(2000);
        const std::string played_utc = utc_text(played);
        fealt.push_back(Value::map({
            {"id", "f-" + std::to_string(r)},
            {"game_key", "fealt_" + std::to_string(authors[r]) + "|" + std::to_string(r)},
            {"author_id", authors[r]},
            {"deck", meta.names[static_cast<std::size_t>(deck)]},
            {"opponent", meta.names[static_cast<std::size_t>(opponent)]},
            {"wins", won ? 1 : 0},
            {"losses", won ? 0 : 1},
            {"result", won ? "WON" : "LOST"},
            {"format", "Standard"},
            {"played_at", played_utc.substr(0, 10)},
            {"played_at_utc", played_utc},
            {"rank", "Legend"},
            {"legend_rank", position},
            {"source", "mask-v2"},
            {"server_classified", true},
            {"region", "EU"},
            {"own_mask", mask_of(deck)},
            {"card_universe_version", 7},
            {"fealt_provider", "network"},
            {"evidence_window_seconds", 259200},
        }));
    }

    const publications::RankContext context = publications::make_rank_context("Legend", Value(250));
    const double fetched_at = static_cast<double>(now - 600);
    const Value global = account::StatsArtifactDecoder::decode(
        meta.artifact, context, "ALL", "Standard", date::year_month_day{date::year{2026}, date::month{4}, date::day{23}},
        fetched_at);

    // The Observer's week: five cohorts of every archetype in the EU and one US row each.
    const std::int64_t bucket = now - now % 1800;
    // bucket is now rounded down to the half hour, and the 604800 seconds before it make room for
    // exactly 336 slots of 1800.
    const std::int64_t start = bucket - 604800;
    Value::Items rows;
    for (const std::string_view cohort : publications::DISJOINT_RANK_KEYS) {
        for (std::int64_t a = 0; a < n; ++a) {
            rows.push_back(Value::list({cohort, contract::CLASS_NAMES[static_cast<std::size_t>(a) % contract::CLASS_NAMES.size()],
                                        100 + a, "active", meta.names[static_cast<std::size_t>(a)], 1 + random.next(50),
                                        "EU"}));
        }
    }
    for (std::int64_t a = 0; a < n; ++a) {
        rows.push_back(Value::list({"legend_1_100", contract::CLASS_NAMES[static_cast<std::size_t>(a) % contract::CLASS_NAMES.size()],
                                    100 + a, "active", meta.names[static_cast<std::size_t>(a)], 1 + random.next(50), "US"}));
    }
    Value::Items series;
    // Series entries point to rows by index, so the rows must be complete and in their final order
    // by now.
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::int64_t b = 0; b < 336; ++b) {
            // Keeps about one slot in four, 84 of 336 for a row on average. A slot left out has no
            // entry at all, rather than one with zero.
            if (random.next(4) != 0) continue;
            series.push_back(Value::list({start + b * 1800, static_cast<std::int64_t>(row), 1 + random.next(5)}));
        }
    }
    const Value observer = Value::map({{"start_at", start},
                                       {"end_at", bucket},
                                       {"rows", Value::list(std::move(rows))},
                                       {"series", Value::list(std::move(series))}});

    // The ids have to match the authors above: 2001 to 2005 count as fealted, while 2006 is
    // pending and gives rows from someone who is not.
    Value::Items friends;
    for (std::int64_t friend_id = 2001; friend_id <= 2005; ++friend_id) {
        friends.push_back(Value::map({{"id", friend_id}, {"status", "accepted"}}));
    }
    friends.push_back(Value::map({{"id", 2006}, {"status", "pending"}}));

    return Value::map({
        {"recipe", engine::RecipeConfiguration().persisted()},
        {"user_id", user},
        {"friends", Value::list(std::move(friends))},
        {"rank_context", context.to_dict()},
        {"region", "EU"},
        {"now", now},
        {"personal", Value::list(std::move(personal))},
        {"fealt_records", Value::list(std::move(fealt))},
        {"global_snapshot", global},
        {"observer", observer},
    });
}

}  // namespace lorvane::test
