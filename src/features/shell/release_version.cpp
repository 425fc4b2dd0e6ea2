/*
 * Copies the version text fixed at build time into a string.
 */
#include "features/shell/release_version.h"

#include "features/update/release_build.h"

namespace lorvane::shell {

std::string release_version() { return LORVANE_RELEASE_VERSION_TEXT; }

}  // namespace lorvane::shell
