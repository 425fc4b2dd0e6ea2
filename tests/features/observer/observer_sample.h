#pragma once

// Observer artifacts of real shape made from a seed and decoded as the client
// decodes them: the small one is the engine tests' week of the real-size meta,
// the large one a whole field of 120 archetypes over 12 rank keys, each in
// four regions and once without region, across 336 slots (about 2.4 million
// samples when every slot is filled). The same
// options give the same artifact on every platform (splitmix64).

#include <cstdint>

#include "base/value.h"

namespace lorvane::test {

// The end of every sample artifact: the slot of 2026-04-23T12:00:00Z.
inline constexpr std::int64_t OBSERVER_SAMPLE_END = 1776945600;

struct ObserverSampleOptions {
    bool large = false;
    // The share of slots of a large row that carry a sample: 25 or 100.
    int fill_percent = 100;
    std::uint64_t seed = 20260423;
};

// The decoded artifact (rows, series, start_at, end_at, total).
[[nodiscard]] Value observer_sample(const ObserverSampleOptions& options = {});

// The raw, undecoded form of the same artifact.
[[nodiscard]] Value observer_sample_raw(const ObserverSampleOptions& options = {});

}  // namespace lorvane::test
