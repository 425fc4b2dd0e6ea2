/*
 * Unpacks the gzipped related-card catalog into a map of card id to row, treating it as optional
 * data. Both public functions run the same decode step, one on bytes in hand and one on a file,
 * and turn failures into an empty map.
 */
#include "cards/catalog/related_catalog.h"

#include <utility>
#include <vector>

#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "net/artifact_decode.h"
#include "runtime/profile/artwork_assets.h"

namespace lorvane::cards {

namespace {

// May throw, so its callers wrap it. A wrong envelope discards the whole catalog, while a bad row
// costs only that row.
Value decode(std::string_view gzip_bytes) {
    const std::string text = net::BoundedArtifactDecoder().gunzip_one(gzip_bytes);
    if (!is_valid_utf8(text)) return Value::map({});
    const Value data = parse_json(text);
    if (!data.is_map()) return Value::map({});
    const Value& schema = data["schema_version"];
    // The type is tested before the value, so a version written as the text "1" is refused too.
    if (!schema.is_int() || schema.as_int() != RELATED_CATALOG_SCHEMA) return Value::map({});
    const Value& cards = data["cards"];
    if (!cards.is_list()) return Value::map({});
    std::vector<Value::Entry> rows;
    rows.reserve(cards.items().size());
    for (const Value& row : cards.items()) {
        if (!row.is_map()) continue;
        const Value* id = row.find("id");
        if (is_empty_value(id)) continue;
        rows.emplace_back(text_form(*id), row);
    }
    return Value::map(std::move(rows));
}

}  // namespace

Value decode_related_catalog(std::string_view gzip_bytes) noexcept {
    try {
        return decode(gzip_bytes);
    } catch (...) {
        // Any failure, memory included, leaves the layer empty.
        return Value::map({});
    }
}

Value load_related_catalog(std::optional<std::filesystem::path> path) noexcept {
    try {
        // Inside the try, so that a failure to resolve the path also gives the empty map; an
        // exception leaving a noexcept function would end the process.
        const std::filesystem::path file = path ? *path : runtime::asset_path(RELATED_CATALOG_FILE);
        const FileContent content = read_whole_file(file);
        if (!content.ok()) return Value::map({});
        return decode(content.bytes);
    } catch (...) {
        return Value::map({});
    }
}

}  // namespace lorvane::cards
