#include "features/advisor/controller/variations.h"

#include <string>

#include "base/text.h"
#include "engine/catalog/catalog_edition_store.h"

namespace lorvane::advisor {

VariationScope variation_scope(const runtime::CalculationRequestBuilder& builder, std::int64_t global_serial) {
    const runtime::CalculationRequest request = builder.capture(
        "variation-scope", {std::string("metadata"), std::string(engine::CATALOG_EDITIONS_DATASET)}, Value(),
        std::string("ALL"));
    VariationScope scope;
    scope.global_serial = global_serial;
    for (const runtime::DatasetStamp& stamp : request.inputs()->versions().stamps()) {
        if (stamp.key().dataset() == "metadata") scope.metadata_revision = stamp.revision();
        if (stamp.key().dataset() == engine::CATALOG_EDITIONS_DATASET) scope.editions_revision = stamp.revision();
    }
    return scope;
}

Value scope_value(const VariationScope& scope) {
    return Value::tuple({Value(scope.global_serial), Value(scope.metadata_revision), Value(scope.editions_revision)});
}

Value catalog_edition_for(const Value& editions, const Value& published_deck_catalog) {
    if (!editions.is_sequence() || !published_deck_catalog.is_map()) return Value::map({});
    const Value* version = published_deck_catalog.find("classifier_version");
    if (version == nullptr || version->is_null()) return Value::map({});
    const std::string wanted = text_form(*version);
    for (const Value& edition : editions.items()) {
        if (!edition.is_map()) continue;
        const Value* candidate = edition.find("version");
        if (candidate != nullptr && !candidate->is_null() && text_form(*candidate) == wanted) return edition;
    }
    return Value::map({});
}

}  // namespace lorvane::advisor
