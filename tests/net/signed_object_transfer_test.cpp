/*
 * Exercises transfers through presigned URLs against two loopback servers, one under the allowed
 * host suffix and one outside it. A ticket carries the URL, size and hash, and the tests vary
 * these, the server's answer or the cache file. For a download, the size limits and the URL check
 * come before the request, the comparison with the ticket and the decoding come after it, and the
 * cache write comes last. Request counts and the file left behind pin that order. cached_download
 * applies the ticket's size and hash to a stored file without a request, while upload sends the
 * ticket's headers and does not follow a redirect.
 */
#include "net/signed_object_transfer.h"

#include <gtest/gtest.h>

#include "support/gzip.h"
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "net/r2_transfer.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::net {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::LoopbackServer;

using test::gzip;

// Replaces the whole content, so a test can plant an older or altered cache file. The parent
// folder must exist already, since a stream does not create it.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The names in the folder.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Members are built in the order they are declared, and later ones use earlier ones: the PKI
// writes into dir, the servers take certificates from the PKI, and object packs object_json. Keep
// that order when adding members. GoogleTest builds a new fixture for each test, so request counts
// start at zero.
class Presigned : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TestPki pki{dir.path()};
    LoopbackServer store{pki.issue({"bucket.r2.test"}, pki.ca_a())};
    // Its certificate has the same issuer as the store's, so the two differ in host name and a
    // refusal cannot be put down to another issuer.
    LoopbackServer evil{pki.issue({"evil.test"}, pki.ca_a())};
    SignedObjectTransfer transfer{test::test_transport(pki, {"bucket.r2.test", "evil.test"}), BoundedArtifactDecoder(),
                                  ".r2.test"};
    const std::string object_json = R"({"type":"shard","rows":[1,2,3]})";
    const std::string object = gzip(object_json);

    [[nodiscard]] std::string url(std::string_view path) const { return store.url(path, "bucket.r2.test"); }

    // A download ticket of the bytes at the path.
    [[nodiscard]] Value ticket(std::string_view path, std::string_view bytes) const {
        // Size and hash describe the bytes passed in, not what the route serves. Tests get a
        // mismatch by passing one content here and serving another.
        return Value::map({{"url", url(path)},
                           {"bytes", static_cast<std::int64_t>(bytes.size())},
                           {"sha256", sha256_hex(bytes)}});
    }
};

TEST_F(Presigned, FixedTextsAndDescriptor) {
    EXPECT_EQ(INVALID_R2_URL, "Invalid R2 transfer URL");
    EXPECT_EQ(R2_EXCEEDS_DOWNLOAD_LIMIT, "R2 object exceeds download limit");
    EXPECT_EQ(SIGNED_MISMATCH, "R2 object checksum/size mismatch");
    EXPECT_EQ(SIGNED_EXCEEDS, "R2 expanded object exceeds limit");
    // The leading dot ties the match to a whole label: bucket.r2.test ends in .r2.test, but
    // bucketr2.test does not.
    EXPECT_TRUE(OBJECT_STORAGE_HOST_SUFFIX.starts_with("."));

    // The comparison is on the written text, so it also fixes the key order. The SHA-256 is in
    // hex, while the MD5 is base64 of the 16 raw digest bytes, which gives 24 characters including
    // the padding.
    const std::string expected =
        R"({"bytes":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",)"
        R"("md5":"kAFQmDzST7DWlj99KOF/cg=="})";
    EXPECT_EQ(write_json(SignedObjectTransfer::descriptor("abc"), JsonFormat::compact()), expected);
    EXPECT_EQ(write_json(r2_transfer::descriptor("abc"), JsonFormat::compact()), expected);
    EXPECT_EQ(SignedObjectTransfer::descriptor("")["md5"], Value("1B2M2Y8AsgTpgAmY7PhCfg=="));
}

TEST_F(Presigned, UrlCheck) {
    const std::string port = std::to_string(store.port());
    // The upper-case host passes because the comparison ignores case, yet the URL comes back
    // exactly as given, not lower-cased.
    for (const std::string& good : {"https://bucket.r2.test:" + port + "/o?X-Amz-Signature=s", std::string("https://BUCKET.R2.TEST/o")}) {
        EXPECT_EQ(transfer.validate_url(good), good);
    }
    // In turn: no label before the suffix, the suffix not at the end, no dot before it, plain
    // http, a user name, a user name with password, an empty host, no scheme, and an empty text.
    for (const char* bad : {"https://r2.test/x", "https://r2.test.evil.example/x", "https://bucketr2.test/x",
                            "http://bucket.r2.test/x", "https://u@bucket.r2.test/x", "https://u:p@bucket.r2.test/x",
                            "https:///x", "bucket.r2.test/x", ""}) {
        SCOPED_TRACE(bad);
        test::expect_error<ValueError>([&] { (void)transfer.validate_url(bad); }, "Invalid R2 transfer URL");
    }
    // The plain functions check against the build's suffix before any request.
    test::expect_error<ValueError>([&] { (void)r2_transfer::download(ticket("/o", object)); }, INVALID_R2_URL);
    EXPECT_EQ(store.request_count(), 0u);
}

TEST_F(Presigned, DownloadDecodesAndKeepsTheBytesAsReceived) {
    store.route("GET", "/o", Answer{.body = object});
    // Neither folder exists yet, so the download has to create both before it can write.
    const fs::path cache = dir.path() / "cache" / "nested" / "o.gz";
    EXPECT_EQ(transfer.download(ticket("/o", object), R2_MAX_OBJECT_BYTES, cache), parse_json(object_json));
    // The file holds the gzip bytes, not the expanded JSON, because the ticket's size and hash,
    // which cached_download checks again, are those of the packed form.
    EXPECT_EQ(test::read_file(cache), object);
    // A temporary file left behind by the write would show up here as a second name.
    EXPECT_EQ(names_in(cache.parent_path()), std::vector<std::string>{"o.gz"});

    // Nothing of ours goes to object storage: only what the protocol needs.
    const auto requests = store.requests();
    ASSERT_EQ(requests.size(), 1u);
    for (const auto& [name, value] : requests[0].headers) EXPECT_EQ(name, "Host") << value;

    // Without a path nothing is written anywhere.
    EXPECT_EQ(transfer.download(ticket("/o", object)), parse_json(object_json));
}

TEST_F(Presigned, SizeChecksComeBeforeAnyRequest) {
    store.route("GET", "/o", Answer{.body = object});
    const fs::path cache = dir.path() / "absent.gz";
    struct Case {
        const char* name;
        // A Value rather than an integer, so that a case can also hold a string or null.
        Value bytes;
        std::int64_t max_raw;
    };
    // 96 MiB is 96 * 1048576 = 100663296 bytes, so 100663297 is the first size over the limit. The
    // last two cases keep a correct ticket size and put the caller's own limit out of range
    // instead.
    const Case cases[] = {
        {"size 0", 0, R2_MAX_OBJECT_BYTES},
        {"size above 96 MiB", 100663297, R2_MAX_OBJECT_BYTES},
        {"size not a number", "abc", R2_MAX_OBJECT_BYTES},
        {"size missing", nullptr, R2_MAX_OBJECT_BYTES},
        {"max_raw 0", static_cast<std::int64_t>(object.size()), 0},
        {"max_raw above 96 MiB", static_cast<std::int64_t>(object.size()), 100663297},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value t = Value::map({{"url", url("/o")}, {"bytes", c.bytes}, {"sha256", sha256_hex(object)}});
        test::expect_error<ValueError>([&] { (void)transfer.download(t, c.max_raw, cache); }, R2_EXCEEDS_DOWNLOAD_LIMIT);
        // The cache file does not exist, which for a valid ticket gives nullopt. The error
        // therefore shows that the sizes are checked before the file is looked for.
        test::expect_error<ValueError>([&] { (void)transfer.cached_download(t, cache, c.max_raw); },
                                       R2_EXCEEDS_DOWNLOAD_LIMIT);
    }
    EXPECT_EQ(store.request_count(), 0u);
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(Presigned, AMismatchKeepsTheOlderCacheFile) {
    const fs::path cache = dir.path() / "o.gz";
    write_bytes(cache, "older");
    store.route("GET", "/longer", Answer{.body = object + "x"});
    store.route("GET", "/shorter", Answer{.body = object.substr(0, object.size() - 1)});
    store.route("GET", "/other", Answer{.body = gzip(R"({"type":"other"})")});
    // The size here is that of the body served, so the hash alone is wrong. The two tickets before
    // it are off by one byte in length, one in each direction.
    Value wrong_hash = Value::map({{"url", url("/other")},
                                   {"bytes", static_cast<std::int64_t>(gzip(R"({"type":"other"})").size())},
                                   {"sha256", sha256_hex(object)}});
    for (const Value& t : {ticket("/longer", object), ticket("/shorter", object), wrong_hash}) {
        SCOPED_TRACE(t["url"].as_string());
        test::expect_error<ValueError>([&] { (void)transfer.download(t, R2_MAX_OBJECT_BYTES, cache); },
                                       "R2 object checksum/size mismatch");
        EXPECT_EQ(test::read_file(cache), "older");
    }
    // The four ca- entries come from the fixture's PKI, which shares this folder. Anything beyond
    // them and o.gz would be a leftover of a failed download.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"ca-a.d", "ca-a.pem", "ca-b.d", "ca-b.pem", "o.gz"}));

    // A body that passes its checks but is no JSON fails as the JSON reader does.
    store.route("GET", "/text", Answer{.body = "not json"});
    EXPECT_THROW((void)transfer.download(ticket("/text", "not json"), R2_MAX_OBJECT_BYTES, cache), ValueError);
    // The ticket matched, so only decoding failed. The older content shows that a body is decoded
    // before it may replace the cache file.
    EXPECT_EQ(test::read_file(cache), "older");
}

TEST_F(Presigned, ExpansionBound) {
    // 98 letters and two quotes make 100 bytes of JSON, so the limit of 100 is met exactly and 99
    // is one too few. The packed form is far shorter, so the ticket's own size passes in both
    // calls.
    const std::string text = "\"" + std::string(98, 'a') + "\"";
    const std::string packed = gzip(text);
    store.route("GET", "/o", Answer{.body = packed});
    EXPECT_EQ(transfer.download(ticket("/o", packed), 100), Value(std::string(98, 'a')));
    test::expect_error<ValueError>([&] { (void)transfer.download(ticket("/o", packed), 99); },
                                   "R2 expanded object exceeds limit");
}

TEST_F(Presigned, RedirectsStayInObjectStorage) {
    store.route("GET", "/o", Answer{.body = object});
    store.route("GET", "/moved", Answer{.status = 302, .headers = {{"Location", url("/o")}}});
    store.route("GET", "/away", Answer{.status = 302, .headers = {{"Location", evil.url("/x", "evil.test")}}});
    // The other server would answer with the very bytes the ticket asks for, so only the check of
    // the redirect's target can stop this download.
    evil.route("GET", "/x", Answer{.body = object});

    EXPECT_EQ(transfer.download(ticket("/moved", object)), parse_json(object_json));
    test::expect_error<ValueError>([&] { (void)transfer.download(ticket("/away", object)); }, INVALID_R2_URL);
    EXPECT_EQ(evil.request_count(), 0u);
}

TEST_F(Presigned, ErrorTextsNeverHoldTheSignature) {
    store.route("GET", "/o", Answer{.status = 403, .body = "denied"});
    store.route("PUT", "/o", Answer{.status = 403, .body = "denied"});
    const std::string signed_url = url("/o") + "?X-Amz-Signature=s3cr3t";
    // Three bytes is a valid size, so the download gets past its checks and reaches the 403. The
    // same ticket serves the upload, which needs the URL.
    const Value t = Value::map({{"url", signed_url}, {"bytes", 3}, {"sha256", sha256_hex("abc")}});
    for (const std::function<void()>& call : std::vector<std::function<void()>>{
             [&] { (void)transfer.download(t); }, [&] { transfer.upload(t, "abc"); }}) {
        try {
            call();
            // Records the failure without leaving the test, so the second call is still tried.
            ADD_FAILURE() << "no error";
        } catch (const HttpStatusError& error) {
            EXPECT_EQ(error.status(), 403);
            EXPECT_EQ(std::string(error.what()).find("s3cr3t"), std::string::npos) << error.what();
        }
    }
}

TEST_F(Presigned, CachedDownload) {
    store.route("GET", "/o", Answer{.body = object});
    const Value t = ticket("/o", object);
    const fs::path cache = dir.path() / "packages" / "o.gz";

    // No cache path and a path without a file are both plain misses, reported as nullopt and not
    // as an error.
    EXPECT_EQ(transfer.cached_download(t, std::nullopt), std::nullopt);
    EXPECT_EQ(transfer.cached_download(t, cache), std::nullopt);

    (void)transfer.download(t, R2_MAX_OBJECT_BYTES, cache);
    ASSERT_EQ(store.request_count(), 1u);
    EXPECT_EQ(transfer.cached_download(t, cache), parse_json(object_json));
    // The count is still 1, so the value came from the file.
    EXPECT_EQ(store.request_count(), 1u);

    // A file that no longer matches is ignored and kept until a download replaces it.
    std::string altered = object;
    // Flipping one bit keeps the length, so only the hash can tell this file from the right one.
    // The other two variants are one byte longer and one byte shorter.
    altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x01);
    for (const std::string& bytes : {altered, object + "x", object.substr(1)}) {
        write_bytes(cache, bytes);
        EXPECT_EQ(transfer.cached_download(t, cache), std::nullopt);
        EXPECT_EQ(test::read_file(cache), bytes);
    }
    (void)transfer.download(t, R2_MAX_OBJECT_BYTES, cache);
    EXPECT_EQ(test::read_file(cache), object);

    // A cache path that cannot be read (a folder) is the file system's error.
    EXPECT_THROW((void)transfer.cached_download(t, dir.path()), FileError);
}

TEST_F(Presigned, UploadSendsTheTicketHeadersButNoCredential) {
    store.route("PUT", "/put", Answer{});
    // An upload ticket needs no size or hash. The upper-case AUTHORIZATION shows that the name is
    // dropped whatever its case, and the number 5 is sent as the text 5.
    const Value t = Value::map({{"url", url("/put")},
                                {"headers", Value::map({{"AUTHORIZATION", "x"}, {"x-amz-meta-a", "y"}, {"x-amz-meta-n", 5}})}});
    transfer.upload(t, "payload");
    auto requests = store.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].body, "payload");
    EXPECT_EQ(requests[0].header("x-amz-meta-a"), "y");
    EXPECT_EQ(requests[0].header("x-amz-meta-n"), "5");
    EXPECT_FALSE(requests[0].has_header("Authorization"));
    // The ticket named no content type, so this default goes out.
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");

    // The ticket's own content type; a long answer is read up to its bound and dropped.
    store.route("PUT", "/gz", Answer{.body = std::string(1048576, 'a')});
    transfer.upload(Value::map({{"url", url("/gz")}, {"headers", Value::map({{"content-type", "application/gzip"}})}}),
                    "gz");
    requests = store.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Content-Type"), "application/gzip");
    // Header names are compared in lower case, so a default sent beside the ticket's own type
    // would be counted as a second field.
    EXPECT_EQ(std::count_if(requests[1].headers.begin(), requests[1].headers.end(),
                            [](const auto& field) { return ascii_lower(field.first) == "content-type"; }),
              1);
}

TEST_F(Presigned, UploadOnlyWhenNeededAndNeverRedirected) {
    // Already stored: nothing is sent, not even the URL is looked at.
    r2_transfer::upload(Value::map({{"already_uploaded", true}, {"url", "http://evil.example/x"}}), "b");
    // Only JSON true counts.
    test::expect_error<ValueError>(
        [&] { transfer.upload(Value::map({{"already_uploaded", "true"}, {"url", "http://evil.example/x"}}), "b"); },
        INVALID_R2_URL);

    // A 307 asks the client to repeat the same method and body at the new address, so following it
    // would hand the payload to the other host. The status has to reach the caller as an error
    // instead.
    store.route("PUT", "/put", Answer{.status = 307, .headers = {{"Location", evil.url("/x", "evil.test")}}});
    try {
        transfer.upload(Value::map({{"url", url("/put")}}), "b");
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(error.status(), 307);
    }
    EXPECT_EQ(evil.request_count(), 0u);
}

TEST_F(Presigned, AFailedCacheWriteReachesTheCaller) {
    store.route("GET", "/o", Answer{.body = object});
    // A regular file stands where the cache folder should be, so the folder cannot be made. The
    // download itself succeeds, yet the caller gets the error and not the value.
    write_bytes(dir.path() / "file", "x");
    EXPECT_THROW((void)transfer.download(ticket("/o", object), R2_MAX_OBJECT_BYTES, dir.path() / "file" / "o.gz"),
                 FileError);
}

}  // namespace
}  // namespace lorvane::net
