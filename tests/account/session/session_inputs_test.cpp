/*
 * Pins how stored credential text, account answers and a sign-in poll turn into values, with no
 * server involved. Saved text has three outcomes here: nothing for the empty string, a token for
 * usable text, and a ValueError with one fixed message for the unusable samples. Account payloads
 * are parsed, decoded and written back as compact JSON, so member order is compared along with the
 * values. The poll gets a lambda as its request function, which lets the test check the request
 * from inside the call.
 */
#include "account/session/session_inputs.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "support/expect_error.h"

namespace lorvane::account {
namespace {

TEST(SavedCredentialDecoder, Decodes) {
    EXPECT_FALSE(SavedCredentialDecoder::decode(""));
    struct Case {
        std::string stored;
        std::string token;
    };
    // Plain text is trimmed and taken as the token, while text that starts with a brace after
    // blanks is read as JSON. There access_token wins, and an empty or null one falls through to
    // session_token, so the third and fifth rows both give S.
    const Case cases[] = {
        {"  T  ", "T"},
        {"eyJhbGciOi.x.y", "eyJhbGciOi.x.y"},
        {R"({"access_token":"","session_token":"S"})", "S"},
        {R"(  {"access_token":" A ","session_token":"S"})", "A"},
        {R"({"access_token":null,"session_token":"S"})", "S"},
    };
    for (const Case& c : cases) {
        const auto decoded = SavedCredentialDecoder::decode(c.stored);
        ASSERT_TRUE(decoded) << c.stored;
        EXPECT_EQ(decoded->token, c.token) << c.stored;
        EXPECT_EQ(to_string(*decoded), "DecodedSessionToken()");
    }
}

TEST(SavedCredentialDecoder, RefusesUnusableText) {
    EXPECT_EQ(INVALID_CREDENTIAL, "Saved Lorvane credential is invalid; sign in again.");
    // Blank text is not the same as empty text: three spaces raise, while "" in the test above
    // gives nothing.
    for (const char* stored : {"{}", "  {bad", R"({"access_token":5})", "   ", R"({"session_token":"  "})"}) {
        test::expect_error<ValueError>([&] { (void)SavedCredentialDecoder::decode(stored); }, INVALID_CREDENTIAL);
    }
    test::expect_error<ValueError>([] { (void)SavedCredentialDecoder::decode("{"); },
                                   "Saved Lorvane credential is invalid; sign in again.");
}

TEST(AccountResponseDecoder, FillsTheDisplayName) {
    struct Case {
        std::string payload;
        std::optional<std::string> user;  // the decoded user as JSON, or nothing
    };
    // A non-empty display_name is kept, then a non-empty battle_tag is used, then the fixed name.
    // A display_name already present is replaced in its place, as in the second row where it stays
    // ahead of id; a missing one is appended.
    const Case cases[] = {
        {R"({"user":{"id":42,"battle_tag":"Ann#1"}})", R"({"id":42,"battle_tag":"Ann#1","display_name":"Ann#1"})"},
        {R"({"user":{"display_name":"","id":1}})", R"({"display_name":"Battle.net user","id":1})"},
        {R"({"user":{"display_name":"Bo","battle_tag":"Ann#1"}})", R"({"display_name":"Bo","battle_tag":"Ann#1"})"},
        {R"({"user":{"display_name":null,"battle_tag":""}})", R"({"display_name":"Battle.net user","battle_tag":""})"},
        {R"({"user":{}})", R"({"display_name":"Battle.net user"})"},
        {R"({"user":[1]})", std::nullopt},
        {R"([1])", std::nullopt},
        {R"({"ok":1})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto snapshot = AccountResponseDecoder::decode(parse_json(c.payload));
        // This has to stop the test on a mismatch, because the comparison below dereferences
        // c.user.
        ASSERT_EQ(snapshot.has_value(), c.user.has_value()) << c.payload;
        if (snapshot) {
            EXPECT_EQ(write_json(snapshot->user, JsonFormat::compact()), *c.user) << c.payload;
        }
    }
}

TEST(LoginTicketPoller, OnePostWithTheTicket) {
    int calls = 0;
    const Value answer = LoginTicketPoller::poll(
        [&](const std::string& method, const std::string& path, const Value& body) {
            ++calls;
            EXPECT_EQ(method, "POST");
            EXPECT_EQ(path, "/auth/desktop/status");
            EXPECT_EQ(write_json(body, JsonFormat::compact()), R"({"ticket_id":"t1","poll_secret":"s1"})");
            return Value::map({{"status", "pending"}});
        },
        "t1", "s1");
    // One call although the answer is "pending": repeating the poll is left to the caller.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer["status"], Value("pending"));
}

}  // namespace
}  // namespace lorvane::account
