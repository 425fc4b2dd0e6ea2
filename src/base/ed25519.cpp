/*
 * Checks Ed25519 keys and signatures through OpenSSL's EVP interface. Both functions test the
 * lengths first, then load the raw key, and report every failure as false. Since OpenSSL keeps
 * failures in a per-thread error queue, they empty it after a failed call so that later OpenSSL
 * code on the thread doesn't find stale entries.
 */
#include "base/ed25519.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace lorvane {

bool ed25519_public_key_valid(std::string_view public_key) noexcept {
    if (public_key.size() != 32) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        EVP_PKEY_free);
    if (!key) ERR_clear_error();
    return key != nullptr;
}

bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message) noexcept {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        EVP_PKEY_free);
    if (!key) {
        ERR_clear_error();
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument must be null, because Ed25519 does its own hashing and OpenSSL refuses a
    // separate digest.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    // The message goes in whole, in one call, as Ed25519 has no update step here.
    const int verdict = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                         signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                         message.size());
    ERR_clear_error();
    // Only 1 means a match; a mismatch gives 0 and other errors can be negative, so a plain truth
    // test would be wrong.
    return verdict == 1;
}

}  // namespace lorvane
