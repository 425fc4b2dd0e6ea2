/*
 * Pins down the rules behind a feedback form by calling its functions directly, with no window or
 * network. Descriptions are built so that bytes, UTF-16 units and code points give different
 * lengths, which shows which of them the limits count. An attempt goes from a body through
 * next_attempt to the JSON payload, so the id made at the start must be the one that is written
 * out. The answer side is covered by the text shown for a failure and by the check that accepts a
 * parsed answer. The tests share no data and need no order.
 */
#include "features/shell/feedback.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/json.h"
#include "features/shell/release_version.h"

namespace lorvane::shell {
namespace {

// `count` characters alternating "é" (2 bytes, 1 UTF-16 unit) and U+1F0A1
// (4 bytes, 2 UTF-16 units), so bytes, UTF-16 units and code points differ.
std::string feedback_text_of(std::size_t count) {
    std::string text;
    // Even positions take the two-byte character, so a count of 9 gives 26 bytes and 13 UTF-16
    // units. Counting either of those would wrongly pass the minimum of 10.
    for (std::size_t i = 0; i < count; ++i) text.append(i % 2 == 0 ? "\xC3\xA9" : "\xF0\x9F\x82\xA1");
    return text;
}

TEST(FeedbackRules, CounterAndSendabilityCountTrimmedCodePoints) {
    struct Case {
        std::size_t characters;
        bool sendable;
        const char* counter;
    };
    // The rows sit on both sides of both limits: 10 and 5000 can be sent, 9 and 5001 cannot. Past
    // the maximum the counter still shows the real count and is not held at 5,000.
    for (const Case& c : std::vector<Case>{{9, false, "9 / 5,000"},
                                           {10, true, "10 / 5,000"},
                                           {5000, true, "5,000 / 5,000"},
                                           {5001, false, "5,001 / 5,000"}}) {
        // The padding adds three characters on each side. Without trimming, 9 would count as 15
        // and pass, and 5000 would count as 5006 and fail.
        const std::string description = "  \n" + feedback_text_of(c.characters) + " \t ";
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(feedback_counter(description), c.counter);
        EXPECT_EQ(feedback_sendable(false, false, "abc", description), c.sendable);
    }
    EXPECT_EQ(feedback_counter(""), "0 / 5,000");
    const std::string valid = feedback_text_of(10);
    EXPECT_FALSE(feedback_sendable(false, false, "  ab  ", valid));
    EXPECT_TRUE(feedback_sendable(false, false, "abc", valid));
    EXPECT_TRUE(feedback_sendable(false, false, " \xC3\xA9\xC3\xA9\xC3\xA9 ", valid));
    // Either of the two leading flags blocks sending on its own, even with a valid subject and
    // description.
    EXPECT_FALSE(feedback_sendable(true, false, "abc", valid));
    EXPECT_FALSE(feedback_sendable(false, true, "abc", valid));
}

TEST(FeedbackRules, CategoriesInButtonOrder) {
    ASSERT_EQ(FEEDBACK_CATEGORIES.size(), 3U);
    EXPECT_EQ(FEEDBACK_CATEGORIES[0].kind, "bug");
    EXPECT_EQ(FEEDBACK_CATEGORIES[0].button, "Report a bug");
    EXPECT_EQ(FEEDBACK_CATEGORIES[0].placeholder,
              "What happened? What did you expect?\n\nTell us the steps to reproduce it.");
    EXPECT_EQ(FEEDBACK_CATEGORIES[1].kind, "feature");
    EXPECT_EQ(FEEDBACK_CATEGORIES[1].button, "Request a feature");
    EXPECT_EQ(FEEDBACK_CATEGORIES[2].kind, "feedback");
    EXPECT_EQ(FEEDBACK_CATEGORIES[2].placeholder,
              "What works well? What could feel better?\n\nWe would love to hear your experience.");
    EXPECT_EQ(feedback_context_text("1.2.18", "Cards"),
              "Included: Lorvane 1.2.18 · Cards\nSent with your BattleTag. Logs and credentials are not attached.");
    EXPECT_EQ(release_version(), "1.2.18");
}

TEST(FeedbackRules, AttemptsKeepTheirIdOnlyForAnUnchangedBody) {
    const Value body = feedback_body("bug", "  Crash  ", " It broke on start. ", "1.2.18", "Cards");
    const FeedbackAttempt first = next_attempt(std::nullopt, body);
    const std::regex uuid4_form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(first.id, uuid4_form)) << first.id;
    // The same texts without their outer spaces keep the id, so the bodies are compared after
    // trimming. A repeat of an unchanged message therefore goes out under the id of the first try.
    EXPECT_EQ(next_attempt(first, feedback_body("bug", "Crash", "It broke on start.", "1.2.18", "Cards")).id,
              first.id);
    // Each body differs from the first in one field: title, description, then kind. One changed
    // character is enough for a new id.
    for (const Value& changed : {feedback_body("bug", "Crash!", "It broke on start.", "1.2.18", "Cards"),
                                 feedback_body("bug", "Crash", "It broke on start!", "1.2.18", "Cards"),
                                 feedback_body("feature", "Crash", "It broke on start.", "1.2.18", "Cards")}) {
        const FeedbackAttempt next = next_attempt(first, changed);
        EXPECT_NE(next.id, first.id);
        EXPECT_TRUE(std::regex_match(next.id, uuid4_form)) << next.id;
    }
    EXPECT_EQ(next_attempt(std::nullopt, body, [] { return std::string("fixed"); }).id, "fixed");

    EXPECT_EQ(write_json(feedback_payload(first), JsonFormat::compact()),
              R"({"kind":"bug","title":"Crash","description":"It broke on start.",)"
              R"("context":{"app_version":"1.2.18","section":"Cards"},"id":")" +
                  first.id + "\"}");
}

TEST(FeedbackRules, AFailureShowsTheServersMessageWithoutItsCode) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Inbox closed [FEEDBACK_DOWN]", "Inbox closed"},
        {"HTTP Error 503: Service Unavailable [HTTP_503]", "HTTP Error 503: Service Unavailable"},
        {"Could not resolve host: account.invalid", "Could not resolve host: account.invalid"},
        // Brackets that are no code stay, and a code alone is all there is.
        {"Field [subject] is missing", "Field [subject] is missing"},
        {"[FEEDBACK_DOWN]", "[FEEDBACK_DOWN]"},
        {"", std::string(FEEDBACK_UNCONFIRMED)},
    };
    for (const auto& [error, shown] : cases) EXPECT_EQ(feedback_failure_text(error), shown) << error;
    EXPECT_EQ(FEEDBACK_UNCONFIRMED, "We could not confirm delivery. Please try again.");
}

TEST(FeedbackRules, OnlyTheBooleanOkWithTheSameIdConfirms) {
    const std::string id = "5f0c3e3a-3f5e-4c1d-9a0b-0e6f1b2c3d4e";
    EXPECT_TRUE(feedback_confirmed(parse_json(R"({"ok": true, "id": ")" + id + "\"}"), id));
    // Each answer breaks the rule in its own way: another id, a number or a string in place of the
    // boolean, the right object inside a list, null, and an empty object. The odd shapes must give
    // false and not throw.
    for (const char* answer : {R"({"ok": true, "id": "other"})", R"({"ok": 1, "id": "5f0c3e3a-3f5e-4c1d-9a0b-0e6f1b2c3d4e"})",
                               R"({"ok": "true", "id": "5f0c3e3a-3f5e-4c1d-9a0b-0e6f1b2c3d4e"})",
                               R"([{"ok": true, "id": "5f0c3e3a-3f5e-4c1d-9a0b-0e6f1b2c3d4e"}])", "null", "{}"}) {
        EXPECT_FALSE(feedback_confirmed(parse_json(answer), id)) << answer;
    }
}

}  // namespace
}  // namespace lorvane::shell
