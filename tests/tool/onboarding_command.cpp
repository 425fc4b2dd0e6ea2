// onboarding choices --reports FILE --allowance JSON [--remembered P]
// [--selected P]: the welcome dialog's source choices over the reports file
// (a JSON map of provider to report) and the allowance, with the import
// caption of the selection, as one JSON line.
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "base/json.h"
#include "features/onboarding/onboarding_view_model.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

// Returns the exit code 2 itself so that callers can write "return onboarding_usage()"; a reports
// file that cannot be opened ends with 1 instead.
int onboarding_usage() {
    std::cerr << "usage: onboarding choices --reports FILE --allowance JSON [--remembered P] [--selected P]\n";
    return 2;
}

// Collects the flags, parses the reports and the allowance, lets the builder make the choices
// model and copies that model into one JSON object.
int onboarding_command(const lorvane::tool::Args& args) {
    if (args.empty() || args[0] != "choices") return onboarding_usage();
    std::optional<std::string> reports_file;
    std::optional<std::string> allowance_text;
    std::optional<std::string> remembered;
    std::optional<std::string> selected;
    // Walks flag and value pairs from index 1. The bound i + 1 keeps args[i + 1] valid, so a last
    // flag without a value is not visited here and is left to the parity check after the loop.
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        const std::string& flag = args[i];
        if (flag == "--reports") {
            reports_file = args[i + 1];
        } else if (flag == "--allowance") {
            allowance_text = args[i + 1];
        } else if (flag == "--remembered") {
            remembered = args[i + 1];
        } else if (flag == "--selected") {
            selected = args[i + 1];
        } else {
            return onboarding_usage();
        }
    }
    // A well-formed command has an odd number of arguments, "choices" plus pairs. "choices
    // --reports F --allowance" has four, so it is refused here. The two required flags are also
    // checked here, since both optionals are dereferenced below.
    if (args.size() % 2 == 0 || !reports_file || !allowance_text) return onboarding_usage();
    // Binary mode hands the parser the file's bytes without any line-end translation.
    std::ifstream input(*reports_file, std::ios::binary);
    if (!input) {
        std::cerr << "cannot read " << *reports_file << '\n';
        return 1;
    }
    std::ostringstream text;
    text << input.rdbuf();
    using Builder = lorvane::onboarding::OnboardingViewModelBuilder;
    const Value reports = lorvane::parse_json(text.str());
    const Value allowance = lorvane::parse_json(*allowance_text);
    // The optionals are passed on as they are, so the builder can tell a flag that was not given
    // from one given an empty value.
    const auto model = Builder::choices(reports, allowance, remembered, selected);
    Value::Items sources;
    for (const auto& source : model.sources) {
        sources.push_back(Value::map({{"provider", Value(source.provider)},
                                      {"enabled", Value(source.enabled)},
                                      {"count", Value(source.count)},
                                      {"detail", Value(source.detail)},
                                      {"accessible_name", Value(source.accessible_name)},
                                      {"tooltip", Value(source.tooltip)}}));
    }
    // The caption needs a provider, so it is built when the model has a selection; otherwise a
    // default Value keeps the "caption" field in the output.
    const Value caption =
        model.selected ? Value(Builder::selection(*model.selected, allowance, model.multiple)) : Value();
    const Value out = Value::map({{"sources", Value::list(std::move(sources))},
                                  {"selected", model.selected ? Value(*model.selected) : Value()},
                                  {"multiple", Value(model.multiple)},
                                  {"source_height", Value(model.source_height)},
                                  {"status", Value(model.status)},
                                  {"caption", caption}});
    std::cout << lorvane::write_json(out) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("onboarding", onboarding_command);
