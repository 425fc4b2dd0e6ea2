#pragma once

// Card rows for display from a copy mask over the registry's card universe.

#include <string_view>

#include "base/value.h"

namespace lorvane::cards {

inline constexpr std::string_view SERVER_MASK_TOO_WIDE = "Server deck mask is wider than the active card universe";

// How to read the mask text.
enum class MaskForm {
    Local,   // always the local hexadecimal form (stored record masks)
    Bits,    // always the server 0/1 text (classifier and leader masks)
    Either,  // text of unknown origin: non-empty text of only "0" and "1" is a
             // 0/1 text, anything else local. A local text whose bytes are all
             // 00, 01, 10 or 11 is then misread; prefer Local or Bits.
};

// The cards of `mask` (trimmed) over `registry`'s "universe" (its "columns",
// "cards" and "mask_bits"), described by `metadata` (card id → card record
// with "name", "cost", "cardClass", "classes", "dbfId", "collectible").
//
// Answers a list of maps with, in this order, "index_id" (the position),
// "card_id", "dbf_id" (integer or null; the metadata's "dbfId" when the row
// has none), "name", "cost" (0 when it cannot be read), "copies" (1 or 2),
// "card_class" and "classes" (upper case; [card_class] when the metadata lists
// none) and "collectible" only when the metadata has it. Rows are sorted by
// cost, then case-folded name, then card id; positions past the last row are
// skipped. A second-copy bit without its first copy in a 0/1 text counts as one
// copy.
//
// An empty list when the universe lacks one of the columns "index_id",
// "card_id", "dbf_id" and "name", has no rows, or has no width in
// 1..MAX_MASK_BITS. A 0/1 text longer than the width fails with
// SERVER_MASK_TOO_WIDE; every other failure is that of the form's decoder.
[[nodiscard]] Value cards_from_mask(std::string_view mask, const Value& registry, const Value& metadata, MaskForm form);

}  // namespace lorvane::cards
