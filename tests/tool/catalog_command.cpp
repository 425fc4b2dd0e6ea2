// catalog decks FILE
//   reads a voting payload, or a map with a "voting" member (a stored Global
//   snapshot), and prints its published deck catalog as one compact JSON
//   line: a list, in catalog order, of {"deck_id", "parent_id", "name",
//   "population", "identity", "label"}.
#include <cstring>
#include <iostream>
#include <string>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "engine/catalog/exact_list_identity.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

int usage() {
    std::cerr << "usage: catalog decks FILE\n";
    return 2;
}

int decks(const lorvane::tool::Args& args) {
    if (args.size() != 2) return usage();
    const lorvane::FileContent file = lorvane::read_whole_file(args[1]);
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + args[1] + ": " + std::strerror(file.error));
    const Value document = lorvane::parse_json(file.bytes);
    const Value* voting = document.find("voting");
    const Value& payload = voting != nullptr ? *voting : document;

    Value::Items rows;
    const lorvane::engine::PublishedDeckCatalog catalog = lorvane::engine::published_deck_catalog(payload);
    for (const lorvane::engine::PublishedDeck& deck : *catalog) {
        rows.push_back(Value::map({{"deck_id", deck.deck_id},
                                   {"parent_id", deck.parent_id},
                                   {"name", deck.name},
                                   {"population", deck.population},
                                   {"identity", deck.identity},
                                   {"label", deck.label}}));
    }
    std::cout << lorvane::write_json(Value::list(std::move(rows)), lorvane::JsonFormat::compact_ascii()) << '\n';
    return 0;
}

int run(const lorvane::tool::Args& args) {
    if (args.empty()) return usage();
    if (args[0] == "decks") return decks(args);
    return usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("catalog", run);
