// patch-items CATALOG.json [--all LABEL] [OBSERVED...]: the patch selector's
// list, one item a line: the code, a tab, the text.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "base/json.h"
#include "features/shell/patch_catalog.h"
#include "tool/tool.h"

namespace {

int patch_items_command(const lorvane::tool::Args& args) {
    if (args.empty()) {
        std::cerr << "usage: lorvane-test-tool patch-items CATALOG.json [--all LABEL] [OBSERVED...]\n";
        // Exit status 2 stands for a wrong call, 1 below for a catalogue that cannot be read.
        return 2;
    }
    std::optional<std::string> all_label;
    std::vector<std::string> observed;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--all" && i + 1 < args.size()) {
            // The increment consumes the label so it is not also taken as an observed value; when
            // the flag is repeated, the last label wins.
            all_label = args[++i];
        } else {
            observed.push_back(args[i]);
        }
    }
    const auto file = lorvane::read_whole_file(args[0]);
    if (!file.ok()) {
        std::cerr << "cannot read " << args[0] << '\n';
        return 1;
    }
    const lorvane::Value catalog = lorvane::parse_json(file.bytes);
    // Observed values are handed over in command line order, and all_label stays without a value
    // unless the flag was given.
    for (const auto& item : lorvane::shell::patch_items(catalog, observed, all_label)) {
        std::cout << item.code << '\t' << item.text << '\n';
    }
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("patch-items", patch_items_command);
