#pragma once

// The runtime's clock is the history contract's clock, unchanged.

#include "contract/clock.h"

namespace lorvane::runtime {

using contract::bucket_start;
using contract::deadline_wait_ms;
using contract::INVALID_BUCKET_WIDTH;
using contract::INVALID_TIME_CONTEXT;
using contract::next_publication_slot;
using contract::SYSTEM_CLOCK;
using contract::TimeBucketClock;
using contract::TimeContext;

}  // namespace lorvane::runtime
