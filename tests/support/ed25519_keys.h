#pragma once

// Ed25519 key pairs made at test time, for signing test release envelopes.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace lorvane::test {

class Ed25519Key {
public:
    // A fresh random key pair.
    Ed25519Key();
    ~Ed25519Key();
    Ed25519Key(Ed25519Key&&) noexcept;
    Ed25519Key& operator=(Ed25519Key&&) noexcept;

    // Reads a private key in PEM form.
    [[nodiscard]] static Ed25519Key from_private_pem(std::string_view pem);

    // The 32 raw bytes of the public key, and their standard base64.
    [[nodiscard]] std::string public_key() const;
    [[nodiscard]] std::string public_key_base64() const;
    // The 64-byte signature of the message.
    [[nodiscard]] std::string sign(std::string_view message) const;
    // The private key as PKCS#8 PEM, as the openssl command line reads it.
    [[nodiscard]] std::string private_pem() const;
    void write_private_pem(const std::filesystem::path& path) const;

private:
    struct Key;
    explicit Ed25519Key(std::unique_ptr<Key> key);
    std::unique_ptr<Key> key_;
};

}  // namespace lorvane::test
