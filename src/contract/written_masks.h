#pragma once

// The wire texts of copy masks this thread wrote last. A game's masks are
// written as base64 for its /match body and read back at once to validate
// that body: a text written here is matched whole instead of being decoded
// again. Nothing else is kept; the texts are this thread's own.

#include <cstdint>
#include <span>
#include <string_view>

namespace lorvane::contract {

// `text` is the standard base64 of `bytes`, as base64_encode writes it;
// `nonzero` lists where the bytes other than zero are, ascending.
void remember_written_mask(std::string_view text, std::string_view bytes, std::span<const std::uint32_t> nonzero);

}  // namespace lorvane::contract
