#pragma once

// The development server's sample data: one coherent published runtime of
// the build 240397 card list (universe 13 "u-35", patch "35.2") with its
// timeline, a statistics publication whose decks are real 30-card lists, a
// classifier edition and an Observer artifact.

#include <chrono>

#include "base/value.h"
#include "support/published_runtime.h"

namespace lorvane::devserver {

inline constexpr std::int64_t SAMPLE_UNIVERSE_ID = 13;
inline constexpr const char* SAMPLE_UNIVERSE_UID = "u-35";
inline constexpr const char* SAMPLE_PATCH = "35.2";
inline constexpr std::int64_t SAMPLE_STATS_VERSION = 41;
inline constexpr std::int64_t SAMPLE_CLASSIFIER_VERSION = 12;

class DevSampleKit {
public:
    // The timeline's bootstrap starts 30 days before `made`.
    explicit DevSampleKit(std::chrono::system_clock::time_point made = std::chrono::system_clock::now());

    [[nodiscard]] const test::PublishedRuntime& runtime() const noexcept { return runtime_; }
    [[nodiscard]] const Value& stats() const noexcept { return stats_; }
    [[nodiscard]] const Value& classifier() const noexcept { return classifier_; }
    [[nodiscard]] const Value& observer() const noexcept { return observer_; }

    // The manifest at "/manifest" and every artifact at "/artifacts/" + key.
    void serve(test::LoopbackServer& server) const { runtime_.serve(server); }

private:
    test::PublishedRuntime runtime_;
    Value stats_;
    Value classifier_;
    Value observer_;
};

}  // namespace lorvane::devserver
