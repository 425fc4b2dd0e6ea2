/*
 * Sends and fetches objects by ticket, a Value that supplies the URL, headers, size and hash. Both
 * directions get their URL through ticket_url, and so through validate_url, before the transport
 * is opened. A download settles its size limit first, reads a bounded body, passes it to the
 * decoder and only then writes the cache file. cached_download compares that file with the ticket
 * and runs the same decoder on it. These methods are const and change no member, so one object can
 * serve them in whatever order.
 */
#include "net/signed_object_transfer.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/error.h"
#include "base/sha256.h"
#include "base/text.h"
#include "net/url_parts.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#else
#include <fstream>
#endif

namespace lorvane::net {

const std::string_view OBJECT_STORAGE_HOST_SUFFIX = LORVANE_OBJECT_STORAGE_HOST_SUFFIX;

namespace {

[[noreturn]] void refuse_url() { throw ValueError(std::string(INVALID_R2_URL)); }

// The ticket's size after the checks every download and cache read makes.
std::int64_t checked_size(const Value& ticket, ByteLimit max_raw) {
    // A size that read_int cannot give becomes 0 and fails the lower bound below, so a ticket
    // without a usable size is refused instead of being read without a limit.
    const std::int64_t size = read_int(ticket["bytes"]).value_or(0);
    // Both bounds are inclusive: 100663296 passes, 100663297 throws. Later code relies on this
    // range, because the size is cast to size_t and has 1 added to it.
    if (size < 1 || size > R2_MAX_OBJECT_BYTES || max_raw.value < 1 || max_raw.value > R2_MAX_OBJECT_BYTES) {
        throw ValueError(std::string(R2_EXCEEDS_DOWNLOAD_LIMIT));
    }
    return size;
}

std::string md5_base64(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest gives 1 on success only, and OpenSSL can be configured to refuse MD5. The digest
    // is 16 bytes, which base64 turns into 24 characters.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw StateError("MD5 is unavailable");
    }
    return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// The error number is an argument because building the message may itself change errno.
[[noreturn]] void file_failure(const char* what, const std::filesystem::path& path, int error) {
    throw FileError(std::string(what) + " failed: " + path.string() + ": " + std::strerror(error));
}

// At most `limit` bytes of the file; none when it does not exist. Other
// failures are FileError.
std::optional<std::string> read_prefix(const std::filesystem::path& path, std::size_t limit) {
#if !defined(_WIN32)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        file_failure("Opening", path, errno);
    }
    // Closes the descriptor on each way out, including the exception from file_failure.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    // read may give fewer bytes than asked for, so the loop runs until the limit or the end of the
    // file. EINTR means a signal came before any data, and the same read is tried again.
    while (filled < limit) {
        const ssize_t n = ::read(fd, bytes.data() + filled, limit - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            file_failure("Reading", path, errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
#else
    std::error_code error;
    // Only a clear answer that the file is not there gives none. When exists itself fails, error
    // is set and the open below decides.
    if (!std::filesystem::exists(path, error) && !error) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) file_failure("Opening", path, EIO);
    std::string bytes(limit, '\0');
    // A file shorter than the limit sets the end and fail bits but not bad, so it is no error here
    // and gcount tells its length.
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    if (in.bad()) file_failure("Reading", path, EIO);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
#endif
}

}  // namespace

// A null transport falls back to the shared one. The suffix is lowered once here because
// validate_url compares it with a lowered host.
SignedObjectTransfer::SignedObjectTransfer(std::shared_ptr<const HttpsTransport> transport,
                                           BoundedArtifactDecoder decoder, std::string host_suffix)
    : transport_(transport ? std::move(transport) : shared_transport()),
      decoder_(std::move(decoder)),
      host_suffix_(ascii_lower(host_suffix)) {}

Value SignedObjectTransfer::descriptor(std::string_view bytes) {
    return Value::map({
        {"bytes", static_cast<std::int64_t>(bytes.size())},
        {"sha256", sha256_hex(bytes)},
        {"md5", md5_base64(bytes)},
    });
}

std::string SignedObjectTransfer::validate_url(std::string_view url) const {
    const UrlParts parts = split_url(url);
    if (!parts.scheme || ascii_lower(*parts.scheme) != "https" || !parts.authority || parts.user_info) refuse_url();
    // Host names ignore letter case, so both sides are compared in lower case. An empty suffix has
    // to be refused separately, because every text ends with an empty one.
    const std::string host = ascii_lower(parts.host);
    // A label must come before the suffix: the bare storage domain is refused.
    if (host_suffix_.empty() || host.size() <= host_suffix_.size() || !host.ends_with(host_suffix_)) refuse_url();
    return std::string(url);
}

std::string SignedObjectTransfer::ticket_url(const Value& ticket) const {
    const Value& url = ticket["url"];
    if (!url.is_string()) refuse_url();
    return validate_url(url.as_string());
}

void SignedObjectTransfer::upload(const Value& ticket, std::string_view bytes) const {
    // Only a boolean true skips the upload; a text such as "true" does not.
    const Value& done = ticket["already_uploaded"];
    if (done.is_bool() && done.as_bool()) return;

    Request request{.method = "PUT", .url = ticket_url(ticket)};
    const Value& headers = ticket["headers"];
    if (headers.is_map()) {
        for (const auto& [name, value] : headers.as_map()) {
            // Object storage never sees a credential of ours.
            if (ascii_lower(name) == "authorization") continue;
            request.headers.add(name, text_form(value));
        }
    }
    // Comes after the ticket's headers so that a content type named there wins over the default.
    if (!request.headers.contains("Content-Type")) {
        request.headers.add("Content-Type", std::string(R2_DEFAULT_CONTENT_TYPE));
    }
    request.body = std::string(bytes);
    // A PUT is never redirected (the transport follows GETs only); the answer
    // is read up to its bound and dropped.
    (void)transport_->open(request, {.timeout = R2_TIMEOUT, .max_body = R2_UPLOAD_ANSWER_BYTES});
}

std::optional<Value> SignedObjectTransfer::cached_download(const Value& ticket,
                                                           const std::optional<std::filesystem::path>& cache_path,
                                                           ByteLimit max_raw) const {
    // Without a path the ticket is not looked at, so a bad size throws only when there is a cache
    // file to consider.
    if (!cache_path) return std::nullopt;
    const std::int64_t size = checked_size(ticket, max_raw);
    // Asking for one byte more than the ticket's size exposes a longer file. With size 10, a
    // 12-byte file yields 11 bytes and fails the length test, while a limit of 10 would cut it to
    // a length that passes.
    const auto bytes = read_prefix(*cache_path, static_cast<std::size_t>(size) + 1);
    if (!bytes) return std::nullopt;
    const Value& hash = ticket["sha256"];
    // The length is compared first, which spares hashing a file of the wrong size. The hash is
    // compared as text, so the ticket must carry it in the lower-case form sha256_hex gives.
    if (bytes->size() != static_cast<std::size_t>(size) || !hash.is_string() || sha256_hex(*bytes) != hash.as_string()) {
        // The file stays; the next download replaces it.
        return std::nullopt;
    }
    return decoder_.signed_json(*bytes, ticket, max_raw.value);
}

Value SignedObjectTransfer::download(const Value& ticket, ByteLimit max_raw,
                                     const std::optional<std::filesystem::path>& cache_path) const {
    // Throws before the request is built, so a ticket with a bad size causes no network traffic.
    const std::int64_t size = checked_size(ticket, max_raw);
    const Request request{.method = "GET", .url = ticket_url(ticket)};
    // The hop check refuses a redirect by the exception from validate_url and never by giving
    // false.
    const OpenOptions options{
        .timeout = R2_TIMEOUT,
        .max_body = size,
        .tls = nullptr,
        // A redirect may move within object storage only.
        .hop_check = [this](const std::string& target) {
            (void)validate_url(target);
            return true;
        },
    };
    const Response response = transport_->open(request, options);
    std::string body;
    // More bytes than the ticket declares means this is not the ticket's object, so the limit
    // error is reported as a mismatch.
    try {
        body = read_bounded(response, size);
    } catch (const ResponseLimitError&) {
        throw ValueError(std::string(SIGNED_MISMATCH));
    }
    // Has to run before the cache is written: if the decoder throws, the function ends here and
    // the earlier cache file stays.
    Value object = decoder_.signed_json(body, ticket, max_raw.value);
    if (cache_path) {
        // Stores the received body and not the decoded object, because cached_download compares
        // the file's size and hash with the ticket's.
        write_file_atomically(*cache_path, body,
                              {.temp_prefix = cache_path->filename().string() + ".", .sync = true,
                               .create_parents = true});
    }
    return object;
}

}  // namespace lorvane::net
