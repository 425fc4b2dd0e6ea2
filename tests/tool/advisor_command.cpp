// advisor meta [--seed N] [--layout five-v1|cumulative]
//   prints the Advisor inputs of the real-size meta (real_meta_inputs) as one
//   compact JSON line.
// advisor recommend FILE
//   reads Advisor inputs in their stored and published forms ("recipe",
//   "user_id", "friends", "rank_context", "region", "now", "personal",
//   "fealt_records", "global_snapshot", optional "observer" and "patches";
//   FILE "-" is standard input), builds the request and calculates it on a
//   private cache, and prints one line with every vote, ranking and count,
//   enough to recompute them.
// advisor page FILE
//   reads the same inputs, runs them, and prints one line {"page", "wheel",
//   "legend", "hero"}: the page model of the result's top rankings without
//   visuals, the opponent wheel of its distribution with its legend, and the
//   hero of the first row (the empty hero without rows).
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "cards/classes/class_colors.h"
#include "features/advisor/models/advisor_view_model.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

// Goes to standard error so that standard output carries nothing but JSON; the 2 is handed back
// through the calling subcommand as its result.
int usage() {
    std::cerr << "usage: advisor meta [--seed N] [--layout five-v1|cumulative]\n"
                 "       advisor recommend FILE\n"
                 "       advisor page FILE\n";
    return 2;
}

// Options are read as name and value pairs from index 1, because args[0] is the subcommand itself.
// A name without a value ends in the usage text, and a repeated option overrides the earlier one.
int meta(const lorvane::tool::Args& args) {
    lorvane::test::RealMetaOptions options;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return usage();
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == "--seed") {
            const std::optional<std::int64_t> seed = lorvane::read_int(Value(value));
            // Negative seeds are refused before the cast to unsigned, which would turn -1 into
            // 18446744073709551615.
            if (!seed || *seed < 0) return usage();
            options.seed = static_cast<std::uint64_t>(*seed);
        } else if (option == "--layout" && (value == "five-v1" || value == "cumulative")) {
            // The condition above admits just the two layout names, so false here means
            // "cumulative".
            options.five_v1 = value == "five-v1";
        } else {
            return usage();
        }
    }
    std::cout << lorvane::write_json(lorvane::test::real_meta_inputs(options), lorvane::JsonFormat::compact_ascii())
              << '\n';
    return 0;
}

// A file that cannot be read becomes a ValueError with the system's error text. It is not caught
// in this command, so no JSON line is printed for it.
std::string read_input(const std::string& path) {
    if (path == "-") return lorvane::tool::read_stdin();
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + path + ": " + std::strerror(file.error));
    return file.bytes;
}

// An absent text becomes a default Value, not an empty string, so a reader of the JSON can tell
// the two apart.
Value optional_value(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Serves both the hero built from a ranking and the page model's empty hero, so the printed keys
// are the same with and without rows.
Value hero_value(const lorvane::advisor::AdvisorHeroModel& hero) {
    return Value::map({{"name", hero.name},
                       {"score_text", hero.score_text},
                       {"score", hero.score},
                       {"tier", hero.tier},
                       {"summary", hero.summary},
                       {"card_class", optional_value(hero.card_class)},
                       {"edge", hero.edge},
                       {"voice", lorvane::Value::list(Value::Items(hero.voice.begin(), hero.voice.end()))}});
}

// One Advisor run feeds the whole line: the page model and the hero come from its top rankings,
// the wheel from its distribution, and the legend from the wheel.
int page(const lorvane::tool::Args& args) {
    namespace advisor = lorvane::advisor;
    if (args.size() != 2) return usage();
    // Held by value because the run's return object is a temporary that ends with this statement;
    // top below is read from this copy.
    const Value result = lorvane::test::run_advisor(lorvane::parse_json(read_input(args[1]))).result;
    const Value& top = result["top_rankings"];
    // The empty map stands in for the deck visuals, which this command does not build.
    const advisor::AdvisorPageModel model =
        advisor::AdvisorViewModelBuilder::page(result, top, Value::map({}));
    Value::Items groups;
    for (const auto& group : model.groups) {
        groups.push_back(Value::map({{"rank", group.row.rank},
                                     {"title", group.row.title},
                                     {"score", group.row.score},
                                     {"class", group.row.card_class}}));
    }
    const auto& journal = model.empty_journal;
    // The selected row is tested for being set, not for its number, so row 0 prints as 0 and only
    // a missing selection prints as a default Value.
    const Value page_value = Value::map(
        {{"groups", Value::list(std::move(groups))},
         {"blocked", model.blocked},
         {"visible", model.visible},
         {"selected_row", model.selected_row ? Value(*model.selected_row) : Value()},
         {"empty_journal", Value::map({{"title", journal.title},
                                       {"story", journal.story},
                                       {"next_step", journal.next_step},
                                       {"alchemy_visible", journal.alchemy_visible}})}});
    // The wheel takes the class of each opponent from a map keyed by name, so that map is built
    // first.
    std::vector<Value::Entry> classes;
    for (const auto& row : advisor::AdvisorViewModelBuilder::opponents(result["distribution"])) {
        const std::string name = row["opponent"].is_string() ? row["opponent"].as_string() : std::string();
        // An opponent without a text name is keyed "Unknown", but its class is still looked up
        // from the empty name, not from the word "Unknown".
        classes.emplace_back(name.empty() ? "Unknown" : name, lorvane::cards::class_from_label(name));
    }
    const auto wheel = advisor::AdvisorViewModelBuilder::wheel(result["distribution"], Value::map(std::move(classes)));
    Value::Items arcs;
    for (const auto& arc : wheel.arcs) {
        arcs.push_back(Value::map(
            {{"start", arc.start}, {"span", arc.span}, {"middle", arc.middle}, {"end_angle", arc.end_angle}}));
    }
    Value::Items legend;
    // Built from the wheel's own segments rather than from the distribution again, so shares and
    // colors agree with the wheel printed beside them.
    for (const auto& row : advisor::AdvisorViewModelBuilder::legend(wheel.segments)) {
        legend.push_back(Value::map({{"opponent", row.opponent}, {"share", row.share}, {"color", row.color}}));
    }
    // The size check has to come before at(0): a result without rankings has no first row, and the
    // model's empty hero is used instead.
    const auto hero = top.size() > 0 ? advisor::AdvisorViewModelBuilder::hero(top.at(0), Value::map({}))
                                     : model.empty_hero;
    const Value line = Value::map({{"page", page_value},
                                   {"wheel", Value::map({{"segments", wheel.segments},
                                                         {"arcs", Value::list(std::move(arcs))}})},
                                   {"legend", Value::list(std::move(legend))},
                                   {"hero", hero_value(hero)}});
    // The line is complete before anything is written, so an exception in an earlier step leaves
    // no partial JSON on standard output.
    std::cout << lorvane::write_json(line, lorvane::JsonFormat::compact_ascii()) << '\n';
    return 0;
}

// Hands the whole run to advisor_line, where page reads just the run's result. Exactly one FILE is
// accepted; a missing or an extra argument gives the usage text.
int recommend(const lorvane::tool::Args& args) {
    if (args.size() != 2) return usage();
    std::string text;
    if (args[1] == "-") {
        text = lorvane::tool::read_stdin();
    } else {
        const lorvane::FileContent file = lorvane::read_whole_file(args[1]);
        // file.error is passed to strerror as an errno number, so the message names the cause as
        // well as the path.
        if (!file.ok()) throw lorvane::ValueError("Cannot read " + args[1] + ": " + std::strerror(file.error));
        text = file.bytes;
    }
    const Value line = lorvane::test::advisor_line(lorvane::test::run_advisor(lorvane::parse_json(text)));
    std::cout << lorvane::write_json(line, lorvane::JsonFormat::compact_ascii()) << '\n';
    return 0;
}

// The handlers receive args unshortened, with the subcommand still at index 0. That is why
// recommend and page expect a size of 2: "page" and FILE. No arguments or an unknown word end in
// the usage text, and the empty check must stay ahead of the first args[0].
int advisor_command(const lorvane::tool::Args& args) {
    if (args.empty()) return usage();
    if (args[0] == "meta") return meta(args);
    if (args[0] == "recommend") return recommend(args);
    if (args[0] == "page") return page(args);
    return usage();
}

}  // namespace

// "advisor" itself is not part of the arguments the function gets: for "advisor meta --seed 7",
// args[0] is "meta" and args[2] is "7".
LORVANE_TOOL_COMMAND("advisor", advisor_command);
