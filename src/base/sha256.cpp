/*
 * Hashes with OpenSSL and gives the digest as hexadecimal text, in one call for bytes in memory or
 * step by step for data that comes in pieces. sha256_file_hex takes the second way and holds one
 * block of the file at a time. A failing OpenSSL call ends in a StateError through unavailable.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/error.h"

namespace lorvane {

namespace {

std::string to_hex(const unsigned char* digest, unsigned int length) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0x0A gives "0a".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xF]);
    }
    return out;
}

[[noreturn]] void unavailable() { throw StateError("SHA-256 is unavailable"); }

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) unavailable();
    return to_hex(digest, length);
}

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    void start() {
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) unavailable();
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { state_->start(); }
Sha256::~Sha256() = default;
// A move leaves state_ null, so the source can then only be assigned to or destroyed.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) unavailable();
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context.get(), digest, &length) != 1) unavailable();
    // A finished context takes no more bytes until it is initialised again.
    state_->start();
    return to_hex(digest, length);
}

std::string sha256_file_hex(const std::filesystem::path& path, std::size_t block) {
    // A read of zero bytes never meets the end of the file, so the loop below would not stop.
    if (block == 0) block = 1;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::filesystem::filesystem_error("Cannot open file", path, std::error_code(errno, std::generic_category()));
    }
    Sha256 hash;
    std::vector<char> buffer(block);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        // The last read can fail and still deliver bytes: for 5 bytes in blocks of 4 the second
        // read gets 1.
        if (got > 0) hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (in.bad()) {
        throw std::filesystem::filesystem_error("Cannot read file", path, std::error_code(EIO, std::generic_category()));
    }
    return hash.hex();
}

}  // namespace lorvane
