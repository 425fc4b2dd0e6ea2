// help SUBCOMMAND ARGS...: the help book's chapters and pages and the room
// guide's strip model, one JSON line each.
//
//   help chapter TOPIC [--body B] [--example E]
//   help page KEY N [--body B]
//   help lodge-guide KEY
#include <algorithm>
#include <charconv>
#include <iostream>

#include "base/json.h"
#include "features/help/help_content.h"
#include "features/help/lodge_content.h"
#include "tool/help_commands.h"

namespace lorvane::tool {

namespace {

// The table is a function-local static, so it is built on first use. Registrations run while
// static objects are being initialised, in no fixed order between source files, and a plain global
// table might not exist yet when the first one arrives. Being a sorted map, it also lists the
// names alphabetically in the usage text.
std::map<std::string, Command>& help_subcommands() {
    static std::map<std::string, Command> table;
    return table;
}

int help_dispatch(const Args& args) {
    // An empty argument list is mapped to end(), so args[0] is never read then, and a missing name
    // gets the same usage text and exit code 2 as an unknown one.
    const auto known = args.empty() ? help_subcommands().end() : help_subcommands().find(args[0]);
    if (known == help_subcommands().end()) {
        std::cerr << "usage: lorvane-test-tool help SUBCOMMAND [ARGS...]\nsubcommands:";
        for (const auto& [name, command] : help_subcommands()) std::cerr << ' ' << name;
        std::cerr << '\n';
        return 2;
    }
    // The handler sees only what follows its own name: "page advisor 1" reaches help_page_command
    // as {"advisor", "1"}.
    return known->second(Args(args.begin() + 1, args.end()));
}

Value help_chapter_json(const std::string& key, const help::book::Chapter& chapter) {
    Value::Items pages;
    for (const auto& page : chapter.pages) {
        Value::Items labels;
        for (const auto& label : page.labels) labels.emplace_back(label);
        pages.push_back(Value::map({{"heading", Value(page.heading)},
                                    {"text", Value(page.text)},
                                    {"labels", Value::list(std::move(labels))}}));
    }
    return Value::map({{"key", Value(key)},
                       {"title", Value(chapter.title)},
                       {"icon", Value(chapter.icon)},
                       {"pages", Value::list(std::move(pages))}});
}

int help_chapter_command(const Args& args) {
    const auto parsed = help_arguments(args, 1, {"body", "example"});
    if (!parsed) return help_usage("chapter TOPIC [--body B] [--example E]");
    // An absent flag reads as an empty string, so leaving out --body and passing --body "" give
    // chapter_for the same input.
    const auto flag = [&](const char* name) {
        const auto found = parsed->flags.find(name);
        return found == parsed->flags.end() ? std::string() : found->second;
    };
    // The key that goes into the JSON is the one chapter_for answers with, not the topic as typed.
    const auto [key, chapter] = help::book::chapter_for(parsed->positional[0], flag("body"), flag("example"));
    std::cout << write_json(help_chapter_json(key, chapter)) << '\n';
    return 0;
}

int help_page_command(const Args& args) {
    const auto parsed = help_arguments(args, 2, {"body"});
    const char* usage = "page KEY N [--body B]";
    if (!parsed) return help_usage(usage);
    const std::string& number = parsed->positional[1];
    int page = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), page);
    // The whole text must be a number: "2x" stops before the end, while "" and a value too large
    // for int set the error. "-1" does pass, so the range is left to help_book_page, and the JSON
    // shows the page the model settled on.
    if (error != std::errc() || end != number.data() + number.size()) return help_usage(usage);
    const auto body = parsed->flags.find("body");
    const auto [key, chapter] =
        help::book::chapter_for(parsed->positional[0], body == parsed->flags.end() ? std::string() : body->second);
    const help::book::HelpBookPageModel model = help::book::help_book_page(key, page, chapter);
    const Value out = Value::map({{"page", Value(model.page)},
                                  {"title", Value(model.title)},
                                  {"narrative", Value(model.narrative)},
                                  {"scene", Value(model.scene)},
                                  {"number", Value(model.number)},
                                  {"reference", Value(model.reference)},
                                  {"previous_enabled", Value(model.previous_enabled)},
                                  {"next_caption", Value(model.next_caption)}});
    std::cout << write_json(out) << '\n';
    return 0;
}

int help_lodge_guide_command(const Args& args) {
    // With no allowed names, any flag pair after KEY is refused.
    const auto parsed = help_arguments(args, 1, {});
    if (!parsed) return help_usage("lodge-guide KEY");
    const help::lodge::LodgeGuideModel model = help::lodge::lodge_guide_model(parsed->positional[0]);
    const Value out = Value::map({{"key", Value(model.key)},
                                  {"speaker", Value(model.speaker)},
                                  {"purpose", Value(model.purpose)},
                                  {"accessible_name", Value(model.accessible_name)}});
    std::cout << write_json(out) << '\n';
    return 0;
}

}  // namespace

bool register_help_subcommand(const std::string& name, Command command) {
    // A name registered twice keeps the later command. The constant true exists only to give the
    // macro's static variable a value to be initialised with.
    help_subcommands()[name] = std::move(command);
    return true;
}

int help_usage(const std::string& text) {
    std::cerr << "usage: lorvane-test-tool help " << text << '\n';
    return 2;
}

std::optional<HelpArguments> help_arguments(const Args& args, std::size_t positional,
                                            std::initializer_list<std::string_view> allowed) {
    // The size test comes first because the subtraction is unsigned and would wrap on too few
    // arguments. The even remainder guarantees that args[i + 1] exists below: {"advisor", "1",
    // "--body"} with two positionals leaves one argument over and is refused.
    if (args.size() < positional || (args.size() - positional) % 2 != 0) return std::nullopt;
    HelpArguments parsed;
    parsed.positional.assign(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(positional));
    for (std::size_t i = positional; i < args.size(); i += 2) {
        // Only the name position is checked for dashes, so a value may itself begin with "--".
        if (!args[i].starts_with("--")) return std::nullopt;
        const std::string name = args[i].substr(2);
        // A repeated flag is refused rather than letting the last one win.
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end() || parsed.flags.contains(name)) {
            return std::nullopt;
        }
        parsed.flags[name] = args[i + 1];
    }
    return parsed;
}

}  // namespace lorvane::tool

LORVANE_TOOL_COMMAND("help", lorvane::tool::help_dispatch);
// The macro builds its variable name from the source line number, so each registration needs a
// line of its own.
LORVANE_HELP_SUBCOMMAND("chapter", lorvane::tool::help_chapter_command);
LORVANE_HELP_SUBCOMMAND("page", lorvane::tool::help_page_command);
LORVANE_HELP_SUBCOMMAND("lodge-guide", lorvane::tool::help_lodge_guide_command);
