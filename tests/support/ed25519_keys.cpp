/*
 * Wraps an OpenSSL Ed25519 key pair that is either generated or read from PEM, then used to sign
 * and to export its two halves. The OpenSSL handle sits in Key, which the header only declares, so
 * users of the class need no OpenSSL headers. Failed generation, parsing, signing or export ends
 * in a std::runtime_error.
 */
#include "support/ed25519_keys.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <stdexcept>

#include "base/base64.h"

namespace lorvane::test {

struct Ed25519Key::Key {
    // The deleter is a function pointer, so it has to be given here even while there is no key
    // yet.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey{nullptr, EVP_PKEY_free};
};

Ed25519Key::Ed25519Key(std::unique_ptr<Key> key) : key_(std::move(key)) {}

Ed25519Key::Ed25519Key() : key_(std::make_unique<Key>()) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
        throw std::runtime_error("Ed25519 key generation failed");
    }
    // Key generation allocated the object, and from here key_ owns and frees it.
    key_->pkey.reset(made);
}

// These are defaulted here because unique_ptr can only destroy a complete Key. A moved-from object
// has a null key_ and may only be destroyed or assigned to.
Ed25519Key::~Ed25519Key() = default;
Ed25519Key::Ed25519Key(Ed25519Key&&) noexcept = default;
Ed25519Key& Ed25519Key::operator=(Ed25519Key&&) noexcept = default;

Ed25519Key Ed25519Key::from_private_pem(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    auto key = std::make_unique<Key>();
    key->pkey.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    // PEM can carry other key types: an RSA key parses well and is turned away by the second test.
    if (!key->pkey || EVP_PKEY_get_id(key->pkey.get()) != EVP_PKEY_ED25519) {
        throw std::runtime_error("Not an Ed25519 private key");
    }
    return Ed25519Key(std::move(key));
}

std::string Ed25519Key::public_key() const {
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_->pkey.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1) {
        throw std::runtime_error("Ed25519 public key unavailable");
    }
    raw.resize(length);
    return raw;
}

std::string Ed25519Key::public_key_base64() const { return base64_encode(public_key()); }

std::string Ed25519Key::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // Ed25519 hashes inside the algorithm, so the digest argument stays null and the message goes
    // in with a single call.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        throw std::runtime_error("Ed25519 signing failed");
    }
    signature.resize(length);
    return signature;
}

std::string Ed25519Key::private_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!out || PEM_write_bio_PrivateKey(out.get(), key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw std::runtime_error("Ed25519 key cannot be written");
    }
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied before the BIO is
    // freed.
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

void Ed25519Key::write_private_pem(const std::filesystem::path& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << private_pem();
    if (!file) throw std::runtime_error("Ed25519 key file cannot be written");
}

}  // namespace lorvane::test
