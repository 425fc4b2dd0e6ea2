#pragma once

// Starting a prepared install command so that it outlives the application:
// its own session, only the three standard streams inherited, and with a log
// its input from the null device and both outputs appended to the log.
// Nothing waits for the child.

#include <cstdint>

#include "features/update/install_plan.h"

namespace lorvane::platform {

// A plan without a log (the Windows installer) has its installer verified
// against the signed release again first. Returns the child's process id;
// failures throw (std::system_error, or the verification's UpdateError).
std::int64_t launch(const update::InstallPlan& plan);

}  // namespace lorvane::platform
