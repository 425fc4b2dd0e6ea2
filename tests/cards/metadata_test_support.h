#pragma once

// Metadata layers made from the card-list extract. Each source keeps other
// fields of the real rows, so a test can tell where a value came from:
// - related: "id" and "text" of every extract card, plus REL_ONLY;
// - bundled: "id", "dbfId" and "cost", plus OLD_FLAME (an old id that
//   shares Flame Lance's dbf id) and BAD_DBF (dbf id "abc");
// - display: the full rows without TIME_005 and with no "cost" for Frostbolt;
// - approved: empty.

#include <string>
#include <vector>

#include "cards/card_test_support.h"
#include "cards/metadata/card_metadata.h"

namespace lorvane::cards::test_support {

inline constexpr const char* BUNDLED_ORIGIN = "/app/assets/card_metadata.json";
inline constexpr const char* DISPLAY_ORIGIN = "/profile/card_metadata/cards.collectible.json";
inline constexpr const char* DISPLAY_URL = "https://api.hearthstonejson.com/v1/latest/enUS/cards.collectible.json";
inline constexpr const char* FROSTBOLT = "CORE_CS2_024";

inline const Value& extract_rows() {
    static const Value rows = load_json("cards/cards_extract.json");
    return rows;
}

// The row with only the named fields it has, in that order.
inline Value project(const Value& row, const std::vector<std::string>& fields) {
    std::vector<Value::Entry> kept;
    for (const std::string& field : fields) {
        if (const Value* value = row.find(field)) kept.emplace_back(field, *value);
    }
    return Value::map(std::move(kept));
}

inline Value related_raw() {
    std::vector<Value::Entry> by_id;
    for (const Value& row : extract_rows().items()) {
        by_id.emplace_back(row["id"].as_string(), project(row, {"id", "text"}));
    }
    by_id.emplace_back("REL_ONLY", Value::map({{"id", "REL_ONLY"}, {"text", "Only in the related catalog"}}));
    return Value::map(std::move(by_id));
}

inline Value bundled_raw() {
    std::vector<Value> rows;
    for (const Value& row : extract_rows().items()) rows.push_back(project(row, {"id", "dbfId", "cost"}));
    rows.push_back(Value::map({{"id", "OLD_FLAME"}, {"dbfId", 2539}, {"cost", 4}}));
    rows.push_back(Value::map({{"id", "BAD_DBF"}, {"dbfId", "abc"}}));
    return Value::map({{"cards", Value::list(std::move(rows))},
                       {"heroDbfClasses", Value::map({{"637", "Mage"}, {"7", "WARRIOR"}})}});
}

inline Value display_raw() {
    std::vector<Value> rows;
    for (const Value& row : extract_rows().items()) {
        if (row["id"] == Value("TIME_005")) continue;
        rows.push_back(row["id"] == Value(FROSTBOLT) ? edited(row, [](MutableValue& r) { r.erase("cost"); }) : row);
    }
    return Value::list(std::move(rows));
}

inline MetadataLayers extract_layers() {
    return {decode_metadata_layer("related", related_raw()),
            decode_metadata_layer("bundled", bundled_raw(), BUNDLED_ORIGIN),
            decode_metadata_layer("display", display_raw(), DISPLAY_ORIGIN, DISPLAY_URL),
            decode_metadata_layer("approved", Value::list({}))};
}

// The layers with one replaced.
inline MetadataLayers with_layer(MetadataLayers layers, std::shared_ptr<const MetadataLayer> layer) {
    for (auto& held : layers) {
        if (held->source == layer->source) held = layer;
    }
    return layers;
}

}  // namespace lorvane::cards::test_support
