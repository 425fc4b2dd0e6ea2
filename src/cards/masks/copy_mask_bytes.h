#pragma once

// The bytes of a copy mask's local text read into this thread's own buffer,
// for the steps that only check a mask or re-encode it at once: no buffer is
// allocated per mask.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cards/masks/copy_mask.h"

namespace lorvane::cards {

// The checks and the bytes of CopyMaskCodec::decode_bytes; the view stays
// valid until this thread reads the next mask through here.
[[nodiscard]] std::string_view copy_mask_bytes(const CopyMaskCodec& codec, std::string_view mask);

// A mask checked as copy_mask_bytes checks it, with what the check found.
struct CheckedCopyMaskText {
    std::string_view bytes;
    bool upper_case = false;                // some digit is an upper-case letter
    std::span<const std::uint32_t> nonzero;  // where the bytes other than zero are, ascending
};
// The views stay valid until this thread reads or encodes the next mask.
[[nodiscard]] CheckedCopyMaskText checked_copy_mask(const CopyMaskCodec& codec, std::string_view mask);

// `size` copies of `c` (such as '0'), this thread's own: a text of them is
// copied from here rather than filled byte by byte.
[[nodiscard]] const std::string& repeated_text(char c, std::size_t size);

}  // namespace lorvane::cards
