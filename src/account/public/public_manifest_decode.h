#pragma once

// Accepts or rejects the public manifest: schema 1 of type "public-runtime"
// whose active universe has a uid and the same universe id as the active patch.

#include <string_view>

#include "base/error.h"
#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view INVALID_RUNTIME_MANIFEST = "Invalid runtime manifest";
inline constexpr std::string_view MANIFEST_UNIVERSE_MISMATCH = "Runtime manifest universe mismatch";

class RuntimeManifestError : public ValueError {
public:
    using ValueError::ValueError;
    [[nodiscard]] std::string_view kind() const noexcept override { return "RuntimeManifestError"; }
};

class PublicManifestDecoder {
public:
    // The whole manifest, frozen; every member beyond the checked ones passes
    // through unchanged.
    [[nodiscard]] static Value decode(std::string_view bytes);
};

}  // namespace lorvane::account
