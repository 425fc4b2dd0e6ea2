#pragma once

// The bytes of a copy mask's local text read into this thread's own buffer,
// for the steps that only check a mask or re-encode it at once: no buffer is
// allocated per mask.

#include <string_view>

#include "cards/masks/copy_mask.h"

namespace lorvane::cards {

// The checks and the bytes of CopyMaskCodec::decode_bytes; the view stays
// valid until this thread reads the next mask through here.
[[nodiscard]] std::string_view copy_mask_bytes(const CopyMaskCodec& codec, std::string_view mask);

}  // namespace lorvane::cards
