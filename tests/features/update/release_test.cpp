/*
 * Checks how a signed release manifest is read, verified, fetched and offered as an update. The
 * JSON text goes through parse_release_json, signing_bytes turns it into one canonical byte
 * string, and the Ed25519 signature in the envelope is made over those bytes, so layout and member
 * order do not count. verify_manifest also applies the identity, version, platform, address, size
 * and hash rules, and check_release does the same for an envelope read over HTTPS within a size
 * bound. Failures are mostly compared by their message text. The envelope tests sign with their
 * own test keys, so they need no release key.
 */
#include "features/update/release.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <stdlib.h>

#include "base/ed25519.h"
#include "base/sha256.h"
#include "features/update/release_json.h"
#include "features/update/update_test_support.h"
#include "net/https.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::update {
namespace {

using testing::Members;
using testing::quoted;
using testing::with;

// Fits the form the hash rule asks for, 64 lower-case hex digits. No installer is downloaded or
// hashed in these tests, so it need not be the digest of anything.
const std::string HASH(64, 'a');

// The text of what the call throws ("(none)" when it returns).
std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(none)";
}

TEST(ReleaseSigning, CanonicalBytes) {
    struct Case {
        std::string json;
        std::string bytes;
    };
    // Each text with the bytes to be signed for it. Members are sorted by name at each level,
    // space outside strings goes, é stays as itself whether typed or escaped, and an escaped
    // surrogate pair becomes one character. Integers keep every digit, while numbers with a point
    // or exponent take the form Python's repr gives: 2.50 becomes 2.5, 1e15 becomes
    // 1000000000000000.0 and 1e16 becomes 1e+16.
    const std::vector<Case> cases = {
        {R"({ "b": 1, "a": [true, null, "é\n\u0001/\""] })", "{\"a\":[true,null,\"é\\n\\u0001/\\\"\"],\"b\":1}"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"-123456789012345678901234567890", "-123456789012345678901234567890"},
        {"1.0", "1.0"},
        {"1e16", "1e+16"},
        {"0.00001", "1e-05"},
        {"1e15", "1000000000000000.0"},
        {"2.50", "2.5"},
        {R"("\b\f\r\t\u001f\\ \u00e9 \ud83d\ude00")", "\"\\b\\f\\r\\t\\u001f\\\\ é 😀\""},
        {R"({"z": {"y": 1, "x": [{"b": 2, "a": 3}]}, "é": 0, "e": 0})", R"({"e":0,"z":{"x":[{"a":3,"b":2}],"y":1},"é":0})"},
    };
    for (const auto& c : cases) EXPECT_EQ(signing_bytes(parse_release_json(c.json)), c.bytes) << c.json;

    // Texts that must not get signing bytes: NaN and the infinities, lone surrogates, which UTF-8
    // cannot encode, 1e400, which is too large for a double, and repeated member names, even when
    // both values are the same.
    for (const std::string& unsignable : std::vector<std::string>{"NaN", "[Infinity]", "{\"a\": -Infinity}", "\"\\ud800\"", "[\"x\\udc00\"]",
                                         "1e400", R"({"a": 1, "b": {"c": 1, "c": 2}})", R"({"a": 1, "a": 1})",
                                         // A lone surrogate in a member name, at any depth.
                                         R"({"\ud800": 1})", R"([{"a": {"x\udc00y": null}}])",
                                         R"({"\udbff\u0041": "a"})"}) {
        EXPECT_EQ(failure_of([&] { (void)signing_bytes(parse_release_json(unsignable)); }), SIGNATURE_INVALID)
            << unsignable;
    }
}

TEST(ReleaseSigning, ReaderRefusesBrokenTextWithoutQuotingIt) {
    // Among these are a leading zero, a number ending in its point, a byte that is not UTF-8, text
    // after a complete value, and a text that opens one level more than JSON_MAX_DEPTH.
    for (const std::string& broken : std::vector<std::string>{"", "{", "{\"secret\": }", "[1,]", "01", "1.", "\"\xff\"", "nul", "{} x",
                                     std::string(JSON_MAX_DEPTH + 1, '[')}) {
        try {
            (void)parse_release_json(broken);
            ADD_FAILURE() << "read: " << broken;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.kind(), "ValueError");
            // The word occurs as a member name in one of the inputs, so finding it in the message
            // would mean that the reader had copied manifest text into its error.
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
    }
    // Integers beyond 64 bits become doubles in the plain value.
    const Value value = release_value(parse_release_json(R"({"big": 123456789012345678901234567890, "n": 5})"));
    // A double cannot hold these 30 digits exactly, so signing bytes must come from the parsed
    // release JSON, which keeps them, and not from this plain value.
    EXPECT_TRUE(value["big"].is_double());
    EXPECT_EQ(value["n"].as_int(), 5);
}

// The same bytes signed by the openssl command line verify under the test
// key's public half, and the other way round.
TEST(ReleaseSigning, OpensslCommandLineAgrees) {
    test::TempDir dir;
    const test::Ed25519Key key;
    key.write_private_pem(dir.path() / "private.pem");
    const std::string message = signing_bytes(parse_release_json(R"({"b": 1, "a": "é"})"));
    std::ofstream(dir.path() / "message.bin", std::ios::binary) << message;
    const std::string openssl = test::program_on_path("openssl");
    const auto signed_by_cli = test::run_process({openssl, "pkeyutl", "-sign", "-rawin", "-inkey",
                                                  (dir.path() / "private.pem").string(), "-in",
                                                  (dir.path() / "message.bin").string()});
    ASSERT_EQ(signed_by_cli.exit_code, 0) << signed_by_cli.err;
    EXPECT_EQ(signed_by_cli.out.size(), 64U);
    EXPECT_TRUE(ed25519_verify(key.public_key(), signed_by_cli.out, message));
    EXPECT_EQ(signed_by_cli.out, key.sign(message));  // Ed25519 signatures are deterministic
    // A message one byte longer, a key of 31 bytes and a signature of 63 bytes each give false; a
    // wrong length is not an exception.
    EXPECT_FALSE(ed25519_verify(key.public_key(), signed_by_cli.out, message + " "));
    EXPECT_FALSE(ed25519_verify(key.public_key().substr(1), signed_by_cli.out, message));
    EXPECT_FALSE(ed25519_verify(key.public_key(), signed_by_cli.out.substr(1), message));
}

TEST(ReleaseConstants, ValuesAndAddresses) {
    EXPECT_EQ(VERSION, "1.2.18");
    EXPECT_EQ(MAX_INSTALLER_BYTES, 1073741824);
    EXPECT_TRUE(UPDATE_MANIFEST_URL.starts_with("https://"));
    EXPECT_TRUE(UPDATE_MANIFEST_URL.ends_with("/releases/stable.json"));
    const std::string base = "https://r.test/releases/stable.json";
    EXPECT_EQ(release_manifest_url(base, "win32"), base);
    EXPECT_EQ(release_manifest_url(base, "darwin", "arm64"), "https://r.test/releases/macos/stable-arm64.json");
    EXPECT_EQ(release_manifest_url(base, "darwin", "x86_64"), "https://r.test/releases/macos/stable-x86_64.json");
    // On macOS the architecture becomes part of the file name, stable.json turning into
    // macos/stable-arm64.json, so an unknown or empty one leaves no address to build. Other
    // platforms than the two above are refused with the same message.
    for (const auto& [platform, architecture] : std::vector<std::pair<std::string, std::string>>{
             {"linux", ""}, {"darwin", "ppc"}, {"darwin", ""}}) {
        EXPECT_EQ(failure_of([&] { (void)release_manifest_url(base, platform, architecture); }), UPDATES_UNAVAILABLE);
    }
    // Versions compare as numbers. A leading zero makes no difference, and 1.2.10 ranks above
    // 1.2.9, which a text comparison would turn round.
    EXPECT_EQ(version_tuple("01.2.3"), version_tuple("1.2.3"));
    EXPECT_GT(version_tuple("1.2.10"), version_tuple("1.2.9"));
    // Five digits are accepted in one part; 123456 in the list below is one digit too long. The
    // other texts there break the rule of exactly three runs of digits, with no sign or white
    // space around them.
    EXPECT_EQ(version_tuple("99999.0.0")[0], 99999);
    for (const std::string& bad : std::vector<std::string>{"1.2", "1.2.x", "1.2.3.4", "123456.0.0", " 1.2.3", "1.2.3 ", "+1.2.3", "1..3", ""}) {
        EXPECT_EQ(failure_of([&] { (void)version_tuple(bad); }), INVALID_VERSION) << bad;
    }
    EXPECT_EQ(failure_of([&] { (void)release_version_tuple(Value(1)); }), INVALID_VERSION);
}

// Sets LORVANE_DEV_UPDATE_KEY_FILE for the scope and removes it afterwards.
class DevelopmentKeyVariable {
public:
    explicit DevelopmentKeyVariable(const std::filesystem::path& file) {
        ::setenv(DEVELOPMENT_UPDATE_KEY_VARIABLE.data(), file.c_str(), 1);
    }
    ~DevelopmentKeyVariable() { ::unsetenv(DEVELOPMENT_UPDATE_KEY_VARIABLE.data()); }
    // A copy would unset the variable on its own destruction while the original scope still relied
    // on it.
    DevelopmentKeyVariable(const DevelopmentKeyVariable&) = delete;
    DevelopmentKeyVariable& operator=(const DevelopmentKeyVariable&) = delete;
};

// A development build trusts the stand-in's signer named by the variable; a
// packaged build keeps its own key whatever the variable says.
TEST(ReleaseConstants, DevelopmentKeyFileReplacesTheBuildKeyOnlyInADevelopmentBuild) {
    EXPECT_EQ(DEVELOPMENT_UPDATE_KEY_VARIABLE, "LORVANE_DEV_UPDATE_KEY_FILE");
    EXPECT_EQ(update_public_key(), UPDATE_PUBLIC_KEY);
    const test::TempDir dir;
    const test::Ed25519Key key;
    struct Case {
        std::string name;
        std::optional<std::string> content;  // none: no file
        std::string trusted;                 // in a development build
    };
    // White space around the key is trimmed. In a development build a missing file or one of 1025
    // bytes gives an empty key, which check_release refuses before any request, rather than a
    // return to the build's key. At 1024 bytes the content is returned as it stands; its form as a
    // key is not checked at this point.
    const std::vector<Case> cases{
        {"key.pub", "  " + key.public_key_base64() + "\n", key.public_key_base64()},
        {"missing.pub", std::nullopt, ""},
        {"large.pub", std::string(1025, 'A'), ""},
        {"exact.pub", std::string(1024, 'A'), std::string(1024, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir.path() / c.name;
        if (c.content) {
            std::ofstream(file, std::ios::binary) << *c.content;
        }
        const DevelopmentKeyVariable set(file);
        EXPECT_EQ(update_public_key(), net::development_build() ? c.trusted : std::string(UPDATE_PUBLIC_KEY));
    }
}

// Envelopes signed in the test, verified as a 1.2.9 client on Windows.
class ReleaseVerify : public ::testing::Test {
protected:
    const test::Ed25519Key key;
    // No server listens here; the address matters because the installer URL has to share its
    // scheme, host and port with the envelope's address.
    const std::string origin = "https://127.0.0.1:4443";
    const std::string envelope_url = origin + "/releases/stable.json";

    [[nodiscard]] Members payload(const std::string& version = "1.2.10") const {
        return testing::windows_payload(origin, version, 1000, HASH);
    }
    // Signs whatever it is given, including members a test has spoiled, so that a refusal comes
    // from a field rule and not from the signature.
    [[nodiscard]] std::string sealed(const Members& members) const {
        return testing::signed_envelope(key, testing::object_text(members));
    }
    // Folds the three results into one text that the tables can compare: "release" with its
    // version, "nothing" when verify_manifest returns no value, or the message of the exception.
    [[nodiscard]] std::string outcome(const std::string& envelope, const std::string& platform = "win32",
                                      const std::string& architecture = "", const std::string& running = "1.2.9") const {
        try {
            const auto release =
                verify_manifest(std::string_view(envelope), key.public_key_base64(), running, envelope_url, platform,
                                architecture);
            return release ? "release " + (*release)["version"].as_string() : "nothing";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

TEST_F(ReleaseVerify, SignatureAndIdentity) {
    const std::string text = testing::object_text(payload());
    const std::string signature = testing::sign_text(key, text);
    const std::string good = testing::envelope(text, signature);
    EXPECT_EQ(outcome(good), "release 1.2.10");
    const auto release = verify_manifest(std::string_view(good), key.public_key_base64(), "1.2.9", envelope_url);
    ASSERT_TRUE(release);
    EXPECT_EQ((*release)["size"].as_int(), 1000);
    EXPECT_EQ(outcome(sealed(payload("1.2.9"))), "nothing");
    EXPECT_EQ(outcome(sealed(payload("1.2.8"))), "nothing");

    // Layout does not matter; content does.
    Members reordered = payload();
    std::reverse(reordered.begin(), reordered.end());
    // The signature made over the original text still holds for reversed members on separate
    // lines, because both texts reduce to the same canonical bytes.
    EXPECT_EQ(outcome(testing::envelope(testing::object_text(reordered, "\n    "), signature)), "release 1.2.10");
    EXPECT_EQ(outcome("{\n  \"signature\" : \"" + signature + "\",\n  \"payload\" :\n" + text + "\n}\n"), "release 1.2.10");

    std::string changed_url = text;
    changed_url.replace(changed_url.find("Setup-"), 1, "s");
    std::string url_safe = signature;
    std::replace(url_safe.begin(), url_safe.end(), '+', '-');
    std::replace(url_safe.begin(), url_safe.end(), '/', '_');
    // A signature may by chance contain neither + nor /, and the replacements would then change
    // nothing. Putting a - at the front makes sure that the text holds a character outside the
    // standard base64 alphabet.
    if (url_safe == signature) url_safe[0] = '-';
    // The backslash and the n stay two characters in the JSON text and become a line break when it
    // is read, so the decoder gets base64 wrapped after 40 characters, which it has to refuse.
    const std::string wrapped = signature.substr(0, 40) + "\\n" + signature.substr(40);
    const test::Ed25519Key other;
    const std::vector<std::string> forged = {
        testing::envelope(changed_url, signature),
        testing::envelope(text, url_safe),
        testing::envelope(text, wrapped),
        testing::signed_envelope(other, text),
        "[]",
        "{\"payload\": " + text + "}",
        "{\"signature\": \"" + signature + "\"}",
        "{\"payload\": " + text + ", \"signature\": 5}",
        testing::envelope(testing::object_text(with(payload(), "note", "NaN")), signature),
    };
    for (const auto& envelope : forged) EXPECT_EQ(outcome(envelope), SIGNATURE_INVALID) << envelope;
    // A repeated member can never sign one value and be read as another.
    EXPECT_EQ(outcome(testing::envelope(text.substr(0, text.size() - 1) + ", \"size\": 5}", signature)),
              SIGNATURE_INVALID);

    EXPECT_EQ(outcome(testing::signed_envelope(key, "[1, 2]")), INVALID_IDENTITY);
    EXPECT_EQ(outcome(testing::signed_envelope(key, "\"release\"")), INVALID_IDENTITY);
    // schema_version must be the integer 1: both 1.0 and true are refused along with 2. An empty
    // literal leaves the member out, so a missing channel is refused too.
    for (const auto& [name, literal] : std::vector<std::pair<std::string, std::string>>{
             {"schema_version", "2"}, {"schema_version", "1.0"}, {"schema_version", "true"}, {"product", quoted("lorvane")},
             {"channel", quoted("beta")}, {"channel", ""}}) {
        EXPECT_EQ(outcome(sealed(with(payload(), name, literal))), INVALID_IDENTITY) << name << literal;
    }
    // A public key that is not 32 bytes of strict base64.
    EXPECT_EQ(failure_of([&] {
                  (void)verify_manifest(std::string_view(good), key.public_key_base64().substr(4), "1.2.9", envelope_url);
              }),
              SIGNATURE_INVALID);
    EXPECT_EQ(failure_of([&] { (void)verify_manifest(std::string_view("{"), key.public_key_base64(), "1.2.9", envelope_url); })
                  .find("Expecting"),
              0U);
}

TEST_F(ReleaseVerify, FieldRules) {
    struct Case {
        std::string name;
        std::string literal;
        std::string_view expected;
    };
    const std::string windows = "/releases/windows/Lorvane-Setup-1.2.10.exe";
    // Each row replaces one member of a good payload, which is then signed again. The address must
    // match the envelope's origin, port included, and the path for that version, with no user
    // name, query or fragment, not even an empty one. Sizes run from 1 to 1073741824 and must be
    // written as integers, so 5.0 and 5e0 fail as well as true. The platform may be absent but not
    // null, and an unknown member does no harm.
    const std::vector<Case> cases = {
        {"version", quoted("1.2"), INVALID_VERSION},
        {"version", "10", INVALID_VERSION},
        {"platform", quoted("darwin"), PLATFORM_MISMATCH},
        {"platform", "null", PLATFORM_MISMATCH},
        {"platform", "", "release 1.2.10"},
        {"url", quoted("https://127.0.0.2:4443" + windows), INVALID_INSTALLER_URL},
        {"url", quoted("https://127.0.0.1:4444" + windows), INVALID_INSTALLER_URL},
        {"url", quoted("https://127.0.0.1" + windows), INVALID_INSTALLER_URL},
        {"url", quoted("http://127.0.0.1:4443" + windows), INVALID_INSTALLER_URL},
        {"url", quoted(origin + windows + "?x=1"), INVALID_INSTALLER_URL},
        {"url", quoted(origin + windows + "?"), INVALID_INSTALLER_URL},
        {"url", quoted(origin + windows + "#"), INVALID_INSTALLER_URL},
        {"url", quoted("https://user@127.0.0.1:4443" + windows), INVALID_INSTALLER_URL},
        {"url", quoted(origin + "/releases/macos/Lorvane-Setup-1.2.10.exe"), INVALID_INSTALLER_URL},
        {"url", quoted(origin + "/releases/windows/Lorvane-Setup-1.2.9.exe"), INVALID_INSTALLER_URL},
        {"url", quoted(origin + "/releases/windows/../windows/Lorvane-Setup-1.2.10.exe"), INVALID_INSTALLER_URL},
        {"url", "5", INVALID_INSTALLER_URL},
        {"url", "", INVALID_INSTALLER_URL},
        {"size", "1073741824", "release 1.2.10"},
        {"size", "1", "release 1.2.10"},
        {"size", "1073741825", INVALID_INSTALLER_SIZE},
        {"size", "0", INVALID_INSTALLER_SIZE},
        {"size", "-1", INVALID_INSTALLER_SIZE},
        {"size", "true", INVALID_INSTALLER_SIZE},
        {"size", "5.0", INVALID_INSTALLER_SIZE},
        {"size", "5e0", INVALID_INSTALLER_SIZE},
        {"size", quoted("5"), INVALID_INSTALLER_SIZE},
        {"size", "123456789012345678901234567890", INVALID_INSTALLER_SIZE},
        {"size", "", INVALID_INSTALLER_SIZE},
        {"sha256", quoted(std::string(64, 'A')), INVALID_INSTALLER_HASH},
        {"sha256", quoted(std::string(63, 'a')), INVALID_INSTALLER_HASH},
        {"sha256", quoted(std::string(64, 'g')), INVALID_INSTALLER_HASH},
        {"sha256", "", INVALID_INSTALLER_HASH},
        {"extra", R"({"kept": [1, 2.5]})", "release 1.2.10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(sealed(with(payload(), c.name, c.literal))), c.expected) << c.name << " " << c.literal;
    }
    // The running version is checked too.
    EXPECT_EQ(outcome(sealed(payload()), "win32", "", "1.2.x"), INVALID_VERSION);
    // A damaged envelope is a failure even when the release is not newer.
    EXPECT_EQ(outcome(sealed(with(payload("1.2.8"), "size", "0"))), INVALID_INSTALLER_SIZE);
}

TEST_F(ReleaseVerify, MacosNames) {
    // Sets the file name and the address together, so that the two stay consistent and the name
    // rule is what decides.
    auto mac = [&](const std::string& architecture, const std::string& name) {
        Members members = with(payload(), "platform", quoted("darwin"));
        members = with(members, "architecture", quoted(architecture));
        members = with(members, "filename", quoted(name));
        return with(members, "url", quoted(origin + "/releases/macos/" + name));
    };
    const std::string plain = "Lorvane-1.2.10-macOS-arm64-preview.zip";
    EXPECT_EQ(outcome(sealed(mac("arm64", plain)), "darwin", "arm64"), "release 1.2.10");
    // An optional revision sits between the architecture and "-preview": an r followed by 1 to
    // 9999 with no leading zero. That is why r0, r01, r10000 and a bare r are in the refused list
    // below.
    for (const std::string& revision : std::vector<std::string>{"r1", "r9999", "r10"}) {
        EXPECT_EQ(outcome(sealed(mac("arm64", "Lorvane-1.2.10-macOS-arm64-" + revision + "-preview.zip")), "darwin", "arm64"),
                  "release 1.2.10")
            << revision;
    }
    for (const std::string& name : std::vector<std::string>{"Lorvane-1.2.10-macOS-arm64-r0-preview.zip", "Lorvane-1.2.10-macOS-arm64-r10000-preview.zip",
                                   "Lorvane-1.2.10-macOS-arm64-r01-preview.zip", "Lorvane-1.2.9-macOS-arm64-preview.zip",
                                   "Lorvane-1.2.10-macOS-x86_64-preview.zip", "Lorvane-1.2.10-macOS-arm64-r-preview.zip",
                                   "Lorvane-1.2.10-macOS-arm64-preview.zip.exe"}) {
        EXPECT_EQ(outcome(sealed(mac("arm64", name)), "darwin", "arm64"), PLATFORM_MISMATCH) << name;
    }
    EXPECT_EQ(outcome(sealed(mac("x86_64", "Lorvane-1.2.10-macOS-x86_64-preview.zip")), "darwin", "arm64"),
              PLATFORM_MISMATCH);
    EXPECT_EQ(outcome(sealed(mac("x86_64", "Lorvane-1.2.10-macOS-x86_64-preview.zip")), "darwin", "x86_64"),
              "release 1.2.10");
    // A Windows payload is not for a Mac, nor a Mac payload for Windows.
    EXPECT_EQ(outcome(sealed(payload()), "darwin", "arm64"), PLATFORM_MISMATCH);
    EXPECT_EQ(outcome(sealed(mac("arm64", plain))), PLATFORM_MISMATCH);
}

// The envelope read over a loopback HTTPS server trusted through the test CA.
class ReleaseFetch : public ::testing::Test {
protected:
    test::TempDir dir;
    // Members are built in the order written. The transport and the server both draw on pki, which
    // in turn needs dir, so this order must be kept. Destruction runs the other way, and the
    // server goes before the certificates and their directory.
    test::TestPki pki{dir.path()};
    std::shared_ptr<const net::HttpsTransport> transport = test::test_transport(pki);
    test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    const test::Ed25519Key key;
};

TEST_F(ReleaseFetch, BoundedReadAndHeaders) {
    const std::string url = server.url("/releases/stable.json");
    const std::string origin = url.substr(0, url.find("/releases"));
    const std::string text = testing::object_text(testing::windows_payload(origin, "1.2.19", 10, HASH));
    std::string envelope = testing::signed_envelope(key, text);
    // Padded with white space to exactly the bound.
    envelope.append(static_cast<std::size_t>(MAX_MANIFEST_BYTES) - envelope.size(), ' ');
    // A body of exactly MAX_MANIFEST_BYTES is still read, and the trailing blanks do not disturb
    // the JSON. One blank more is refused further down, which fixes the limit to the byte.
    server.route("GET", "/releases/stable.json", test::Answer{.body = envelope});
    const auto release = check_release(url, key.public_key_base64(), VERSION, transport.get());
    ASSERT_TRUE(release);
    EXPECT_EQ((*release)["version"].as_string(), "1.2.19");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("User-Agent").value_or(""), "Lorvane/1.2.18");
    EXPECT_EQ(requests[0].header("Cache-Control").value_or(""), "no-cache");

    server.route("GET", "/releases/stable.json", test::Answer{.body = envelope + " "});
    EXPECT_EQ(failure_of([&] { (void)fetch_release_manifest(url, VERSION, transport.get()); }), MANIFEST_TOO_LARGE);
    // Not even a JSON text: refused for its size before it is read.
    server.route("GET", "/releases/stable.json", test::Answer{.body = std::string(65537, '{')});
    EXPECT_EQ(failure_of([&] { (void)fetch_release_manifest(url, VERSION, transport.get()); }), MANIFEST_TOO_LARGE);
    server.route("GET", "/releases/stable.json", test::Answer{.status = 503, .body = "busy"});
    EXPECT_EQ(failure_of([&] { (void)check_release(url, key.public_key_base64(), VERSION, transport.get()); }),
              "HTTP Error 503");
    server.route("GET", "/releases/stable.json", test::Answer{.body = "{\"payload\": "});
    EXPECT_EQ(failure_of([&] { (void)check_release(url, key.public_key_base64(), VERSION, transport.get()); })
                  .find("Expecting value"),
              0U);
}

TEST_F(ReleaseFetch, NoKeyMeansNoRequest) {
    const std::string url = server.url("/releases/stable.json");
    EXPECT_EQ(failure_of([&] { (void)check_release(url, "", VERSION, transport.get()); }), SIGNING_KEY_NOT_CONFIGURED);
    EXPECT_EQ(server.request_count(), 0U);
    // Repeats the call to read the error's kind, which failure_of drops. The check above has
    // already shown that the call throws, so a plain return needs no check here.
    try {
        (void)check_release(url, "", VERSION, transport.get());
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "UpdateError");
    }
}

// The tool's signing round trip, as a release script would use it.
TEST(ReleaseTool, KeygenSignVerify) {
    test::TempDir dir;
    const std::string priv = (dir.path() / "private.pem").string();
    const auto keygen = test::run_test_tool({"update", "keygen", "--private", priv});
    ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
    // The tool ends its output with a newline, which must go before the key is decoded or passed
    // on as an argument.
    const std::string key = keygen.out.substr(0, keygen.out.size() - 1);
    EXPECT_EQ(base64_decode(key).size(), 32U);
    const std::string payload = testing::object_text(testing::windows_payload("https://h.test", "1.2.19", 7, HASH));
    std::ofstream(dir.path() / "payload.json") << payload;
    const auto bytes = test::run_test_tool({"update", "signing-bytes", "--payload", (dir.path() / "payload.json").string()});
    EXPECT_EQ(bytes.out, signing_bytes(parse_release_json(payload)));
    const auto sealed = test::run_test_tool(
        {"update", "sign", "--private", priv, "--payload", (dir.path() / "payload.json").string()});
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    std::ofstream(dir.path() / "envelope.json") << sealed.out;
    // The two variants below replace entries by position: index 7 is the running version and index
    // 9 the manifest address. An option added ahead of them would shift both.
    const std::vector<std::string> verify = {"update", "verify-release", "--envelope", (dir.path() / "envelope.json").string(),
                                             "--key", key, "--version", "1.2.18", "--url",
                                             "https://h.test/releases/stable.json"};
    const auto accepted = test::run_test_tool(verify);
    ASSERT_EQ(accepted.exit_code, 0) << accepted.err;
    EXPECT_NE(accepted.out.find("\"version\":\"1.2.19\""), std::string::npos) << accepted.out;
    std::vector<std::string> newer = verify;
    newer[7] = "1.2.19";
    EXPECT_EQ(test::run_test_tool(newer).out, "null\n");
    std::vector<std::string> other_host = verify;
    // The envelope is untouched and its signature still holds. It is refused because its installer
    // lies on h.test while the manifest is now said to come from x.test.
    other_host[9] = "https://x.test/releases/stable.json";
    const auto refused = test::run_test_tool(other_host);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find(INVALID_INSTALLER_URL), std::string::npos);
}

TEST(Sha256Stream, PiecesAndFilesMatchTheWholeDigest) {
    test::TempDir dir;
    std::string bytes;
    // The values wrap at 256, and as 7 is odd, each run of 256 bytes contains every byte value
    // once, zero included.
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7));
    std::ofstream(dir.path() / "data.bin", std::ios::binary) << bytes;
    Sha256 hash;
    // Pieces of 1, 70000 and 229999 bytes. The first leaves SHA-256's 64-byte block partly filled,
    // so the next has to complete it before whole blocks can follow.
    hash.update(bytes.substr(0, 1));
    hash.update(bytes.substr(1, 70000));
    hash.update(bytes.substr(70001));
    EXPECT_EQ(hash.hex(), sha256_hex(bytes));
    EXPECT_EQ(hash.hex(), sha256_hex(""));  // starts over after a digest
    EXPECT_EQ(sha256_file_hex(dir.path() / "data.bin"), sha256_hex(bytes));
    EXPECT_EQ(sha256_file_hex(dir.path() / "data.bin", 4096), sha256_hex(bytes));
    EXPECT_THROW((void)sha256_file_hex(dir.path() / "missing.bin"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace lorvane::update
