/*
 * Makes random and name-based UUIDs and converts between their text and their 16 bytes. Both
 * makers fill the bytes first and then overwrite the version and variant bits, so those bits are
 * fixed whatever the source gave. uuid4 returns text by way of uuid_text, while uuid5 returns
 * bytes, ready to serve as a name space again. Bad text is answered with nothing; a failing random
 * source or digest throws StateError.
 */
#include "base/uuid.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/error.h"

namespace lorvane {

namespace {

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Removes matches in one pass, without looking again at text that closes up around a removed part:
// "ururn:n:" without "urn:" leaves "urn:". The part must not be empty, or the search would never
// advance.
void remove_all(std::string& text, std::string_view part) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t found = text.find(part, at);
        if (found == std::string::npos) break;
        out.append(text, at, found - at);
        at = found + part.size();
    }
    out.append(text, at);
    text = std::move(out);
}

}  // namespace

std::string uuid4() {
    UuidBytes bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw StateError("Random source is unavailable");
    }
    // The high half of byte 6 becomes the version: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return uuid_text(bytes);
}

std::optional<UuidBytes> parse_uuid(std::string_view text) {
    std::string hex(text);
    remove_all(hex, "urn:");
    remove_all(hex, "uuid:");
    std::size_t begin = 0;
    std::size_t end = hex.size();
    while (begin < end && (hex[begin] == '{' || hex[begin] == '}')) ++begin;
    while (end > begin && (hex[end - 1] == '{' || hex[end - 1] == '}')) --end;
    UuidBytes bytes{};
    std::size_t digits = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (hex[i] == '-') continue;
        const int value = hex_digit(hex[i]);
        // A 33rd digit is refused here, before it could be written past the last byte.
        if (value < 0 || digits == 32) return std::nullopt;
        // The first digit of a pair fills the high half: "6b" gives 0x60, then 0x6B.
        bytes[digits / 2] = static_cast<std::uint8_t>(bytes[digits / 2] | (digits % 2 == 0 ? value << 4 : value));
        ++digits;
    }
    if (digits != 32) return std::nullopt;
    return bytes;
}

std::string uuid_text(const UuidBytes& bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 0xF]);
    }
    return out;
}

namespace {

// SHA-1 fetched from the default provider once: naming EVP_sha1() at every
// digest fetches it again each time, which costs more than hashing a short
// name.
const EVP_MD* uuid5_sha1() noexcept {
    static const EVP_MD* const digest = []() -> const EVP_MD* {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        return fetched != nullptr ? fetched : EVP_sha1();
    }();
    return digest;
}

struct Uuid5ContextRelease {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

}  // namespace

UuidBytes uuid5(const UuidBytes& name_space, std::string_view name) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // One context per thread, made ready again for each digest.
    thread_local const std::unique_ptr<EVP_MD_CTX, Uuid5ContextRelease> context(EVP_MD_CTX_new());
    // The name space is hashed before the name; the order is part of the result. The chain stops
    // at the first step that fails.
    const bool ok = context != nullptr && EVP_DigestInit_ex2(context.get(), uuid5_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(context.get(), name_space.data(), name_space.size()) == 1 &&
                    EVP_DigestUpdate(context.get(), name.data(), name.size()) == 1 &&
                    EVP_DigestFinal_ex(context.get(), digest, &length) == 1;
    if (!ok || length < 16) throw StateError("SHA-1 is unavailable");
    UuidBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return bytes;
}

}  // namespace lorvane
