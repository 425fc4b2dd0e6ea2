#pragma once

// The one order of stored match records: by played_at, then played_at_utc,
// then id, each compared as bytes (UTF-8 byte order is code-point order).

#include <compare>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

struct RecordOrder {
    std::string played_at;
    std::string played_at_utc;
    std::string id;
    friend auto operator<=>(const RecordOrder&, const RecordOrder&) = default;
    friend bool operator==(const RecordOrder&, const RecordOrder&) = default;
};

// The order key of a record. A missing or null field reads as "", text as it
// is and any other value in its text_form, so a damaged body still sorts.
[[nodiscard]] RecordOrder record_order(const Value& record);

// Appends the order key's byte form to `out`: the three texts one after the
// other, a NUL byte as NUL 0xFF and each text closed by NUL NUL, so that two
// such forms compare as bytes exactly as their keys compare. Returns where
// the id's part starts within `out`.
std::size_t append_record_order_bytes(std::string& out, const RecordOrder& order);

// The positions of the records sorted by their order keys, records of equal
// keys in their given order. Sorts compact keys, so the records themselves
// are read about once each however many there are.
[[nodiscard]] std::vector<std::size_t> record_order_positions(std::span<const Value> records);

}  // namespace lorvane::store
