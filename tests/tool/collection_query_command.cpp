// collection-query CARDS_FILE COLLECTION_FILE [QUERY_JSON]: the collection
// dataset of a card list (the card-data service's form) and an owned-collection
// payload, queried once. The registry is made of the cards sorted by dbfId,
// all active, without classifier or popularity; the list keyed by "id" is both
// catalog; the scope is ["tool"]. QUERY_JSON may hold "search", "filters"
// ([[key, value], ...]), "ownership", "card_format", "grade", "sorting",
// "page", "page_size" and "popularity". Prints one compact JSON line with the
// totals, the summary's filtered sums, the match and page counts and the
// page's cards with their values; exits 0. Bad files exit 1 with the text on
// standard error.
#include <iostream>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/value.h"
#include "cards/collection/card_collection_value.h"
#include "cards/collection/collection_query.h"
#include "cards/collection/collection_sources.h"
#include "base/file_read.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

Value collection_query_read_json_file(const std::string& path) {
    const lorvane::FileContent content = lorvane::read_whole_file(path);
    if (!content.ok()) throw lorvane::ValueError("Cannot read " + path);
    return lorvane::parse_json(content.bytes);
}

lorvane::cards::CollectionQuery read_query(const Value& json) {
    lorvane::cards::CollectionQuery query;
    if (json.is_null()) return query;
    if (!json.is_map()) throw lorvane::ValueError("Expected a query object");
    if (const Value* v = json.find("search")) query.search = v->as_string();
    if (const Value* v = json.find("filters")) {
        for (const Value& pair : v->items()) query.filters.emplace_back(pair.at(0).as_string(), pair.at(1));
    }
    if (const Value* v = json.find("ownership")) query.ownership = v->as_string();
    if (const Value* v = json.find("card_format")) query.card_format = v->as_string();
    if (const Value* v = json.find("grade"); v != nullptr && !v->is_null()) query.grade = v->as_string();
    if (const Value* v = json.find("sorting")) query.sorting = v->as_string();
    if (const Value* v = json.find("page")) query.page = v->as_int();
    if (const Value* v = json.find("page_size")) query.page_size = v->as_int();
    if (const Value* v = json.find("popularity"); v != nullptr && !v->is_null()) query.popularity = v->as_int();
    return query;
}

int collection_query_command(const lorvane::tool::Args& args) {
    if (args.size() < 2 || args.size() > 3) {
        std::cerr << "usage: collection-query CARDS_FILE COLLECTION_FILE [QUERY_JSON]\n";
        return 2;
    }
    const Value cards = collection_query_read_json_file(args[0]);
    const Value collection = collection_query_read_json_file(args[1]);
    const lorvane::cards::CollectionQuery query =
        read_query(args.size() == 3 ? lorvane::parse_json(args[2]) : Value());
    const auto sources = lorvane::cards::test_support::collection_sources(cards);

    lorvane::cards::CollectionQueryEngine engine;
    const auto result = engine.calculate(sources.registry, sources.catalog, sources.catalog, collection,
                                         {Value("tool")}, query);
    std::vector<Value::Entry> totals;
    for (const std::string_view key : lorvane::cards::TOTAL_KEYS) {
        totals.emplace_back(std::string(key), result.summary[key]);
    }
    std::vector<Value::Entry> summary;
    for (const std::string_view key : lorvane::cards::SUMMARY_FILTERED_KEYS) {
        summary.emplace_back(std::string(key), result.summary[key]);
    }
    Value::Items page;
    for (const Value& card : result.page_cards) {
        const std::string id = card["id"].as_string();
        const lorvane::cards::CardCollectionValue* value = result.dataset->value_of(id);
        const lorvane::cards::CardCollectionValue none{};
        const auto& v = value != nullptr ? *value : none;
        page.push_back(Value::map({{"id", id},
                                   {"owned", v.owned},
                                   {"dust", v.dust},
                                   {"extras", v.extras},
                                   {"craft", v.craft},
                                   {"eligible_copies", v.eligible_copies},
                                   {"unknown_copies", v.unknown_copies}}));
    }
    const Value answer = Value::map({
        {"totals", Value::map(std::move(totals))},
        {"summary", Value::map(std::move(summary))},
        {"matching", static_cast<std::int64_t>(result.matching.size())},
        {"page", result.page},
        {"pages", result.pages},
        {"page_cards", Value::list(std::move(page))},
    });
    std::cout << lorvane::write_json(answer, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("collection-query", collection_query_command);
