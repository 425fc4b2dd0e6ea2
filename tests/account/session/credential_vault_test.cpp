/*
 * Tests how session tokens are saved, loaded and removed through the credential store of each
 * platform. A vault gets its platform and the store interfaces when it is built, so the tests pass
 * in-memory or refusing versions and run without a real store. Each call goes from an origin to an
 * item name and then to the chosen interface, whose recorded calls show whether the vault refused
 * a token before asking the store. Failures of a store must come out as CredentialError with the
 * vault's own text. The texts and the order of the token checks differ between Windows and the
 * other stores.
 */
#include "account/session/credential_vault.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "account/keychain_kit.h"
#include "support/expect_error.h"

namespace lorvane::account {
namespace {

using runtime::Platform;
using test::expect_error;

// The two trailing slashes are deliberate input: each test that uses this origin also relies on
// the item name being formed without them.
constexpr std::string_view CREDENTIAL_VAULT_ORIGIN = "https://api.example.com//";
constexpr std::string_view ITEM = "Lorvane Session @ api.example.com";

// Windows Credential Manager as a map of generic credentials, recording each
// call; `fail_*` make a call fail with that last error.
class RecordingWindows final : public WindowsCredentialApi {
public:
    std::map<std::string, WindowsCredential> items;
    std::vector<WindowsCredential> writes;
    std::vector<std::string> calls;
    // Zero means that the call works. Another value is returned as the last error, which the vault
    // puts in its message.
    std::uint32_t fail_write = 0;
    std::uint32_t fail_read = 0;
    std::uint32_t fail_remove = 0;
    // Counts credentials given out, and freed counts their release; the two must match after each
    // load, including one that throws.
    int handed_out = 0;
    int freed = 0;

    // Records the attempt before it can fail, so a test can tell a token refused by the vault,
    // which leaves no record, from a write refused by the store.
    Status write(const WindowsCredential& credential) override {
        calls.push_back("write " + credential.target_name);
        writes.push_back(credential);
        // Returns before the map is touched, so a failed write leaves the earlier item in place.
        if (fail_write != 0) return {false, fail_write};
        items[credential.target_name] = credential;
        return {true, 0};
    }
    ReadResult read(const std::string& target) override {
        calls.push_back("read " + target);
        if (fail_read != 0) return {Held(), fail_read};
        const auto found = items.find(target);
        if (found == items.end()) return {Held(), ERROR_NOT_FOUND};
        ++handed_out;
        // Hands out a fresh copy with a deleter that counts, in the way Windows memory has to go
        // back through CredFree. The deleter uses this object, so a held credential must not
        // outlive it.
        return {Held(new WindowsCredential(found->second),
                     [this](const WindowsCredential* credential) {
                         ++freed;
                         delete credential;
                     }),
                0};
    }
    Status remove(const std::string& target) override {
        calls.push_back("remove " + target);
        if (fail_remove != 0) return {false, fail_remove};
        // Erasing by key returns how many entries went, 0 or 1, so an absent item becomes the
        // not-found error.
        return items.erase(target) > 0 ? Status{true, 0} : Status{false, ERROR_NOT_FOUND};
    }
};

WindowsCredential blob_credential(std::optional<std::string> blob) {
    WindowsCredential credential;
    credential.type = CRED_TYPE_GENERIC;
    credential.target_name = std::string(ITEM);
    // The size has to be taken before the next line moves the blob away. With no blob at all the
    // size is 0.
    credential.credential_blob_size = blob ? static_cast<std::uint32_t>(blob->size()) : 0;
    credential.credential_blob = std::move(blob);
    return credential;
}

TEST(CredentialVault, FixedTexts) {
    EXPECT_EQ(TOKEN_INVALID, "Invalid Lorvane session token");
    EXPECT_EQ(TOKEN_INVALID_SIZE, "Invalid Lorvane session token size");
    EXPECT_EQ(TOKEN_EMPTY, "Cannot save an empty Lorvane session token");
    EXPECT_EQ(TOKEN_TOO_LARGE, "Lorvane session token is unexpectedly large");
    EXPECT_EQ(KEYCHAIN_WRITE_FAILED, "macOS Keychain write failed");
    EXPECT_EQ(KEYCHAIN_READ_FAILED, "macOS Keychain read failed");
    EXPECT_EQ(KEYCHAIN_DELETE_FAILED, "macOS Keychain delete failed");
    EXPECT_EQ(WINDOWS_WRITE_FAILED_PREFIX, "Windows Credential Manager write failed (");
    EXPECT_EQ(WINDOWS_READ_FAILED_PREFIX, "Windows Credential Manager read failed (");
    EXPECT_EQ(WINDOWS_DELETE_FAILED_PREFIX, "Windows Credential Manager delete failed (");
    EXPECT_EQ(SAVED_TOO_LARGE, "Saved Lorvane credential is unexpectedly large");
    EXPECT_EQ(SAVED_INVALID, "Saved Lorvane credential is invalid");
    EXPECT_EQ(CredentialError("x").kind(), "CredentialError");
    // The vault treats this one error as an absent item instead of a failure: load gives no token
    // and remove gives false.
    EXPECT_EQ(ERROR_NOT_FOUND, 1168u);
    EXPECT_EQ(MAX_TOKEN_BYTES, 4096u);
}

TEST(CredentialVault, ItemNames) {
    struct Case {
        std::string origin;
        std::string item;
    };
    // Only the scheme, outer blanks and trailing slashes are dropped. Port and letter case stay,
    // so origins that differ in them get separate items, while http and https share one.
    const Case cases[] = {
        {"https://api.example.com//", "Lorvane Session @ api.example.com"},
        {"https://api.example.com", "Lorvane Session @ api.example.com"},
        {" https://api.example.com/ ", "Lorvane Session @ api.example.com"},
        {"https://API.example.com:8443", "Lorvane Session @ API.example.com:8443"},
        {"http://api.example.com", "Lorvane Session @ api.example.com"},
        {"http://[::1]:9", "Lorvane Session @ [::1]:9"},
        {"api.example.com", "Lorvane Session @ api.example.com"},
        {"api.example.com:443/", "Lorvane Session @ api.example.com:443"},
    };
    for (const Case& c : cases) EXPECT_EQ(CredentialVault::item_name(c.origin), c.item) << c.origin;
}

TEST(CredentialVault, WindowsSaveWritesTheItemLayout) {
    RecordingWindows windows;
    const CredentialVault vault(Platform::windows, &windows, nullptr);
    EXPECT_TRUE(vault.save(CREDENTIAL_VAULT_ORIGIN, "T"));
    // Asserted because the next line takes a reference to the first write.
    ASSERT_EQ(windows.writes.size(), 1u);
    const WindowsCredential& written = windows.writes[0];
    EXPECT_EQ(written.flags, 0u);
    // The expected layout is written as plain numbers, so a change to a named constant would be
    // noticed too.
    EXPECT_EQ(written.type, 1u);
    EXPECT_EQ(written.target_name, ITEM);
    EXPECT_EQ(written.comment, "Lorvane signed JWS session");
    EXPECT_EQ(written.last_written, 0u);
    EXPECT_EQ(written.credential_blob_size, 1u);
    EXPECT_EQ(written.credential_blob, "T");
    EXPECT_EQ(written.persist, 2u);
    EXPECT_EQ(written.attribute_count, 0u);
    EXPECT_EQ(written.attributes, nullptr);
    EXPECT_EQ(written.target_alias, std::nullopt);
    EXPECT_EQ(written.user_name, "Lorvane");
    // Saved with trailing slashes and loaded without them: both origins lead to the same item.
    EXPECT_EQ(vault.load("https://api.example.com"), "T");
    // Origins that differ only in scheme share the item.
    EXPECT_EQ(vault.load("http://api.example.com"), "T");
    EXPECT_TRUE(vault.remove(CREDENTIAL_VAULT_ORIGIN));
    // Removing an item that is no longer there is reported as false, not as an error.
    EXPECT_FALSE(vault.remove(CREDENTIAL_VAULT_ORIGIN));
    EXPECT_EQ(vault.load(CREDENTIAL_VAULT_ORIGIN), std::nullopt);
}

TEST(CredentialVault, WindowsSaveChecksTheToken) {
    RecordingWindows windows;
    const CredentialVault vault(Platform::windows, &windows, nullptr);
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, ""); }, TOKEN_EMPTY);
    // The byte 0xff can appear nowhere in UTF-8, so this one-byte token has an allowed size and
    // fails only the encoding check.
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, "\xff"); }, "Invalid Lorvane session token");
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, std::string(4097, 'a')); },
                                  "Lorvane session token is unexpectedly large");
    // Not UTF-8 is tested before the size.
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, std::string(4097, '\xff')); }, TOKEN_INVALID);
    // All four refusals happened before the store was called.
    EXPECT_TRUE(windows.writes.empty());
    // The limit is inclusive: 4096 bytes are saved and loaded back, 4097 were refused above.
    const std::string largest(4096, 'b');
    EXPECT_TRUE(vault.save(CREDENTIAL_VAULT_ORIGIN, largest));
    EXPECT_EQ(vault.load(CREDENTIAL_VAULT_ORIGIN), largest);

    // A failed write leaves the earlier item as it was.
    windows.fail_write = 5;
    // The number in the text is the last error of the failed call, put between the prefix and a
    // closing bracket.
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, "NEW"); }, "Windows Credential Manager write failed (5)");
    EXPECT_EQ(vault.load(CREDENTIAL_VAULT_ORIGIN), largest);
}

TEST(CredentialVault, WindowsLoad) {
    RecordingWindows windows;
    const CredentialVault vault(Platform::windows, &windows, nullptr);
    EXPECT_EQ(vault.load(CREDENTIAL_VAULT_ORIGIN), std::nullopt);  // 1168
    windows.fail_read = 5;
    expect_error<CredentialError>([&] { (void)vault.load(CREDENTIAL_VAULT_ORIGIN); }, "Windows Credential Manager read failed (5)");
    // Cleared again because the fake tests it before it looks for the item, so all the cases below
    // would fail.
    windows.fail_read = 0;

    struct Case {
        std::optional<std::string> blob;
        std::string result;  // the token, "(none)", or the failure's text
    };
    // A missing blob and an empty one both count as no token. The last row is valid UTF-8 with a
    // two-byte letter and must come back byte for byte.
    const Case cases[] = {
        {std::nullopt, "(none)"},
        {"", "(none)"},
        {std::string(4097, 'a'), std::string(SAVED_TOO_LARGE)},
        {"\xff\xfe", "Saved Lorvane credential is invalid"},
        {"tok\xc3\xa9n", "tok\xc3\xa9n"},
    };
    for (const Case& c : cases) {
        windows.items[std::string(ITEM)] = blob_credential(c.blob);
        // Reset for each row so that the counts below belong to a single load.
        windows.handed_out = windows.freed = 0;
        std::string result;
        try {
            result = vault.load(CREDENTIAL_VAULT_ORIGIN).value_or("(none)");
        } catch (const CredentialError& error) {
            result = error.what();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(windows.handed_out, 1);
        // Holds for the rows that throw as well: the credential is released when the size or the
        // encoding is refused.
        EXPECT_EQ(windows.freed, 1) << "CredFree once";
    }
    // The stated size is what counts, not a longer buffer.
    WindowsCredential oversized = blob_credential("abcdef");
    // The buffer holds six bytes but only three are declared, so the token is "abc". Reading the
    // whole buffer would give "abcdef".
    oversized.credential_blob_size = 3;
    windows.items[std::string(ITEM)] = oversized;
    EXPECT_EQ(vault.load(CREDENTIAL_VAULT_ORIGIN), "abc");
}

TEST(CredentialVault, WindowsDelete) {
    RecordingWindows windows;
    const CredentialVault vault(Platform::windows, &windows, nullptr);
    windows.items[std::string(ITEM)] = blob_credential("T");
    EXPECT_TRUE(vault.remove(CREDENTIAL_VAULT_ORIGIN));
    EXPECT_FALSE(vault.remove(CREDENTIAL_VAULT_ORIGIN));
    windows.fail_remove = 5;
    expect_error<CredentialError>([&] { vault.remove(CREDENTIAL_VAULT_ORIGIN); }, "Windows Credential Manager delete failed (5)");
    // Each remove makes exactly one call: the vault does not read first to find out whether the
    // item exists.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"remove " + std::string(ITEM), "remove " + std::string(ITEM),
                                                       "remove " + std::string(ITEM)}));
}

TEST(CredentialVault, Keychain) {
    test_kit::MemoryKeychain keychain;
    const CredentialVault vault(Platform::macos, nullptr, &keychain);
    // Unlike on Windows, an empty token and one that is too long share the same text here.
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, ""); }, "Invalid Lorvane session token size");
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, std::string(4097, 'a')); }, TOKEN_INVALID_SIZE);
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, "\xff"); }, TOKEN_INVALID);
    // The three tokens were refused before the Keychain was called.
    EXPECT_TRUE(keychain.calls.empty());

    const std::string largest(4096, 'b');
    EXPECT_TRUE(vault.save(CREDENTIAL_VAULT_ORIGIN, largest));
    EXPECT_EQ(keychain.items.at(std::string(ITEM)), largest);
    EXPECT_EQ(vault.load("https://api.example.com"), largest);
    // Another host has another item name, so it must not be given the token saved for the first.
    EXPECT_EQ(vault.load("https://other.example"), std::nullopt);

    // Both kinds of bad stored content give the general read failure, where Windows has a separate
    // text for each.
    for (const std::string& stored : {std::string(4097, 'a'), std::string("\xff")}) {
        keychain.items[std::string(ITEM)] = stored;
        expect_error<CredentialError>([&] { (void)vault.load(CREDENTIAL_VAULT_ORIGIN); }, KEYCHAIN_READ_FAILED);
    }
    // The loop left an item that is not valid UTF-8. Removing it still works, so an unreadable
    // item does not block the user from clearing it.
    EXPECT_TRUE(vault.remove(CREDENTIAL_VAULT_ORIGIN));
    EXPECT_FALSE(vault.remove(CREDENTIAL_VAULT_ORIGIN));

    // Planted directly, so the last check can show that neither the refused save nor the refused
    // remove touched it.
    keychain.items[std::string(ITEM)] = "kept";
    keychain.refuse = true;
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, "T"); }, "macOS Keychain write failed");
    expect_error<CredentialError>([&] { (void)vault.load(CREDENTIAL_VAULT_ORIGIN); }, "macOS Keychain read failed");
    expect_error<CredentialError>([&] { vault.remove(CREDENTIAL_VAULT_ORIGIN); }, "macOS Keychain delete failed");
    EXPECT_EQ(keychain.items.at(std::string(ITEM)), "kept");
}

TEST(CredentialVault, OtherPlatformsStoreNothing) {
    RecordingWindows windows;
    test_kit::MemoryKeychain keychain;
    // Both interfaces are given although this platform uses neither; their empty call lists below
    // show that the platform decides, not which pointers are set.
    const CredentialVault vault(Platform::other, &windows, &keychain);
    EXPECT_FALSE(vault.save(CREDENTIAL_VAULT_ORIGIN, "T"));
    EXPECT_EQ(vault.load(CREDENTIAL_VAULT_ORIGIN), std::nullopt);
    EXPECT_FALSE(vault.remove(CREDENTIAL_VAULT_ORIGIN));
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_TRUE(keychain.calls.empty());
    // Even tokens the stores would refuse are not looked at.
    EXPECT_FALSE(vault.save(CREDENTIAL_VAULT_ORIGIN, ""));
}

// A Secret Service that refuses every call (the real one on a private bus is
// tested in the platform tests; it cannot be made to refuse): each refusal
// becomes the vault's own text, and no refusal lets a token through.
class RefusingSecretService final : public SecretServiceModule {
public:
    int calls = 0;
    // Has no return statement, which is allowed because refuse() is marked as never returning. The
    // same goes for the two functions below.
    bool save(const std::string&, std::string_view) override { refuse(); }
    std::optional<std::string> load(const std::string&) override { refuse(); }
    bool remove(const std::string&) override { refuse(); }

private:
    [[noreturn]] void refuse() {
        // Counted before throwing, so the test can tell a call that reached the service from a
        // token the vault refused itself.
        ++calls;
        // Deliberately no CredentialError: the test passes only if the vault catches this type and
        // raises its own error in its place.
        throw std::runtime_error("org.freedesktop.DBus.Error.AccessDenied");
    }
};

TEST(CredentialVault, SecretServiceRefusalsInTheVaultsWords) {
    RefusingSecretService service;
    // The fourth argument is what gives this platform a store. The vault built without it in the
    // test above stored nothing and accepted an empty token without a failure.
    const CredentialVault vault(Platform::other, nullptr, nullptr, &service);
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, "T"); }, SECRET_SERVICE_WRITE_FAILED);
    expect_error<CredentialError>([&] { (void)vault.load(CREDENTIAL_VAULT_ORIGIN); }, SECRET_SERVICE_READ_FAILED);
    expect_error<CredentialError>([&] { vault.remove(CREDENTIAL_VAULT_ORIGIN); }, SECRET_SERVICE_DELETE_FAILED);
    // Tokens it would never save are refused before the service is asked.
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, ""); }, TOKEN_INVALID_SIZE);
    // 0xc3 opens a two-byte character whose second byte is missing, so the size is allowed and the
    // encoding is not.
    expect_error<CredentialError>([&] { vault.save(CREDENTIAL_VAULT_ORIGIN, "\xc3"); }, TOKEN_INVALID);
    // The save of "T", the load and the remove reached the service; the two refused tokens did
    // not.
    EXPECT_EQ(service.calls, 3);
}

TEST(CredentialVault, PlatformInterfaceMustBeGiven) {
    // The missing interface is reported when the vault is built, not at its first use.
    expect_error<StateError>([] { CredentialVault(Platform::windows, nullptr, nullptr); }, VAULT_BACKEND_MISSING);
    expect_error<StateError>([] { CredentialVault(Platform::macos, nullptr, nullptr); },
                             "Credential store interface missing");
}

TEST(CredentialVault, WipeClearsTheBytes) {
    std::string secret = "secret";
    // Taken before the wipe, because the cleared string no longer tells how many bytes it held.
    // The six characters of the secret are short enough to be stored inside the string object.
    const char* data = secret.data();
    wipe(secret);
    EXPECT_TRUE(secret.empty());
    // Short strings live inside the object: the old bytes are zero now.
    EXPECT_EQ(std::string(data, 6), std::string(6, '\0'));
}

}  // namespace
}  // namespace lorvane::account
