#pragma once

// A throwaway PKI made at test time (EC P-256 keys, SHA-256 signatures): two
// unrelated certificate authorities and server certificates issued by either.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::test {

struct CertificateAuthority {
    std::string name;
    std::string cert_pem;
    std::string key_pem;
    // The CA certificate as a PEM file in the test's folder.
    std::filesystem::path file;
    // A folder holding only this CA under its OpenSSL hashed name (the form
    // SSL_CERT_DIR and CA paths expect).
    std::filesystem::path directory;
};

struct ServerCertificate {
    std::string cert_pem;
    std::string key_pem;
};

// Validity relative to now.
struct Validity {
    std::chrono::seconds not_before{-3600};
    std::chrono::seconds not_after{86400};

    static Validity current() { return {}; }
    // Ended a day ago.
    static Validity expired() { return {std::chrono::seconds(-172800), std::chrono::seconds(-86400)}; }
};

class TestPki {
public:
    // Makes CA "A" and CA "B" and writes ca-a.pem and ca-b.pem (and the
    // hashed folders ca-a.d and ca-b.d) into the folder.
    explicit TestPki(const std::filesystem::path& folder);

    [[nodiscard]] const CertificateAuthority& ca_a() const noexcept { return a_; }
    [[nodiscard]] const CertificateAuthority& ca_b() const noexcept { return b_; }

    // A server certificate for the names: IP addresses ("127.0.0.1", "::1")
    // become IP subjectAltNames, everything else DNS names.
    [[nodiscard]] ServerCertificate issue(const std::vector<std::string>& names, const CertificateAuthority& ca,
                                          Validity validity = Validity::current()) const;

private:
    CertificateAuthority a_;
    CertificateAuthority b_;
};

}  // namespace lorvane::test
