#pragma once

#include <string_view>

namespace lorvane {

// True when the 64-byte signature is a valid Ed25519 signature of the message
// under the 32-byte raw public key. Any other length, an unusable key or a
// failure of the crypto library answers false.
[[nodiscard]] bool ed25519_verify(std::string_view public_key, std::string_view signature,
                                  std::string_view message) noexcept;

// True when the bytes make an Ed25519 public key: exactly 32 bytes that the
// crypto library accepts as a raw public key.
[[nodiscard]] bool ed25519_public_key_valid(std::string_view public_key) noexcept;

}  // namespace lorvane
