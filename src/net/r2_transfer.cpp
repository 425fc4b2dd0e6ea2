/*
 * Forwards four free functions to SignedObjectTransfer, building a temporary one per call except
 * for the static descriptor, so the checks, limits and exceptions a caller meets are those of that
 * class.
 */
#include "net/r2_transfer.h"

namespace lorvane::net::r2_transfer {

namespace {

SignedObjectTransfer fresh_transfer() { return SignedObjectTransfer(shared_transport()); }

}  // namespace

Value descriptor(std::string_view bytes) { return SignedObjectTransfer::descriptor(bytes); }

void upload(const Value& ticket, std::string_view bytes) { fresh_transfer().upload(ticket, bytes); }

std::optional<Value> cached_download(const Value& ticket, const std::optional<std::filesystem::path>& cache_path,
                                     ByteLimit max_raw) {
    return fresh_transfer().cached_download(ticket, cache_path, max_raw);
}

Value download(const Value& ticket, ByteLimit max_raw, const std::optional<std::filesystem::path>& cache_path) {
    return fresh_transfer().download(ticket, max_raw, cache_path);
}

}  // namespace lorvane::net::r2_transfer
