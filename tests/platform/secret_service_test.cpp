// The session token in a real Secret Service: each test starts its own
// session bus with gnome-keyring-daemon and goes through the platform's
// credential calls, as the sign-in dialog and the sign-out do.
#if defined(LORVANE_HAVE_LIBSECRET)

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "account/session/credential_vault.h"
#include "platform/credentials.h"
#include "platform/linux/secret_service.h"
#include "platform/secret_service_items.h"
#include "support/captured_reports.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/secret_service_session.h"

namespace lorvane::platform {
namespace {

using test::SecretServiceItem;
using test::SecretServiceSession;

constexpr std::string_view KEYRING_ORIGIN = "https://api.example.com";
constexpr std::string_view KEYRING_ITEM = "Lorvane Session @ api.example.com";

// A real-shaped signed session token (three base64url parts).
const std::string& keyring_token() {
    static const std::string token =
        "eyJhbGciOiJFZERTQSIsInR5cCI6IkpXVCJ9.eyJzdWIiOiI0MiIsImF1ZCI6Imxvcn"
        "ZhbmUtZGVza3RvcCJ9.c2lnbmF0dXJlLWJ5dGVzLW9mLXRoZS1zZXJ2ZXI";
    return token;
}

// The test's own session; a test that cannot have one is skipped, naming why.
#define LORVANE_KEYRING_SESSION(name, keyring)                \
    const SecretServiceSession name(keyring);                 \
    if (!(name).failure().empty()) GTEST_SKIP() << (name).failure()

std::vector<SecretServiceItem> items_labelled(std::string_view label) {
    std::vector<SecretServiceItem> found;
    for (SecretServiceItem& item : test::secret_service_items()) {
        if (item.label == label) found.push_back(std::move(item));
    }
    return found;
}

TEST(SecretServiceCredentials, SaveLoadAndDeleteOneSessionSecret) {
    LORVANE_KEYRING_SESSION(session, SecretServiceSession::Keyring::unlocked);
    EXPECT_TRUE(session_token_store_available());
    EXPECT_EQ(load_session_token(KEYRING_ORIGIN), std::nullopt);
    EXPECT_FALSE(delete_session_token(KEYRING_ORIGIN));

    ASSERT_TRUE(save_session_token(KEYRING_ORIGIN, keyring_token()));
    // One item, labelled as the other platforms name theirs, holding the
    // token's bytes and nothing else.
    const auto stored = items_labelled(KEYRING_ITEM);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].secret, keyring_token());
    EXPECT_EQ(stored[0].content_type, "text/plain");
    EXPECT_EQ(stored[0].attributes, (std::map<std::string, std::string>{{"service", std::string(KEYRING_ITEM)},
                                                                         {"account", "Lorvane"},
                                                                         {"xdg:schema", "com.orsendi.Lorvane.Session"}}));
    EXPECT_EQ(load_session_token(KEYRING_ORIGIN), keyring_token());
    // The same origin written with trailing slashes, or with another scheme,
    // names the same item.
    EXPECT_EQ(load_session_token("https://api.example.com//"), keyring_token());
    EXPECT_EQ(load_session_token("http://api.example.com"), keyring_token());

    // A second save replaces the secret in place.
    ASSERT_TRUE(save_session_token(KEYRING_ORIGIN, "second-token"));
    EXPECT_EQ(items_labelled(KEYRING_ITEM).size(), 1U);
    EXPECT_EQ(load_session_token(KEYRING_ORIGIN), "second-token");

    EXPECT_TRUE(delete_session_token(KEYRING_ORIGIN));
    EXPECT_TRUE(items_labelled(KEYRING_ITEM).empty());
    EXPECT_EQ(load_session_token(KEYRING_ORIGIN), std::nullopt);
    EXPECT_FALSE(delete_session_token(KEYRING_ORIGIN));
}

TEST(SecretServiceCredentials, TwoOriginsAreKeptApart) {
    LORVANE_KEYRING_SESSION(session, SecretServiceSession::Keyring::unlocked);
    const std::string first = "https://api.example.com";
    const std::string second = "https://api.example.com:8443";
    ASSERT_TRUE(save_session_token(first, "token-of-the-first"));
    ASSERT_TRUE(save_session_token(second, "token-of-the-second"));
    EXPECT_EQ(load_session_token(first), "token-of-the-first");
    EXPECT_EQ(load_session_token(second), "token-of-the-second");
    EXPECT_EQ(items_labelled("Lorvane Session @ api.example.com:8443").size(), 1U);

    ASSERT_TRUE(save_session_token(first, "renewed"));
    EXPECT_EQ(load_session_token(second), "token-of-the-second");
    EXPECT_TRUE(delete_session_token(first));
    EXPECT_EQ(load_session_token(first), std::nullopt);
    EXPECT_EQ(load_session_token(second), "token-of-the-second");
}

TEST(SecretServiceCredentials, EveryByteClassRoundTrips) {
    LORVANE_KEYRING_SESSION(session, SecretServiceSession::Keyring::unlocked);
    std::string printable;
    for (char c = 0x20; c < 0x7f; ++c) printable.push_back(c);
    std::string controls;
    for (char c = 0x01; c < 0x20; ++c) controls.push_back(c);
    controls.push_back(0x7f);
    const struct {
        const char* name;
        std::string token;
    } cases[] = {
        {"printable ASCII", printable},
        {"control bytes and DEL", controls},
        {"an inner NUL", std::string("left\0right", 10)},
        {"two-byte UTF-8", "\xc2\xa9 \xc3\xa9\xc3\xb1 \xdf\xbf"},
        {"three-byte UTF-8", "\xe2\x82\xac \xe9\xbe\x99 \xef\xbf\xbd"},
        {"four-byte UTF-8", "\xf0\x9f\x90\x89 \xf4\x8f\xbf\xbf"},
        {"exactly 4096 bytes", std::string(4096, 'j')},
        {"4096 bytes ending in a four-byte character", std::string(4092, 'k') + "\xf0\x9f\x83\x8f"},
    };
    for (const auto& [name, token] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(save_session_token(KEYRING_ORIGIN, token));
        EXPECT_EQ(load_session_token(KEYRING_ORIGIN), token);
    }

    // What the vault refuses to save leaves the earlier secret as it was.
    const std::string kept = cases[6].token;
    ASSERT_TRUE(save_session_token(KEYRING_ORIGIN, kept));
    const struct {
        const char* name;
        std::string token;
        std::string_view error;
    } refused[] = {
        {"empty", "", account::TOKEN_INVALID_SIZE},
        {"4097 bytes", std::string(4097, 'j'), account::TOKEN_INVALID_SIZE},
        {"a lone continuation byte", "abc\x80", account::TOKEN_INVALID},
        {"a cut four-byte character", "\xf0\x9f\x90", account::TOKEN_INVALID},
    };
    for (const auto& [name, token, error] : refused) {
        SCOPED_TRACE(name);
        test::expect_error<account::CredentialError>([&] { (void)save_session_token(KEYRING_ORIGIN, token); }, error);
        EXPECT_EQ(load_session_token(KEYRING_ORIGIN), kept);
    }
}

// Values the vault never saves, or that another program keeps under the
// same attributes, are no session: load answers none, and a new sign-in's
// save replaces what is the vault's own and leaves the rest alone.
TEST(SecretServiceCredentials, ForeignAndBadStoredValuesLoadAsNone) {
    const std::map<std::string, std::string> ours{
        {"service", std::string(KEYRING_ITEM)}, {"account", "Lorvane"}, {"xdg:schema", "com.orsendi.Lorvane.Session"}};
    std::map<std::string, std::string> unnamed = ours;
    unnamed.erase("xdg:schema");
    std::map<std::string, std::string> generic = ours;
    generic["xdg:schema"] = "org.freedesktop.Secret.Generic";
    const std::string label(KEYRING_ITEM);
    const struct {
        const char* name;
        SecretServiceItem item;
        bool replaced_by_save;
    } cases[] = {
        {"another program's secret without a schema", {label, unnamed, "foreign-secret"}, false},
        {"another program's secret of the generic schema", {label, generic, "foreign-secret"}, false},
        {"the schema and attributes under another label", {"Some Other App", ours, "foreign-secret"}, true},
        {"a value above 4096 bytes", {label, ours, std::string(5000, 'x')}, true},
        {"bytes that are not UTF-8", {label, ours, "\xff\xfe\xfd-not-text"}, true},
        {"an empty value", {label, ours, ""}, true},
    };
    for (const auto& [name, item, replaced_by_save] : cases) {
        SCOPED_TRACE(name);
        LORVANE_KEYRING_SESSION(fresh, SecretServiceSession::Keyring::unlocked);
        test::plant_secret_item(item);
        EXPECT_EQ(load_session_token(KEYRING_ORIGIN), std::nullopt);

        ASSERT_TRUE(save_session_token(KEYRING_ORIGIN, keyring_token()));
        EXPECT_EQ(load_session_token(KEYRING_ORIGIN), keyring_token());
        const auto all = test::secret_service_items();
        // The daemon may give an item stored without a schema the generic
        // one (it does so now and then): the planted item is left when its
        // secret and every attribute it was planted with are.
        const bool planted_left = std::any_of(all.begin(), all.end(), [&](const SecretServiceItem& left) {
            return left.secret == item.secret &&
                   std::all_of(item.attributes.begin(), item.attributes.end(), [&](const auto& attribute) {
                       const auto found = left.attributes.find(attribute.first);
                       return found != left.attributes.end() && found->second == attribute.second;
                   });
        });
        std::string listed;
        for (const SecretServiceItem& left : all) {
            listed += "[" + left.label + ":";
            for (const auto& [key, text] : left.attributes) listed += " " + key + "=" + text;
            listed += "] ";
        }
        EXPECT_EQ(planted_left, !replaced_by_save) << "items left: " << listed;
        // The delete takes only the vault's own secret.
        EXPECT_TRUE(delete_session_token(KEYRING_ORIGIN));
        EXPECT_EQ(load_session_token(KEYRING_ORIGIN), std::nullopt);
        EXPECT_EQ(test::secret_service_items().size(), replaced_by_save ? 0U : 1U);
    }
}

TEST(SecretServiceCredentials, ALockedKeyringKeepsNothingAndReadsAsNone) {
    LORVANE_KEYRING_SESSION(session, SecretServiceSession::Keyring::unlocked);
    ASSERT_TRUE(save_session_token(KEYRING_ORIGIN, keyring_token()));
    test::lock_default_collection();
    EXPECT_FALSE(session_token_store_available());
    // Nothing prompts: the read finds no readable secret, the save keeps
    // nothing, and the delete cannot take the locked secret.
    EXPECT_EQ(load_session_token(KEYRING_ORIGIN), std::nullopt);
    EXPECT_FALSE(save_session_token(KEYRING_ORIGIN, "another-token"));
    test::expect_error<account::CredentialError>([] { (void)delete_session_token(KEYRING_ORIGIN); },
                                                 account::SECRET_SERVICE_DELETE_FAILED);
}

TEST(SecretServiceCredentials, NoDefaultKeyringKeepsNothing) {
    LORVANE_KEYRING_SESSION(session, SecretServiceSession::Keyring::none);
    EXPECT_FALSE(session_token_store_available());
    EXPECT_FALSE(save_session_token(KEYRING_ORIGIN, keyring_token()));
    EXPECT_EQ(load_session_token(KEYRING_ORIGIN), std::nullopt);
    EXPECT_FALSE(delete_session_token(KEYRING_ORIGIN));
}

// A service that owns its name but does not answer (here: stopped) counts
// as absent once the time limit has passed; the saved secret is there again
// when it answers.
TEST(SecretServiceCredentials, AServiceThatDoesNotAnswerIsAbsentAfterTheTimeLimit) {
    LORVANE_KEYRING_SESSION(session, SecretServiceSession::Keyring::unlocked);
    ASSERT_TRUE(save_session_token(KEYRING_ORIGIN, keyring_token()));
    ASSERT_EQ(::kill(session.keyring_pid(), SIGSTOP), 0);

    // The real calls, with their own limit.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(load_session_token(KEYRING_ORIGIN), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // The other calls with a short limit.
    LinuxSecretService quick(std::chrono::milliseconds(300));
    const account::CredentialVault vault(runtime::Platform::other, nullptr, nullptr, &quick);
    EXPECT_FALSE(vault.save(KEYRING_ORIGIN, "another-token"));
    EXPECT_FALSE(quick.available());
    // Whether the secret went is unknown: the delete fails.
    test::expect_error<account::CredentialError>([&] { (void)vault.remove(KEYRING_ORIGIN); },
                                                 account::SECRET_SERVICE_DELETE_FAILED);

    ASSERT_EQ(::kill(session.keyring_pid(), SIGCONT), 0);
    EXPECT_EQ(load_session_token(KEYRING_ORIGIN), keyring_token());
}

// The token reaches neither standard error, the error reporter, an error
// text, the daemon's log nor the keyring file on disk.
TEST(SecretServiceCredentials, NoTokenInAnyLogOrErrorText) {
    LORVANE_KEYRING_SESSION(session, SecretServiceSession::Keyring::unlocked);
    const test::CapturedReports reports;
    testing::internal::CaptureStderr();
    std::vector<std::string> errors;
    const auto collect = [&](auto&& call) {
        try {
            (void)call();
        } catch (const std::exception& e) {
            errors.emplace_back(e.what());
        }
    };
    collect([] { return save_session_token(KEYRING_ORIGIN, keyring_token()); });
    collect([] { return load_session_token(KEYRING_ORIGIN); });
    // Refused saves carrying the token.
    collect([] { return save_session_token(KEYRING_ORIGIN, keyring_token() + std::string(4097, 'x')); });
    collect([] { return save_session_token(KEYRING_ORIGIN, keyring_token() + "\xff"); });
    test::lock_default_collection();
    collect([] { return load_session_token(KEYRING_ORIGIN); });
    collect([] { return save_session_token(KEYRING_ORIGIN, keyring_token()); });
    collect([] { return delete_session_token(KEYRING_ORIGIN); });
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(errors.size(), 3U);
    for (const std::string& text : errors) EXPECT_EQ(text.find(keyring_token()), std::string::npos) << text;
    EXPECT_EQ(err.find(keyring_token()), std::string::npos) << err;
    for (const std::string& line : reports.lines()) EXPECT_EQ(line.find(keyring_token()), std::string::npos) << line;
    EXPECT_EQ(session.keyring_log().find(keyring_token()), std::string::npos);
    // The keyring on disk holds it encrypted only.
    bool searched = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(session.folder())) {
        if (!entry.is_regular_file()) continue;
        searched = true;
        EXPECT_EQ(test::read_file(entry.path()).find("c2lnbmF0dXJlLWJ5dGVzLW9mLXRoZS1zZXJ2ZXI"), std::string::npos)
            << entry.path();
    }
    EXPECT_TRUE(searched);
}

#undef LORVANE_KEYRING_SESSION

}  // namespace
}  // namespace lorvane::platform

#endif
