// popularity validate FILE --universe U --hash H --count N
//   validates the card popularity report in FILE and prints
//   {"version":V,"important_categories":[one per position]}
// popularity build EVENTS --universe U --hash H --count N --version V --at T
//     [--since S] [--timeline FILE]
//   records the event list in EVENTS (now = T) into an empty state and prints
//   the report built at T
// popularity key EVENT --count N
//   prints the evidence key of the event in EVENT
// popularity slot T | popularity next T
//   prints the daily slot at or before T, or the next one after T, in epoch
//   seconds
// Output is one compact JSON line.
#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "publications/card_popularity.h"
#include "publications/popularity_publication.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;
namespace popularity = lorvane::publications::popularity;

// Returns the exit status as well, so each bad call can end with a single return of this function.
int popularity_usage() {
    std::cerr << "usage: popularity validate FILE --universe U --hash H --count N\n"
                 "       popularity build EVENTS --universe U --hash H --count N --version V --at T"
                 " [--since S] [--timeline FILE]\n"
                 "       popularity key EVENT --count N\n"
                 "       popularity slot T | popularity next T\n";
    return 2;
}

// The whole text must be a number. For "3x" the parse itself succeeds but stops at the x, and the
// end test refuses it; an empty text fails in from_chars. A leading plus sign is refused too.
std::optional<double> popularity_number(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Follows the same whole-text rule, so "12.5" is refused because parsing stops at the point. A
// value beyond 64 bits comes back as an error, not as a wrapped number.
std::optional<std::int64_t> integer(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Value popularity_read_json_file(const std::string& path) {
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    // Failure leaves by exception and not by exit status, so the verbs can use the result inside
    // an expression.
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + path + ": " + std::strerror(file.error));
    return lorvane::parse_json(file.bytes);
}

void print_popularity(const Value& value) { std::cout << lorvane::write_json(value, lorvane::JsonFormat::compact()) << '\n'; }

// "--name value" pairs after the operand; none when an option repeats or
// lacks its value.
std::optional<std::map<std::string, std::string>> options(const lorvane::tool::Args& args, std::size_t first) {
    std::map<std::string, std::string> out;
    for (std::size_t i = first; i < args.size(); i += 2) {
        // Names are stored with their dashes. A repeated name makes emplace report false and ends
        // the parse. Unknown names are accepted here; the verbs find them by comparing the number
        // of options with what they expect.
        if (i + 1 >= args.size() || !args[i].starts_with("--") || !out.emplace(args[i], args[i + 1]).second) {
            return std::nullopt;
        }
    }
    return out;
}

struct Collection {
    std::int64_t universe;
    std::string hash;
    std::int64_t count;
};

// Shared by validate and build: all three options must be there, and universe and count must be
// whole numbers. The hash is passed on as text without a check of its form.
std::optional<Collection> collection(const std::map<std::string, std::string>& given) {
    const auto universe = given.find("--universe");
    const auto hash = given.find("--hash");
    const auto count = given.find("--count");
    if (universe == given.end() || hash == given.end() || count == given.end()) return std::nullopt;
    const auto u = integer(universe->second);
    const auto n = integer(count->second);
    if (!u || !n) return std::nullopt;
    return Collection{*u, hash->second, *n};
}

int validate(const std::string& file, const std::map<std::string, std::string>& given) {
    const auto target = collection(given);
    // The three options are known to be present once target is set, so a size other than 3 means
    // something extra was given. With a stray "--foo 1" the size is 4 and the usage is printed
    // before the file is read.
    if (!target || given.size() != 3) return popularity_usage();
    const Value report = popularity::validate_report(popularity_read_json_file(file), target->universe, target->hash, target->count);
    Value::Items categories;
    // Positions run from 0 to count - 1, so a count of 3 asks for 0, 1 and 2.
    for (std::int64_t i = 0; i < target->count; ++i) {
        categories.emplace_back(popularity::important_category(report, static_cast<std::size_t>(i)));
    }
    print_popularity(Value::map({{"version", report["version"]}, {"important_categories", Value::list(std::move(categories))}}));
    return 0;
}

int build(const std::string& file, const std::map<std::string, std::string>& given) {
    const auto target = collection(given);
    const auto version_read = given.contains("--version") ? integer(given.at("--version")) : std::nullopt;
    const auto at_read = given.contains("--at") ? popularity_number(given.at("--at")) : std::nullopt;
    if (!target || !version_read || !at_read) return popularity_usage();
    const std::int64_t version = *version_read;
    const double at = *at_read;
    std::optional<double> since;
    // The five are universe, hash, count, version and at. Each optional one found below adds one,
    // so a call with both --since and --timeline must hold exactly 7; any other name makes the
    // sizes differ.
    std::size_t expected = 5;
    if (given.contains("--since")) {
        since = popularity_number(given.at("--since"));
        // A --since that is present but unreadable is an error; it must not pass for one that was
        // left out.
        if (!since) return popularity_usage();
        ++expected;
    }
    Value timeline;
    if (given.contains("--timeline")) {
        timeline = popularity_read_json_file(given.at("--timeline"));
        ++expected;
    }
    if (given.size() != expected) return popularity_usage();

    const Value events = popularity_read_json_file(file);
    if (!events.is_sequence()) throw lorvane::ValueError("The events file must hold a JSON list");
    // Evidence starts empty on every run, so the report depends only on the arguments and files
    // given. Events are recorded in list order, each with the same `at` as the current time, and
    // the report is then built at that same time with the same `since`.
    popularity::RollingEvidence state;
    for (const Value& event : events.items()) {
        (void)popularity::record_evidence(state, event, at, target->universe, target->count, since);
    }
    print_popularity(popularity::build_report(state, target->universe, target->hash, target->count, version, at, since,
                                   timeline));
    return 0;
}

int popularity_command(const lorvane::tool::Args& args) {
    if (args.size() < 2) return popularity_usage();
    const std::string& verb = args[0];
    // These two take a time in place of a file and accept no options, so they are settled before
    // the option parse.
    if (verb == "slot" || verb == "next") {
        const auto now = popularity_number(args[1]);
        if (args.size() != 2 || !now) return popularity_usage();
        const double slot = verb == "slot" ? popularity::daily_slot(*now) : popularity::next_daily_publication(*now);
        // The cast drops any fraction so that the slot prints as a whole number of seconds.
        print_popularity(Value(static_cast<std::int64_t>(slot)));
        return 0;
    }
    // Options start after the verb and its operand; with only those two arguments the map is
    // empty, and each verb then refuses the call for its missing options.
    const auto given = options(args, 2);
    if (!given) return popularity_usage();
    if (verb == "validate") return validate(args[1], *given);
    if (verb == "build") return build(args[1], *given);
    if (verb == "key") {
        const auto count = given->contains("--count") ? integer(given->at("--count")) : std::nullopt;
        // The size test refuses any option besides --count.
        if (!count || given->size() != 1) return popularity_usage();
        print_popularity(Value(popularity::popularity_evidence_key(popularity_read_json_file(args[1]), *count)));
        return 0;
    }
    // Reached by an unknown verb whose options were well formed.
    return popularity_usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("popularity", popularity_command);
