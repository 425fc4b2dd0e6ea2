// catalog decks FILE
//   reads a voting payload, or a map with a "voting" member (a stored Global
//   snapshot), and prints its published deck catalog as one compact JSON
//   line: a list, in catalog order, of {"deck_id", "parent_id", "name",
//   "population", "identity", "label"}.
// catalog edition FILE
//   reads {"registry", "metadata" (card id → record), "heroes_by_class"} and
//   prints the catalog edition of the registry as one compact JSON line:
//   {"identity", "version", "universe", "canonical" (the text the identity
//   hashes), "entries": [{"key", "name", "cls", "anchor_key", "cards":
//   [[card id, copies], …], "code", "kind", "name_status" (active entries
//   only)}]}.
// catalog revision CURRENT PREVIOUS
//   reads two editions and prints the revision report between them as one
//   compact JSON line: {"html", "changes": [{"kind", "entry", "added",
//   "removed", "previous_name" (updates only)}]}.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/catalog_views.h"
#include "engine/catalog/exact_list_identity.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

int catalog_usage() {
    std::cerr << "usage: catalog decks FILE | catalog edition FILE | catalog revision CURRENT PREVIOUS\n";
    return 2;
}

Value read_document(const std::string& path) {
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + path + ": " + std::strerror(file.error));
    return lorvane::parse_json(file.bytes);
}

int decks(const lorvane::tool::Args& args) {
    if (args.size() != 2) return catalog_usage();
    const Value document = read_document(args[1]);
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

int edition(const lorvane::tool::Args& args) {
    if (args.size() != 2) return catalog_usage();
    const Value inputs = read_document(args[1]);
    const Value& registry = inputs["registry"];
    lorvane::engine::EditionDecks decks;
    decks.metadata = inputs["metadata"].is_map() ? inputs["metadata"] : Value::map({});
    if (const Value& heroes = inputs["heroes_by_class"]; heroes.is_map()) {
        for (const auto& [cls, hero] : heroes.as_map()) {
            if (const std::optional<std::int64_t> dbf = lorvane::read_int(hero)) decks.heroes_by_class.emplace(cls, *dbf);
        }
    }
    const Value built = lorvane::engine::edition_from_registry(registry, decks);

    Value::Items entries;
    for (const Value& entry : built["entries"].items()) {
        Value::Items cards;
        for (const Value& card : entry["cards"].items()) cards.push_back(Value::list({card["card_id"], card["copies"]}));
        std::vector<Value::Entry> fields{{"key", entry["key"]},
                                         {"name", entry["name"]},
                                         {"cls", entry["cls"]},
                                         {"anchor_key", entry["anchor_key"]},
                                         {"cards", Value::list(std::move(cards))},
                                         {"code", entry["code"]},
                                         {"kind", entry["kind"]}};
        if (const Value* status = entry.find("name_status")) fields.emplace_back("name_status", *status);
        entries.push_back(Value::map(std::move(fields)));
    }
    const Value out = Value::map({{"identity", built["identity"]},
                                  {"version", built["version"]},
                                  {"universe", built["universe"]},
                                  {"canonical", lorvane::engine::canonical_edition_text(registry, built["entries"])},
                                  {"entries", Value::list(std::move(entries))}});
    std::cout << lorvane::write_json(out, lorvane::JsonFormat::compact_ascii()) << '\n';
    return 0;
}

int revision(const lorvane::tool::Args& args) {
    if (args.size() != 3) return catalog_usage();
    const lorvane::engine::CatalogRevisionModel report =
        lorvane::engine::catalog_revision_model(read_document(args[1]), read_document(args[2]));
    const Value out = Value::map({{"html", report.html}, {"changes", report.changes}});
    std::cout << lorvane::write_json(out, lorvane::JsonFormat::compact_ascii()) << '\n';
    return 0;
}

int catalog_command(const lorvane::tool::Args& args) {
    if (args.empty()) return catalog_usage();
    if (args[0] == "decks") return decks(args);
    if (args[0] == "edition") return edition(args);
    if (args[0] == "revision") return revision(args);
    return catalog_usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("catalog", catalog_command);
