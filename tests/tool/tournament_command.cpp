// tournament SUB IN.json
//   runs the tournament planner's engine on the input file and prints the
//   answer as one JSON line; a failure prints {"error": text, "kind": kind}
//   and exits 1. SUB is one of count, matchup, series, analyze, generate,
//   build, signature, evolve and presence.
//
// Input members: "format"; "pool" (decks {key, name, cls, archetype, code});
// "matrix" ([row, column, {"opinion", "population"}] rows) or "games"
// ([x, y, p] rows: votes (x, y) p and (y, x) 1 − p, population 1 each);
// "a" and "b" (deck keys of the pool, or decks); "locked" (deck keys);
// "field" ([{"lineup": [keys], "weight"}]); "limit"; "cache" (a folder);
// "payoffs" (square rows) and "population"; "learning_rate", "revive",
// "steps".
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "features/tournament/conquest.h"
#include "features/tournament/tournament_field.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;
using namespace lorvane::tournament;

// Runs one tournament planner operation per call and prints its answer as a single JSON line. The
// input document is parsed once into a pool of decks and a matchup matrix, which the subcommands
// share read-only; members that only one subcommand needs are read from the document when it runs.
// Deck references resolve against the pool, so the pool is filled before anything is looked up.
// Planner errors travel as exceptions up to the command function, which turns them into JSON. Null
// members become empty text here, and other values take their text form, so a numeric key 7 can
// match "7".
std::string text(const Value& value) { return value.is_null() ? std::string() : lorvane::text_form(value); }

// Rejects anything but an object up front, so a bare key in "pool" gives a clear ValueError.
// Single members are not checked: a null one ends up as an empty string in the deck.
Deck deck_of(const Value& value) {
    if (!value.is_map()) throw lorvane::ValueError("A deck must be an object");
    return Deck{text(value["key"]), text(value["name"]), text(value["cls"]), text(value["archetype"]),
                text(value["code"])};
}

// The parsed request. The document is kept beside the pool and matrix because subcommands still
// read their own members from it, such as "limit" or "payoffs".
struct Input {
    Value document;
    std::string format;
    std::vector<Deck> pool;
    MatchupMatrix matrix;

    // An object is taken as a complete deck and need not be in the pool; anything else is a key.
    // The scan runs in pool order, so with duplicate keys the first deck wins. An unknown key
    // throws instead of being skipped.
    Deck find(const Value& item) const {
        if (item.is_map()) return deck_of(item);
        const std::string key = text(item);
        for (const Deck& deck : pool) {
            if (deck.key == key) return deck;
        }
        throw lorvane::ValueError("No pool deck with the key " + key);
    }

    // A member that is not a list gives an empty vector, which is how "locked" can be left out.
    // List order and repeats are kept.
    std::vector<Deck> decks(std::string_view member) const {
        std::vector<Deck> found;
        const Value& list = document[member];
        if (list.is_sequence()) {
            for (const Value& item : list.items()) found.push_back(find(item));
        }
        return found;
    }
};

// Builds the whole input or throws ValueError when the file cannot be read. "games" takes
// precedence over "matrix", which is read only when "games" is absent or not a list.
Input read_input(const std::string& path) {
    const lorvane::FileContent content = lorvane::read_whole_file(path);
    if (!content.ok()) throw lorvane::ValueError("Cannot read " + path);
    Input input;
    input.document = lorvane::parse_json(content.bytes);
    input.format = text(input.document["format"]);
    if (input.document["pool"].is_sequence()) {
        for (const Value& item : input.document["pool"].items()) input.pool.push_back(deck_of(item));
    }
    if (const Value* games = input.document.find("games"); games != nullptr && games->is_sequence()) {
        std::map<lorvane::engine::KeyPair, RawVote> votes;
        for (const Value& row : games->items()) {
            const std::string x = text(row.at(0));
            const std::string y = text(row.at(1));
            const double p = row.at(2).as_double();
            // Both directions are stored so that a lookup works from either side: a row [x, y,
            // 0.7] gives (x, y) 0.7 and (y, x) 0.3. A later row for the same pair, in either
            // order, overwrites both entries.
            votes[{x, y}] = RawVote{p, 1};
            votes[{y, x}] = RawVote{1.0 - p, 1};
        }
        input.matrix = MatchupMatrix(std::move(votes));
    } else {
        input.matrix = MatchupMatrix::from_value(input.document["matrix"]);
    }
    return input;
}

// Turns recorded progress calls into [done, total] pairs in the order they arrived, so the output
// shows the sequence of reports and not just the last one.
Value progress_value(const std::vector<std::pair<std::int64_t, std::int64_t>>& calls) {
    Value::Items items;
    for (const auto& [done, total] : calls) items.push_back(Value::list({done, total}));
    return Value::list(std::move(items));
}

// An absent, empty or non-text "cache" means no cache folder, which turns off both the probe in
// run_sub and the folder handed to the build.
std::optional<std::filesystem::path> cache_of(const Input& input) {
    const Value& cache = input.document["cache"];
    if (!cache.is_string() || cache.as_string().empty()) return std::nullopt;
    return std::filesystem::path(cache.as_string());
}

// The field of "payoffs" over placeholder lineups.
TournamentField payoff_field(const Input& input) {
    // Evolving needs only payoffs, so each lineup is a single made-up deck whose key carries its
    // row index, as in "lineup-0".
    TournamentField field;
    field.format_key = input.format;
    const Value& rows = input.document["payoffs"];
    const std::size_t size = rows.size();
    for (std::size_t i = 0; i < size; ++i) {
        field.lineups.push_back({Deck{"lineup-" + std::to_string(i), "", "", "", ""}});
        // Each row is checked before its cells are added, because payoffs is one flat row-by-row
        // list: [[0.5, 0.6], [0.4, 0.5]] becomes 0.5, 0.6, 0.4, 0.5. A row of another length would
        // shift all later cells.
        if (rows.at(i).size() != size) throw lorvane::ValueError("Payoffs must be square");
        for (const Value& cell : rows.at(i).items()) field.payoffs.push_back(cell.as_double());
    }
    return field;
}

// Without "population" the engine's seed state is used. Given shares are taken as they are, in
// lineup order, with no scaling or length check here, and the state's payoffs are then computed
// from them so that the two agree.
MetaState population_of(const Input& input, const TournamentField& field) {
    const Value* population = input.document.find("population");
    if (population == nullptr) return seed_meta(field);
    MetaState state;
    for (const Value& share : population->items()) state.population.push_back(share.as_double());
    state.payoffs = field_payoffs(field, state.population);
    return state;
}

// Dispatches by name and returns the answer as a Value. An unknown name falls through to the throw
// at the end and so is reported like any other planner error.
Value run_sub(const std::string& sub, const Input& input) {
    const Value& doc = input.document;
    if (sub == "count") return Value::map({{"count", lineup_count(input.pool, input.format)}});
    if (sub == "signature") {
        return Value::map({{"signature", matrix_signature(input.pool, input.matrix, input.format)}});
    }
    // Counting and signing need only the pool, matrix and format, so they are answered above,
    // before an engine is built.
    Conquest engine(input.matrix);
    if (sub == "matchup") {
        // Compares only the first deck of each list; "series" and "analyze" below pass the whole
        // lists.
        const Matchup matchup = engine.matchup(input.decks("a").at(0), input.decks("b").at(0));
        return Value::map({{"probability", matchup.probability}, {"supported", matchup.supported}});
    }
    if (sub == "series") return Value::map({{"probability", engine.series(input.decks("a"), input.decks("b"))}});
    if (sub == "analyze") return engine.analyze(input.decks("a"), input.decks("b"), input.format).to_value();
    if (sub == "generate") {
        std::vector<FieldRow> field;
        if (doc["field"].is_sequence()) {
            for (const Value& row : doc["field"].items()) {
                FieldRow parsed;
                for (const Value& key : row["lineup"].items()) parsed.lineup.push_back(input.find(key));
                // A row without a numeric weight still joins the field, with weight 0.
                parsed.weight = row["weight"].is_number() ? row["weight"].as_double() : 0.0;
                field.push_back(std::move(parsed));
            }
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        // Without a readable "limit", 20 is passed to the engine.
        const std::int64_t limit = lorvane::read_int(doc["limit"]).value_or(20);
        const Generation generation =
            engine.generate(input.pool, field, input.format, input.decks("locked"), limit,
                            [&](std::int64_t done, std::int64_t total) { calls.emplace_back(done, total); });
        const Value answer = generation.to_value();
        return Value::map({{"rows", answer["rows"]},
                           {"evaluated", answer["evaluated"]},
                           {"field_size", answer["field_size"]},
                           {"progress", progress_value(calls)}});
    }
    if (sub == "build" || sub == "presence") {
        const std::optional<std::filesystem::path> cache = cache_of(input);
        bool cache_hit = false;
        // Probes the cache before the build, which receives the same folder, so that cache_hit
        // tells what was on disk beforehand. The path, signature and lineup count are worked out
        // from the same input as the build's.
        if (cache) {
            const std::int64_t count = lineup_count(input.pool, input.format);
            // Counts unordered pairs of different lineups: 4 lineups make 4 * 3 / 2 = 6. With no
            // lineups, or more pairs than the limit, no cache file is looked up and cache_hit
            // stays false.
            if (count > 0 && count * (count - 1) / 2 <= MAX_META_PAIRS) {
                cache_hit = load_matrix_cache(matrix_cache_path(*cache, input.format),
                                              matrix_signature(input.pool, input.matrix, input.format),
                                              static_cast<std::size_t>(count))
                                .has_value();
            }
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        const TournamentField field = build_tournament(
            input.pool, input.matrix, input.format, {},
            [&](std::int64_t done, std::int64_t total) { calls.emplace_back(done, total); }, cache);
        // Presence shares the build step but weighs the field by "population" or, without it, by
        // the seeded state.
        if (sub == "presence") return presence_to_value(deck_presence(field, population_of(input, field)));
        const Value built = field_to_value(field);
        return Value::map({{"lineups", built["lineups"]},
                           {"payoffs", built["payoffs"]},
                           {"supported_pairs", built["supported_pairs"]},
                           {"deck_pairs", built["deck_pairs"]},
                           {"signature", built["signature"]},
                           {"progress", progress_value(calls)},
                           {"cache_hit", cache_hit}});
    }
    if (sub == "evolve") {
        const TournamentField field = payoff_field(input);
        const MetaState state = population_of(input, field);
        // Members of the wrong type fall back quietly to defaults: the engine's learning rate, no
        // revival and one step. Steps stay a double, so a fraction reaches evolve_meta unrounded.
        const double rate = doc["learning_rate"].is_number() ? doc["learning_rate"].as_double() : DEFAULT_LEARNING_RATE;
        const bool revive = doc["revive"].is_bool() && doc["revive"].as_bool();
        const double steps = doc["steps"].is_number() ? doc["steps"].as_double() : 1.0;
        return meta_to_value(evolve_meta(field, state, rate, revive, steps));
    }
    throw lorvane::ValueError("Unknown tournament subcommand " + sub);
}

// Exit code 2 means wrong usage, 1 a planner error and 0 an answer. Errors are caught here instead
// of escaping to the tool, so that the caller finds them as JSON on standard output.
int run(const lorvane::tool::Args& args) {
    if (args.size() != 2) {
        std::cerr << "usage: tournament count|matchup|series|analyze|generate|build|signature|evolve|presence IN.json\n";
        return 2;
    }
    try {
        const Input input = read_input(args[1]);
        // The answer is computed in full before any of it is printed, so an error from run_sub
        // cannot follow half a line.
        std::cout << lorvane::write_json(run_sub(args[0], input), lorvane::JsonFormat::compact()) << '\n';
        return 0;
    } catch (const lorvane::Error& error) {
        std::cout << lorvane::write_json(Value::map({{"error", std::string(error.what())},
                                                     {"kind", std::string(error.kind())}}),
                                         lorvane::JsonFormat::compact())
                  << '\n';
        return 1;
    }
}

}  // namespace

LORVANE_TOOL_COMMAND("tournament", run);
