// deck-code decode CODE:
//   {"format":N,"heroes":[DBF],"cards":[[DBF,COUNT],...],"sideboards":[]} with
//   the cards sorted by dbf id and their copies summed. Only the main deck is
//   read, so "sideboards" is always empty.
// deck-code encode JSON [--cards FILE]: the code of a deck of that shape, or
//   null. FILE is a card list (a JSON list of card records, or a map with
//   "cards") that gives the card id, "collectible" and classes of a dbf id;
//   without it, or for a dbf id it lacks, the card id is the dbf id as text.
//   The code names the first hero: the deck gets an explicit class whose hero
//   that is, so the class rules are left to the unit tests.
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "cards/decks/deck_codes.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

constexpr std::string_view TOOL_DECK_CLASS = "DECK";

int deck_code_usage() {
    std::cerr << "usage: deck-code decode CODE | deck-code encode JSON [--cards FILE]\n";
    return 2;
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw lorvane::ValueError("Cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int decode(const std::string& code) {
    const auto contents = lorvane::cards::read_deck_code(code);
    std::map<std::int64_t, std::int64_t> copies;
    for (const auto& entry : contents.entries) copies[entry.dbf_id] += entry.copies;
    Value::Items cards;
    for (const auto& [dbf_id, count] : copies) cards.push_back(Value::list({Value(dbf_id), Value(count)}));
    const auto answer = Value::map({
        {"format", contents.format_id},
        {"heroes", Value::list({Value(contents.hero_dbf)})},
        {"cards", Value::list(std::move(cards))},
        {"sideboards", Value::list({})},
    });
    std::cout << lorvane::write_json(answer, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

// Card records of a card list by dbf id.
std::map<std::int64_t, Value> cards_by_dbf(const Value& list) {
    const Value& records = list.is_map() ? list["cards"] : list;
    std::map<std::int64_t, Value> by_dbf;
    for (const Value& record : records.items()) {
        const Value* dbf_id = record.find("dbfId");
        if (dbf_id == nullptr) dbf_id = record.find("dbf_id");
        if (dbf_id == nullptr) continue;
        if (const auto number = lorvane::read_int(*dbf_id)) by_dbf.emplace(*number, record);
    }
    return by_dbf;
}

int encode(const std::string& json, const std::map<std::int64_t, Value>& known) {
    const Value deck = lorvane::parse_json(json);
    const std::int64_t format_id = lorvane::read_int(deck["format"]).value_or(lorvane::cards::STANDARD_FORMAT_ID);
    const Value& heroes = deck["heroes"];
    const std::int64_t hero =
        heroes.is_sequence() && heroes.size() > 0 ? lorvane::read_int(heroes.at(0)).value_or(0) : 0;

    Value::Items rows;
    const Value& cards = deck["cards"];
    for (const Value& pair : cards.is_sequence() ? cards.items() : Value::Items{}) {
        const Value& dbf_id = pair.at(0);
        const auto number = lorvane::read_int(dbf_id);
        const auto card = number ? known.find(*number) : known.end();
        std::vector<Value::Entry> row{
            {"card_id", card != known.end() ? card->second["id"] : Value(lorvane::text_form(dbf_id))},
            {"dbf_id", dbf_id},
            {"copies", pair.at(1)},
        };
        if (card != known.end()) {
            for (const char* key : {"collectible", "classes"}) {
                if (const Value* value = card->second.find(key)) row.emplace_back(key, *value);
            }
            if (const Value* card_class = card->second.find("cardClass")) row.emplace_back("card_class", *card_class);
        }
        rows.push_back(Value::map(std::move(row)));
    }
    const std::map<std::string, std::int64_t> heroes_by_class{{std::string(TOOL_DECK_CLASS), hero}};
    const auto code = lorvane::cards::encode_deck_code(Value::list(std::move(rows)), heroes_by_class, format_id,
                                                       std::string(TOOL_DECK_CLASS));
    std::cout << (code ? *code : "null") << '\n';
    return 0;
}

int deck_code_command(const lorvane::tool::Args& args) {
    if (args.size() == 2 && args[0] == "decode") return decode(args[1]);
    if (args.size() == 2 && args[0] == "encode") return encode(args[1], {});
    if (args.size() == 4 && args[0] == "encode" && args[2] == "--cards") {
        return encode(args[1], cards_by_dbf(lorvane::parse_json(read_text_file(args[3]))));
    }
    return deck_code_usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("deck-code", deck_code_command);
