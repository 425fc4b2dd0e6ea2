/*
 * Throws the recursion StateError here, so the template header needs no base/error.h.
 */
#include "account/public/artifact_requests.h"

#include <string>

#include "base/error.h"

namespace lorvane::account::detail {

void fail_recursive_artifact_request() { throw StateError(std::string(RECURSIVE_ARTIFACT_REQUEST)); }

}  // namespace lorvane::account::detail
