#include "capture/live/secret_evidence.h"

#include "capture/logs/power_log.h"

namespace lorvane::capture {

// No secret is ruled out yet: nothing is recorded and the snapshot is empty.
void SecretEvidenceTracker::observe(const PowerLogEvent& /*event*/, const SecretObservation& /*seen*/) {}

SecretExclusions SecretEvidenceTracker::snapshot() const { return {}; }

}  // namespace lorvane::capture
