#pragma once

// The statistics fixture in both layouts, for the decoder tests.

#include <array>

#include "base/json.h"
#include "base/value.h"
#include "publications/stats_access.h"
#include "support/fixtures.h"

namespace lorvane::account::test_kit {

inline constexpr const char* STATS_FIXTURE = "publications/stats_native_schema3.json";

// Cumulative: version 41, universe 7, classifier 12, windows ["3d", "24h"].
inline Value cumulative_stats() { return parse_json(test::read_file(test::test_fixture(STATS_FIXTURE))); }

// The same publication in five cohorts, merged in the client's order.
inline Value five_v1_stats() {
    const std::array<Value, 4> c = publications::split_stats_components(cumulative_stats());
    return publications::merge_stats(publications::merge_stats(publications::merge_stats(c[0], c[1]), c[2]), c[3]);
}

}  // namespace lorvane::account::test_kit
