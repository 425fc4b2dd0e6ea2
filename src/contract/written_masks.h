#pragma once

// The wire texts of copy masks this thread wrote last. A game's masks are
// written as base64 for its /match body and read back at once to validate
// that body: a text written here is matched whole instead of being decoded
// again. Nothing else is kept; the texts are this thread's own.

#include <string_view>

namespace lorvane::contract {

// `text` is the standard base64 of `bytes`, as base64_encode writes it.
void remember_written_mask(std::string_view text, std::string_view bytes);

}  // namespace lorvane::contract
