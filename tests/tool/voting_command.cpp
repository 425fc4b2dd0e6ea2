// voting meta [--seed N] [--archetypes N] [--layout five-v1|cumulative]
//   prints the voting payload of the real-size meta of those options (the
//   archetype display names as the statistics decoder reads them) as one
//   compact JSON line.
// voting pools FILE [--target LABEL] [--size N]
//   reads a voting payload, or a map with a "voting" member (a stored Global
//   snapshot), builds the pools of every observed pair and prints
//   {"target", "size", "pools": [{"pilot", "opponent", "opinion", "health",
//   "filled", "groups": [...], "warnings": [...]}]} as one line, pools by
//   (pilot, opponent).
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "account/published/stats_artifact_decoder.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "engine/support/real_meta.h"
#include "engine/voting/voting_publication.h"
#include "publications/voting_payload.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

// Prints voting data as one line of compact ASCII JSON, either generated or read from a file. The
// first argument picks the branch, and each branch then reads its options as name and value pairs;
// anything malformed ends in the usage text and exit status 2. The meta branch builds a synthetic
// artifact and derives its voting payload from it. The pools branch parses a payload, builds a
// publication over it and lists the pools for one target and size, so it can take what the meta
// branch printed.
int voting_usage() {
    std::cerr << "usage: voting meta [--seed N] [--archetypes N] [--layout five-v1|cumulative]\n"
                 "       voting pools FILE [--target LABEL] [--size N]\n";
    return 2;
}

// Wraps the text in a Value and leaves the parsing to read_int. An empty result means the text is
// no integer, and the callers answer that with the usage text instead of falling back to a
// default.
std::optional<std::int64_t> voting_integer(const std::string& text) { return lorvane::read_int(Value(text)); }

int voting_meta(const lorvane::tool::Args& args) {
    lorvane::test::RealMetaOptions options;
    // args[0] is "meta", so pairs start at 1. With {"meta", "--seed", "5"} the loop reads one pair
    // and stops at i = 3; with {"meta", "--seed"} the check i + 1 >= 2 catches the option that has
    // no value.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return voting_usage();
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == "--seed") {
            const std::optional<std::int64_t> seed = voting_integer(value);
            // Negative numbers have to be refused before the cast below: -1 would turn into
            // 18446744073709551615 and be taken as a seed.
            if (!seed || *seed < 0) return voting_usage();
            options.seed = static_cast<std::uint64_t>(*seed);
        } else if (option == "--archetypes") {
            const std::optional<std::int64_t> count = voting_integer(value);
            // The range is checked on the 64-bit number, so the narrowing to int that follows
            // cannot change it.
            if (!count || *count < 1 || *count > 1000) return voting_usage();
            options.archetypes = static_cast<int>(*count);
        } else if (option == "--layout" && (value == "five-v1" || value == "cumulative")) {
            // The condition above admits two spellings, so false here can only mean "cumulative".
            // Any other layout value drops to the usage branch.
            options.five_v1 = value == "five-v1";
        } else {
            return voting_usage();
        }
    }
    const Value artifact = lorvane::test::real_meta_artifact(options);
    std::vector<Value::Entry> names;
    const Value archetypes = lorvane::account::StatsArtifactDecoder::archetypes(artifact);
    for (const auto& [index, archetype] : archetypes.as_map()) {
        // The entry keeps the key under which the decoder lists the archetype, so the payload can
        // look a name up by that same key.
        names.emplace_back(index, archetype["name"]);
    }
    const Value payload = lorvane::publications::voting_payload(artifact, Value::map(std::move(names)));
    std::cout << lorvane::write_json(payload, lorvane::JsonFormat::compact_ascii()) << '\n';
    return 0;
}

// Flattens one pool and its pair into the row that is printed. Groups and warnings keep the order
// in which the pool gives them.
Value pool_value(lorvane::publications::ArchetypePair pair, const lorvane::engine::VotingPool& pool) {
    Value::Items groups;
    for (const lorvane::engine::VoterGroup& group : pool.groups()) {
        groups.push_back(Value::map({{"count", group.count},
                                     {"opinion", group.opinion},
                                     {"health", group.health},
                                     {"rank", group.rank},
                                     {"window", group.window},
                                     {"available_matches", group.available_matches}}));
    }
    Value::Items warnings;
    for (const std::string& warning : pool.warnings()) warnings.emplace_back(warning);
    return Value::map({{"pilot", pair.pilot},
                       {"opponent", pair.opponent},
                       {"opinion", pool.opinion()},
                       {"health", pool.health()},
                       {"filled", pool.filled()},
                       {"groups", Value::list(std::move(groups))},
                       {"warnings", Value::list(std::move(warnings))}});
}

int pools(const lorvane::tool::Args& args) {
    if (args.size() < 2) return voting_usage();
    // These defaults hold when an option is absent. A repeated option overwrites the earlier
    // value, so the last one counts.
    std::string target = "Top 100";
    std::int64_t size = 300;
    // Here args[1] is the file, so the pairs start at 2.
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return voting_usage();
        if (args[i] == "--target") {
            target = args[i + 1];
        } else if (args[i] == "--size") {
            const std::optional<std::int64_t> number = voting_integer(args[i + 1]);
            if (!number) return voting_usage();
            size = *number;
        } else {
            return voting_usage();
        }
    }
    const lorvane::FileContent file = lorvane::read_whole_file(args[1]);
    // An unreadable file is thrown as an error that carries the system's reason, unlike a
    // malformed command line, which returns 2.
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + args[1] + ": " + std::strerror(file.error));
    const Value document = lorvane::parse_json(file.bytes);
    const Value* voting = document.find("voting");
    // The reference binds to the member or to the whole document without a copy, so document has
    // to stay alive while payload is in use.
    const Value& payload = voting != nullptr ? *voting : document;

    const lorvane::engine::VotingPublication publication(payload);
    const auto batch = publication.pools(target, size);
    Value::Items rows;
    rows.reserve(batch->pools.size());
    // Rows follow the iteration order of the batch's pools; no sorting is done here.
    for (const auto& [pair, pool] : batch->pools) rows.push_back(pool_value(pair, *pool));
    // Target and size are taken from the batch, so the line reports what the pools were built for.
    const Value out = Value::map({{"target", batch->target}, {"size", batch->size}, {"pools", Value::list(std::move(rows))}});
    std::cout << lorvane::write_json(out, lorvane::JsonFormat::compact_ascii()) << '\n';
    return 0;
}

int voting_command(const lorvane::tool::Args& args) {
    if (args.empty()) return voting_usage();
    if (args[0] == "meta") return voting_meta(args);
    if (args[0] == "pools") return pools(args);
    return voting_usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("voting", voting_command);
