#pragma once

// The presigned object transfers as plain functions. Each call builds its own
// SignedObjectTransfer over the process transport, the default decoder and the
// build's object-storage host suffix, so the functions keep no state.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/value.h"
#include "net/signed_object_transfer.h"

namespace lorvane::net::r2_transfer {

[[nodiscard]] Value descriptor(std::string_view bytes);
void upload(const Value& ticket, std::string_view bytes);
[[nodiscard]] std::optional<Value> cached_download(const Value& ticket,
                                                   const std::optional<std::filesystem::path>& cache_path,
                                                   ByteLimit max_raw = R2_MAX_OBJECT_BYTES);
[[nodiscard]] Value download(const Value& ticket, ByteLimit max_raw = R2_MAX_OBJECT_BYTES,
                             const std::optional<std::filesystem::path>& cache_path = std::nullopt);

}  // namespace lorvane::net::r2_transfer
