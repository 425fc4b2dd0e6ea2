#pragma once

// Moves private objects straight to and from object storage with the
// presigned URLs of the account server's tickets. Every URL, the redirect hops
// of a download included, must point into object storage; every download is
// bounded by the ticket's size and checked against its SHA-256 before anything
// is kept. The URLs carry their signature in the query and work like a
// password, so no text of this unit ever holds one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "net/artifact_decode.h"
#include "net/https.h"

namespace lorvane::net {

inline constexpr std::string_view INVALID_R2_URL = "Invalid R2 transfer URL";
inline constexpr std::string_view R2_EXCEEDS_DOWNLOAD_LIMIT = "R2 object exceeds download limit";

// Largest object size a ticket may declare, and largest expanded size.
inline constexpr std::int64_t R2_MAX_OBJECT_BYTES = 100663296;
inline constexpr std::chrono::milliseconds R2_TIMEOUT{120000};
// Bytes of an upload's answer that are read (and dropped).
inline constexpr std::int64_t R2_UPLOAD_ANSWER_BYTES = 1024;
// What an upload whose ticket names no content type is sent as.
inline constexpr std::string_view R2_DEFAULT_CONTENT_TYPE = "application/x-www-form-urlencoded";

// The build's host-name ending of object storage (the CMake cache variable
// LORVANE_OBJECT_STORAGE_HOST_SUFFIX).
extern const std::string_view OBJECT_STORAGE_HOST_SUFFIX;

class SignedObjectTransfer {
public:
    // Defaults: the process transport, a decoder raising ValueError, the
    // build's host suffix.
    explicit SignedObjectTransfer(std::shared_ptr<const HttpsTransport> transport = {},
                                  BoundedArtifactDecoder decoder = BoundedArtifactDecoder(),
                                  std::string host_suffix = std::string(OBJECT_STORAGE_HOST_SUFFIX));

    // {"bytes", "sha256", "md5"}: the byte count, the lower-case hex SHA-256
    // and the MD5 digest in padded standard base64.
    [[nodiscard]] static Value descriptor(std::string_view bytes);

    // The URL unchanged when it is https with a host that ends (in lower case)
    // with the host suffix and carries no user information; else ValueError
    // INVALID_R2_URL.
    [[nodiscard]] std::string validate_url(std::string_view url) const;

    // PUTs the bytes with the ticket's headers (never an Authorization one).
    // A ticket whose "already_uploaded" is true sends nothing. Error statuses
    // and transport failures reach the caller as the transport's errors.
    void upload(const Value& ticket, std::string_view bytes) const;

    // The object from the cache file when the file holds exactly the ticket's
    // bytes; none without a path, without a file or when the file differs.
    [[nodiscard]] std::optional<Value> cached_download(const Value& ticket,
                                                       const std::optional<std::filesystem::path>& cache_path,
                                                       ByteLimit max_raw = R2_MAX_OBJECT_BYTES) const;

    // Downloads, checks and decodes the object; then, with a path, replaces
    // the cache file with the bytes as received. A failure leaves the cache
    // file as it was.
    [[nodiscard]] Value download(const Value& ticket, ByteLimit max_raw = R2_MAX_OBJECT_BYTES,
                                 const std::optional<std::filesystem::path>& cache_path = std::nullopt) const;

    [[nodiscard]] const std::string& host_suffix() const noexcept { return host_suffix_; }

private:
    [[nodiscard]] std::string ticket_url(const Value& ticket) const;

    std::shared_ptr<const HttpsTransport> transport_;
    BoundedArtifactDecoder decoder_;
    std::string host_suffix_;
};

}  // namespace lorvane::net
