#pragma once

// Exact-list variations: the scope a group's lists were loaded in and the
// catalog edition that the accepted result's published catalog names.

#include <cstdint>

#include "base/value.h"
#include "runtime/calculation/calculation.h"

namespace lorvane::advisor {

// (Global snapshot serial, metadata revision, catalog_editions revision): the
// serial is raised whenever the window's Global snapshot value is not the
// very one seen before.
struct VariationScope {
    std::int64_t global_serial = 0;
    std::int64_t metadata_revision = 0;
    std::int64_t editions_revision = 0;
    friend bool operator==(const VariationScope&, const VariationScope&) = default;
};

// The scope now: a "variation-scope" lease of metadata and catalog_editions
// over every region.
[[nodiscard]] VariationScope variation_scope(const runtime::CalculationRequestBuilder& builder,
                                             std::int64_t global_serial);

// The scope as a value a group keeps, and back.
[[nodiscard]] Value scope_value(const VariationScope& scope);

// The first edition whose "version" as text equals the catalog's
// "classifier_version" as text; the empty map when none does.
[[nodiscard]] Value catalog_edition_for(const Value& editions, const Value& published_deck_catalog);

}  // namespace lorvane::advisor
