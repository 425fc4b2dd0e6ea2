/*
 * Makes throwaway certificate authorities and server certificates with OpenSSL. Each authority is
 * created once, kept as PEM text and also written to disk as a single file and as a hashed
 * directory, the two forms in which OpenSSL loads trusted roots. Issuing reads the authority back
 * from its PEM text, builds a certificate around a fresh key and signs it. In both cases the order
 * is fields, then extensions, then signature, as the signature covers all that comes before it.
 */
#include "support/test_pki.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace lorvane::test {

namespace {

// Turns an OpenSSL free function into a stateless deleter type. The function must return void,
// which is why Bio uses BIO_free_all and not BIO_free, which returns int.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Turns a failed OpenSSL call into an exception; the owning pointers then release what was built
// so far.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("Test PKI: ") + what);
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    // Yields a pointer into the BIO's own buffer, with no terminating zero, so the text is copied
    // by length while the BIO is still alive.
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string cert_pem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
    return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // The null cipher and passphrase arguments leave the key unencrypted, so read_key needs no
    // password.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    return bio_text(bio.get());
}

Cert read_cert(const std::string& pem) {
    // This BIO reads the string in place, without a copy, so `pem` has to outlive it.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "read certificate");
    return cert;
}

Key read_key(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "read key");
    return key;
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "generate key");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies the keys behind values such as "hash" and "keyid:always". The subject's
    // public key must therefore be set before this is called.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "make extension");
    const int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so ours is freed whether or not the call worked, and before
    // check can throw.
    X509_EXTENSION_free(ext);
    check(added == 1, "add extension");
}

// A certificate for `key` named `common_name`, signed by the issuer (itself
// when `issuer` is null).
Cert new_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, Validity validity) {
    Cert cert(X509_new());
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    check(cert != nullptr && X509_set_version(cert.get(), 2) == 1, "new certificate");
    std::uint64_t serial = 0;
    check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "serial");
    // The shift clears the top bit, so the serial stays below 2^63 and fits in eight bytes as a
    // positive DER integer.
    check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1) == 1, "serial");
    // Both limits are offsets in seconds from now; a negative not_after gives a certificate that
    // has already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(validity.not_before.count()));
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(validity.not_after.count()));
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0) == 1,
          "subject");
    // A self-signed certificate copies its own subject as issuer, so the subject must be set by
    // this point.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
    return cert;
}

// X509_sign returns the signature's length, not 1, hence the test for more than zero.
void sign(X509* cert, EVP_PKEY* key) { check(X509_sign(cert, key, EVP_sha256()) > 0, "sign"); }

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    check(static_cast<bool>(out), "write CA file");
}

CertificateAuthority make_ca(const std::string& name, const std::filesystem::path& folder, const std::string& stem) {
    Key key = new_key();
    // From one day ago to ten days ahead (864000 = 10 × 86400), so a clock slightly behind still
    // accepts it.
    const Validity ten_days{std::chrono::seconds(-86400), std::chrono::seconds(864000)};
    Cert cert = new_cert(key.get(), "Lorvane Test CA " + name, nullptr, ten_days);
    add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must come before the authority key identifier, which for a self-signed certificate is taken
    // from this extension.
    add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), cert.get(), NID_authority_key_identifier, "keyid:always");
    sign(cert.get(), key.get());
    CertificateAuthority ca{name, cert_pem(cert.get()), key_pem(key.get()), folder / (stem + ".pem"),
                            folder / (stem + ".d")};
    write_file(ca.file, ca.cert_pem);
    std::filesystem::create_directories(ca.directory);
    char hashed[32];
    // OpenSSL looks up a directory entry by subject hash: eight hex digits, then a counter for
    // equal hashes. A hash of 0x1a2b3c gives "001a2b3c.0"; the counter stays 0 as this folder gets
    // one certificate.
    std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(cert.get()));
    write_file(ca.directory / hashed, ca.cert_pem);
    return ca;
}

bool is_ip_address(const std::string& name) {
    // Sixteen bytes hold an IPv6 address, the larger of the two; the parsed bytes are not used.
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

TestPki::TestPki(const std::filesystem::path& folder)
    : a_(make_ca("A", folder, "ca-a")), b_(make_ca("B", folder, "ca-b")) {}

ServerCertificate TestPki::issue(const std::vector<std::string>& names, const CertificateAuthority& ca,
                                 Validity validity) const {
    // The first name becomes the common name, so an empty list is refused before front() is
    // called.
    check(!names.empty(), "a certificate needs a name");
    Cert issuer = read_cert(ca.cert_pem);
    Key issuer_key = read_key(ca.key_pem);
    Key key = new_key();
    Cert cert = new_cert(key.get(), names.front(), issuer.get(), validity);
    std::string alt_names;
    for (const std::string& name : names) {
        if (!alt_names.empty()) alt_names += ",";
        alt_names += (is_ip_address(name) ? "IP:" : "DNS:") + name;
    }
    add_extension(cert.get(), issuer.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), issuer.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), issuer.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), issuer.get(), NID_subject_alt_name, alt_names);
    add_extension(cert.get(), issuer.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), issuer.get(), NID_authority_key_identifier, "keyid:always");
    // Signed with the authority's key, while the key returned below is the server's own.
    sign(cert.get(), issuer_key.get());
    return ServerCertificate{cert_pem(cert.get()), key_pem(key.get())};
}

}  // namespace lorvane::test
