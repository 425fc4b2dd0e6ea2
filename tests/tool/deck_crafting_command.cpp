// deck-crafting CODE CARDS_FILE COLLECTION_FILE [--reserve N]: the collection
// status of the main deck of CODE in the owned-collection payload of
// COLLECTION_FILE, with the card records of CARDS_FILE (a JSON list in the
// card-data service's form) as metadata, as one compact JSON line:
//
//   {"known","required","missing","dust","exact","unknown","unlocks",
//    "shortfall","complete_list","captured_at","label",
//    "reserve_available" (only with --reserve),
//    "full_cost":{"dust","unknown","free"},
//    "cards":[{"card_id","dbf_id","rarity","set","required","owned",
//              "missing","dust","provided_by"}]}
//
// null for undetermined values. The card rows are one per dbf id of the code,
// ascending, copies summed: {"card_id" (the record's "id", else the dbf id in
// decimal), "dbf_id", "copies", and "collectible", "rarity" and "set" where
// the record has them}. A file that cannot be read or parsed, or a bad code,
// exits 1 with the error on standard error.
#include <iostream>
#include <map>
#include <optional>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "cards/decks/deck_codes.h"
#include "cards/decks/deck_collection.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

int deck_crafting_usage() {
    std::cerr << "usage: deck-crafting CODE CARDS_FILE COLLECTION_FILE [--reserve N]\n";
    return 2;
}

Value deck_crafting_read_json_file(const std::string& path) {
    const lorvane::FileContent content = lorvane::read_whole_file(path);
    if (!content.ok()) throw lorvane::ValueError("Cannot read " + path);
    return lorvane::parse_json(content.bytes);
}

Value deck_crafting_optional_int(const std::optional<std::int64_t>& value) { return value ? Value(*value) : Value(); }

Value field_or_null(const Value& row, std::string_view key) {
    const Value* found = row.find(key);
    return found != nullptr ? *found : Value();
}

int deck_crafting_command(const lorvane::tool::Args& args) {
    if (args.size() != 3 && args.size() != 5) return deck_crafting_usage();
    std::optional<std::int64_t> reserve;
    if (args.size() == 5) {
        if (args[3] != "--reserve") return deck_crafting_usage();
        reserve = lorvane::read_int(Value(args[4]));
        if (!reserve) return deck_crafting_usage();
    }
    const lorvane::cards::DeckCodeContents contents = lorvane::cards::read_deck_code(args[0]);
    const Value list = deck_crafting_read_json_file(args[1]);
    if (!list.is_list()) throw lorvane::ValueError("Cards file is not a JSON list: " + args[1]);
    const Value collection = deck_crafting_read_json_file(args[2]);

    std::map<std::int64_t, const Value*> by_dbf;
    std::vector<Value::Entry> metadata;
    for (const Value& record : list.items()) {
        if (!record.is_map()) continue;
        if (const auto dbf_id = lorvane::read_int(record["dbfId"])) by_dbf.emplace(*dbf_id, &record);
        if (const Value& id = record["id"]; id.is_string()) metadata.emplace_back(id.as_string(), record);
    }
    std::map<std::int64_t, std::int64_t> copies;
    for (const auto& entry : contents.entries) copies[entry.dbf_id] += entry.copies;

    Value::Items rows;
    std::map<std::string, Value> row_of;
    for (const auto& [dbf_id, count] : copies) {
        const auto found = by_dbf.find(dbf_id);
        static const Value NO_RECORD = Value::map({});
        const Value& record = found != by_dbf.end() ? *found->second : NO_RECORD;
        const std::string card_id = record["id"].is_string() ? record["id"].as_string() : std::to_string(dbf_id);
        std::vector<Value::Entry> fields{{"card_id", card_id}, {"dbf_id", dbf_id}, {"copies", count}};
        for (const char* key : {"collectible", "rarity", "set"}) {
            if (const Value* value = record.find(key)) fields.emplace_back(key, *value);
        }
        Value row = Value::map(std::move(fields));
        row_of.emplace(card_id, row);
        rows.push_back(std::move(row));
    }
    const Value card_rows = Value::list(std::move(rows));
    const Value metadata_map = Value::map(std::move(metadata));

    const auto status = lorvane::cards::deck_collection_status(card_rows, collection, metadata_map);
    const auto full = lorvane::cards::deck_crafting_cost(card_rows, metadata_map);

    Value::Items cards;
    for (const auto& [card_id, card] : status.cards) {
        const auto row = row_of.find(card_id);
        const Value& source = row != row_of.end() ? row->second : Value();
        cards.push_back(Value::map({
            {"card_id", card_id},
            {"dbf_id", field_or_null(source, "dbf_id")},
            {"rarity", field_or_null(source, "rarity")},
            {"set", field_or_null(source, "set")},
            {"required", card.required},
            {"owned", deck_crafting_optional_int(card.owned)},
            {"missing", deck_crafting_optional_int(card.missing)},
            {"dust", deck_crafting_optional_int(card.dust)},
            {"provided_by", card.provided_by ? Value(*card.provided_by) : Value()},
        }));
    }
    std::vector<Value::Entry> answer{
        {"known", status.known},
        {"required", status.required},
        {"missing", deck_crafting_optional_int(status.missing)},
        {"dust", deck_crafting_optional_int(status.dust)},
        {"exact", status.exact},
        {"unknown", status.unknown},
        {"unlocks", status.unlocks},
        {"shortfall", deck_crafting_optional_int(status.shortfall)},
        {"complete_list", status.complete_list},
        {"captured_at", status.captured_at},
        {"label", lorvane::cards::crafting_label(status)},
    };
    if (reserve) answer.emplace_back("reserve_available", lorvane::cards::reserve_crafting_available(status, *reserve));
    answer.emplace_back("full_cost", Value::map({{"dust", full.dust}, {"unknown", full.unknown}, {"free", full.free}}));
    answer.emplace_back("cards", Value::list(std::move(cards)));
    std::cout << lorvane::write_json(Value::map(std::move(answer)), lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("deck-crafting", deck_crafting_command);
