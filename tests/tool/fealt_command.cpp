// fealt shard ID COUNT
//   prints the shard of the player id.
// fealt decode personal|player|decks|replay FILE [--registry FILE] [--follow JSON]
//        [--revision N] [--user ID] [--now T] [--today YYYY-MM-DD]
//   decodes the Fealt document in FILE and prints the rows as one compact
//   JSON line.
// fealt profile ENTRY ROWS --user U --universe N --now T [--timeline FILE]
//   prints the player profile of the entry in ENTRY over the rows in ROWS (a
//   JSON list) as one compact JSON line.
// fealt commit-loop DIR COUNT
//   commits COUNT times through a Fealt state store over the account store in
//   DIR, each commit giving friends, records and revisions the same counter,
//   and prints each counter after its commit returns.
#include <cstring>
#include <iostream>
#include <map>
#include <optional>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "features/fealt/directory/fealt_profile.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "features/fealt/state/fealt_state.h"
#include "store/persistent_data.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

// Printed to standard error together with exit code 2 when the arguments do not fit. Bad values
// inside a well-formed call throw instead.
constexpr const char* FEALT_COMMAND_USAGE =
    "usage: fealt shard ID COUNT\n"
    "       fealt decode personal|player|decks|replay FILE [--registry FILE] [--follow JSON] [--revision N]"
    " [--user ID] [--now T] [--today YYYY-MM-DD]\n"
    "       fealt profile ENTRY ROWS --user U --universe N --now T [--timeline FILE]\n"
    "       fealt commit-loop DIR COUNT\n";

// Reads and parses a JSON file in one step. A file that cannot be read raises a ValueError with
// the path and the system's reason, so callers need no check of their own.
Value fealt_command_file(const std::string& path) {
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + path + ": " + std::strerror(file.error));
    return lorvane::parse_json(file.bytes);
}

// Wraps the text in a Value so that the shared read_int does the parsing, and turns its empty
// result into an error that names the text.
std::int64_t fealt_command_int(const std::string& text) {
    const auto value = lorvane::read_int(Value(text));
    if (!value) throw lorvane::ValueError("Not an integer: " + text);
    return *value;
}

int fealt_decode(const lorvane::tool::Args& args) {
    // Three fixed arguments are followed by name and value pairs, so 3 or 5 arguments pass and 4
    // fails, as 4 - 3 leaves a name without its value. The size test must come first: the size is
    // unsigned, and 2 - 3 would wrap to a huge number.
    if (args.size() < 3 || (args.size() - 3) % 2 != 0) {
        std::cerr << FEALT_COMMAND_USAGE;
        return 2;
    }
    std::map<std::string, std::string> options;
    // A repeated option keeps its last value, and a name that no branch asks for is ignored.
    for (std::size_t i = 3; i + 1 < args.size(); i += 2) options[args[i]] = args[i + 1];
    const auto option = [&](const char* name) -> std::optional<std::string> {
        const auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        return it->second;
    };
    // The file is read before the kind is looked at, so an unreadable file throws even when the
    // kind is unknown.
    const Value document = fealt_command_file(args[2]);
    const Value registry = option("--registry") ? fealt_command_file(*option("--registry")) : Value::map({});
    // Stays empty without --now, which the player decoder receives as no time given, distinct from
    // time 0.
    std::optional<double> now;
    if (option("--now")) now = std::stod(*option("--now"));
    Value rows;
    const std::string& kind = args[1];
    if (kind == "personal") {
        // Unlike --registry, which names a file, --follow carries the JSON text itself.
        const Value follow = option("--follow") ? lorvane::parse_json(*option("--follow")) : Value::map({});
        const std::int64_t revision = option("--revision") ? fealt_command_int(*option("--revision")) : 0;
        rows = lorvane::fealt::snapshot_records(document, follow, registry, revision, option("--today"));
    } else if (kind == "player") {
        rows = lorvane::fealt::orsendi_snapshot_records(document, option("--user").value_or(""), now);
    } else if (kind == "decks") {
        // Takes either a document that wraps the decks in "snapshot" or the bare snapshot.
        rows = lorvane::fealt::published_player_decks(document.contains("snapshot") ? document["snapshot"] : document);
    } else if (kind == "replay") {
        rows = lorvane::fealt::orsendi_replay_records(document, registry);
    } else {
        std::cerr << FEALT_COMMAND_USAGE;
        return 2;
    }
    std::cout << lorvane::write_json(rows, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

int fealt_profile_command(const lorvane::tool::Args& args) {
    if (args.size() < 3 || (args.size() - 3) % 2 != 0) {
        std::cerr << FEALT_COMMAND_USAGE;
        return 2;
    }
    std::map<std::string, std::string> options;
    for (std::size_t i = 3; i + 1 < args.size(); i += 2) options[args[i]] = args[i + 1];
    // These three have no default. Testing them here also matters because operator[] below would
    // quietly insert an empty text for a missing name.
    if (!options.contains("--user") || !options.contains("--universe") || !options.contains("--now")) {
        std::cerr << FEALT_COMMAND_USAGE;
        return 2;
    }
    lorvane::fealt::ProfileContext context;
    context.current_user = Value(options["--user"]);
    context.universe_id = Value(fealt_command_int(options["--universe"]));
    context.now = std::stod(options["--now"]);
    // Without the option the context keeps its default timeline.
    if (options.contains("--timeline")) context.timeline = fealt_command_file(options["--timeline"]);
    const Value profile =
        lorvane::fealt::player_profile(fealt_command_file(args[1]), fealt_command_file(args[2]), context);
    std::cout << lorvane::write_json(profile, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

int fealt_commit_loop(const lorvane::tool::Args& args) {
    if (args.size() != 3) {
        std::cerr << FEALT_COMMAND_USAGE;
        return 2;
    }
    const std::int64_t count = fealt_command_int(args[2]);
    const auto data = std::make_shared<lorvane::store::PersistentDataManager>(std::filesystem::path(args[1]) /
                                                                              "matches.sqlite3");
    // The store starts from what the database already holds, so a second run over the same folder
    // continues on the earlier state.
    const Value initial = lorvane::fealt::FealtStateStore::read_cache(
        [&](std::string_view key) { return data->cache(key); },
        [&](std::span<const std::string> keys) { return data->cache_values(keys); });
    // The writer lambda holds data by reference. It works because state is declared after data and
    // is therefore destroyed before it.
    lorvane::fealt::FealtStateStore state({"https://accounts.invalid", "1"}, initial,
                                          [&](const Value& map) { (void)data->cache_many(map); });
    // Counts from 1, so a COUNT of zero or less commits nothing and still exits 0.
    for (std::int64_t counter = 1; counter <= count; ++counter) {
        const Value mark(counter);
        // All three fields carry the same number within one commit. Whoever reads the database
        // afterwards can compare them: friends at 7 beside records at 6 would mean that a commit
        // was stored only in part.
        state.commit({.fields = {{"friends", Value::list({Value::map({{"id", "1"}, {"counter", mark}})})},
                                 {"records", Value::list({Value::map({{"counter", mark}})})},
                                 {"revisions", Value::map({{"counter", mark}})}}});
        // Printed only after commit returns, and endl flushes each line at once. If the process is
        // stopped after printing 7, a reader of the output knows that commits 1 to 7 had returned.
        std::cout << counter << std::endl;
    }
    return 0;
}

// Picks the subcommand by its first word. The size is tested before args[0] is read, since an
// empty list has no first element. A shard call with a wrong number of arguments matches no branch
// and ends at the usage text.
int fealt_command(const lorvane::tool::Args& args) {
    if (args.size() == 3 && args[0] == "shard") {
        std::cout << lorvane::fealt::shard_index(args[1], fealt_command_int(args[2])) << '\n';
        return 0;
    }
    if (!args.empty() && args[0] == "decode") return fealt_decode(args);
    if (!args.empty() && args[0] == "commit-loop") return fealt_commit_loop(args);
    if (!args.empty() && args[0] == "profile") return fealt_profile_command(args);
    std::cerr << FEALT_COMMAND_USAGE;
    return 2;
}

}  // namespace

LORVANE_TOOL_COMMAND("fealt", fealt_command);
