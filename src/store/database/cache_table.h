#pragma once

// The store's key/value cache table. Every writer of a cache key goes through
// the one upsert here: a new key is inserted, an existing key's body is set
// only when the text differs, so writing an equal value changes no row.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::store {

class Connection;

// Followed by the key.
inline constexpr std::string_view CACHE_VALUE_DAMAGED = "Stored cache value is damaged: ";

// Writes the body under the key; the rows changed (0 when the stored body is
// already this text, else 1).
std::int64_t put_cache_body(Connection& connection, std::string_view key, std::string_view body);

// The stored bodies of the keys that have a row (one statement per 500 keys).
[[nodiscard]] std::map<std::string, std::string> read_cache_bodies(Connection& connection,
                                                                   std::span<const std::string> keys);

// One member of the JSON object stored under the key, read by the database
// without decoding the rest of the body: none when the key has no row or
// its body holds no such member at the top level. A body that is no JSON
// object holds no member; a body the database cannot read is a
// DatabaseError.
[[nodiscard]] std::optional<Value> read_cache_member(Connection& connection, std::string_view key,
                                                     std::string_view member);

// The JSON value of a stored body; a body that does not parse is a ValueError
// CACHE_VALUE_DAMAGED + key.
[[nodiscard]] Value decode_cache_body(std::string_view key, std::string_view body);

}  // namespace lorvane::store
