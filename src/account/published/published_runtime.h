#pragma once

// The active statistics publication joined to a card registry, and the names
// under which the window, the public registry and onboarding call the
// assembler's two steps. Blocks; run it on a background thread.

#include <string_view>
#include <utility>

#include "account/published/published_runtime_assembler.h"
#include "base/value.h"

namespace lorvane::account {

class Api;

inline constexpr std::string_view NO_ACTIVE_STATS_VERSION = "No active public stats version";
inline constexpr std::string_view STATS_POINTER_VERSION_MISMATCH = "Stats active pointer/version mismatch";
inline constexpr std::string_view STATS_POINTER_UNIVERSE_MISMATCH = "Stats active/artifact universe mismatch";
inline constexpr std::string_view STATS_POINTER_CLASSIFIER_MISMATCH = "Stats active/artifact classifier mismatch";

// The statistics step (PublishedRuntimeAssembler::from_stats).
[[nodiscard]] inline Value merge_direct_publication(const Value& card_registry, const Value& statistics) {
    return PublishedRuntimeAssembler::from_stats(card_registry, statistics);
}

// The classifier step (PublishedRuntimeAssembler::with_classifier).
[[nodiscard]] inline Value merge_direct_classifier(const Value& runtime_registry, const Value& classifier) {
    return PublishedRuntimeAssembler::with_classifier(runtime_registry, classifier);
}

// The manifest's statistics pointer (its ApiError "Publication not ready:
// stats", 404, passes), whose "version" (missing = 0) must be at least 1
// (else ValueError NO_ACTIVE_STATS_VERSION); that publication read under the
// pointer's sizes, whose "version", "universe_id" and "classifier_version"
// (integers, missing = 0) must be the pointer's, checked in that order
// (ValueErrors STATS_POINTER_*). Answers (the statistics step on the card
// registry, the statistics).
[[nodiscard]] std::pair<Value, Value> fetch_direct_publication(Api& public_client, const Value& card_registry);

// fetch_direct_publication's requests and checks without the statistics
// step: the statistics alone, which need no card registry.
[[nodiscard]] Value fetch_direct_statistics(Api& public_client);

}  // namespace lorvane::account
