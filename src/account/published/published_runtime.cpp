/*
 * Reads the active statistics publication in two requests, the pointer first and then the version
 * it names, and accepts the artifact only when both agree; a further step can merge it into a card
 * registry.
 */
#include "account/published/published_runtime.h"

#include <string>

#include "account/server/api.h"
#include "base/error.h"
#include "base/text.h"

namespace lorvane::account {
namespace {

std::int64_t int_of(const Value& value) { return read_int(value).value_or(0); }

}  // namespace

std::pair<Value, Value> fetch_direct_publication(Api& public_client, const Value& card_registry) {
    Value statistics = fetch_direct_statistics(public_client);
    Value registry = merge_direct_publication(card_registry, statistics);
    return {std::move(registry), std::move(statistics)};
}

Value fetch_direct_statistics(Api& public_client) {
    const Value pointer = public_client.get_stats_active();
    const std::int64_t version = int_of(pointer["version"]);
    if (version < 1) throw ValueError(std::string(NO_ACTIVE_STATS_VERSION));
    Value statistics = public_client.get_stats_version(Value(version), pointer);
    if (int_of(statistics["version"]) != version) throw ValueError(std::string(STATS_POINTER_VERSION_MISMATCH));
    // Unreadable or missing numbers count as 0 on both sides, so two absent ids agree, while
    // pointer universe 3 against artifact universe 4 is refused.
    if (int_of(statistics["universe_id"]) != int_of(pointer["universe_id"])) {
        throw ValueError(std::string(STATS_POINTER_UNIVERSE_MISMATCH));
    }
    if (int_of(statistics["classifier_version"]) != int_of(pointer["classifier_version"])) {
        throw ValueError(std::string(STATS_POINTER_CLASSIFIER_MISMATCH));
    }
    return statistics;
}

}  // namespace lorvane::account
