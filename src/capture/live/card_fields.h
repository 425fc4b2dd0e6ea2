#pragma once

// Reads of the card metadata map (card id to card record) that the live
// panels share. A missing record or field, or a field of another kind, reads
// as absent.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <string>

#include "base/value.h"

namespace lorvane::capture::card_fields {

// The record of a card id, else nullptr.
[[nodiscard]] const Value* record(const Value& metadata, std::string_view card_id) noexcept;

// A text field of a card's record; empty when absent or not text.
[[nodiscard]] std::string_view text(const Value& metadata, std::string_view card_id, std::string_view field) noexcept;

// A whole-number field (an int, or a double that is a whole number); a bool
// or text is absent.
[[nodiscard]] std::optional<std::int64_t> number(const Value& metadata, std::string_view card_id,
                                                 std::string_view field) noexcept;

// The record's "dbfId": a whole number, or its digits as text.
[[nodiscard]] std::optional<std::int64_t> dbf_id(const Value& record) noexcept;

// The card's name, else its id.
[[nodiscard]] std::string_view name_or_id(const Value& metadata, std::string_view card_id) noexcept;

// Every dbf id of the metadata to its card id (the later record wins a
// repeated dbf id).
[[nodiscard]] std::unordered_map<std::int64_t, std::string> cards_by_dbf(const Value& metadata);

}  // namespace lorvane::capture::card_fields
