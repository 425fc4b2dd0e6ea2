#pragma once

// What the published artifact fetchers are given by their client: the
// callbacks into it, so that the fetchers hold no state of their own and
// never need the client's header.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::account {

// The current public manifest (not forced).
using ManifestRead = std::function<Value()>;
// The immutable artifact read: a short path or "/artifacts/" + key, with the
// compressed and uncompressed byte limits (none: the caps for answers that
// declare no size); the bytes after gzip unwrapping.
using ImmutableRead = std::function<std::shared_ptr<const std::string>(
    std::string_view path, std::optional<std::int64_t> compressed, std::optional<std::int64_t> uncompressed)>;
// The public JSON decoding: gzip layers removed, UTF-8 checked, JSON parsed.
using PublicJsonDecode = std::function<Value(std::string_view bytes)>;
// A presigned download of a ticket, its expanded JSON bounded by max_raw.
using ObjectDownload = std::function<Value(const Value& ticket, std::int64_t max_raw)>;

}  // namespace lorvane::account
