#pragma once

// The feedback form's rules: its categories and fixed texts, the character
// counter, when a message may be sent, the request body and its delivery id,
// and what counts as the server's confirmation.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/uuid.h"
#include "base/value.h"

namespace lorvane::shell {

struct FeedbackCategory {
    std::string_view kind;
    std::string_view button;
    std::string_view placeholder;
};

// In button order; a category's button id is its position.
inline constexpr std::array<FeedbackCategory, 3> FEEDBACK_CATEGORIES{{
    {"bug", "Report a bug", "What happened? What did you expect?\n\nTell us the steps to reproduce it."},
    {"feature", "Request a feature", "What would you like to do?\n\nHow would this feature help you?"},
    {"feedback", "Give feedback", "What works well? What could feel better?\n\nWe would love to hear your experience."},
}};

inline constexpr std::string_view FEEDBACK_WINDOW_TITLE = "Feedback · Lorvane";
inline constexpr std::string_view FEEDBACK_HEADING = "Help shape Lorvane";
inline constexpr std::string_view FEEDBACK_INTRO = "Found something odd? Have an idea? Tell us here.";
inline constexpr std::string_view FEEDBACK_SUBJECT_LABEL = "Subject";
inline constexpr std::string_view FEEDBACK_SUBJECT_PLACEHOLDER = "A short summary";
inline constexpr std::string_view FEEDBACK_DESCRIPTION_LABEL = "Description";
inline constexpr std::string_view FEEDBACK_CONTEXT_PREFIX = "Included: Lorvane ";
inline constexpr std::string_view FEEDBACK_CONTEXT_SEPARATOR = " · ";
inline constexpr std::string_view FEEDBACK_PRIVACY = "Sent with your BattleTag. Logs and credentials are not attached.";
inline constexpr std::string_view FEEDBACK_CANCEL = "Cancel";
inline constexpr std::string_view FEEDBACK_SEND = "Send feedback";
inline constexpr std::string_view FEEDBACK_SENDING_MESSAGE = "Sending your message…";
inline constexpr std::string_view FEEDBACK_SENDING = "Sending…";
inline constexpr std::string_view FEEDBACK_RETRY = "Try again";
inline constexpr std::string_view FEEDBACK_UNCONFIRMED = "We could not confirm delivery. Please try again.";
inline constexpr std::string_view FEEDBACK_THANKS = "Thank you! Your message is in our feedback inbox.";
inline constexpr std::string_view FEEDBACK_SENT = "Sent ✓";
inline constexpr std::string_view FEEDBACK_DONE = "Done";

// The operation record and the command group of the form.
inline constexpr std::string_view FEEDBACK_OPERATION = "feedback";
inline constexpr std::string_view FEEDBACK_COMMANDS = "feedback";
// The worker thread's name.
inline constexpr std::string_view FEEDBACK_THREAD = "Lorvane feedback";

inline constexpr std::size_t FEEDBACK_SUBJECT_MIN = 3;
inline constexpr std::size_t FEEDBACK_SUBJECT_FIELD_LIMIT = 120;
inline constexpr std::size_t FEEDBACK_DESCRIPTION_MIN = 10;
inline constexpr std::size_t FEEDBACK_DESCRIPTION_MAX = 5000;

// The characters (code points) of UTF-8 text without white space at both ends.
[[nodiscard]] std::size_t feedback_characters(std::string_view text) noexcept;

// "1,234 / 5,000": the trimmed description's characters.
[[nodiscard]] std::string feedback_counter(std::string_view description);

// Whether the form may send: nothing in flight, nothing sent yet, a trimmed
// subject of at least 3 characters and a trimmed description of 10 to 5000.
[[nodiscard]] bool feedback_sendable(bool busy, bool sent, std::string_view subject,
                                     std::string_view description) noexcept;

// The "Included: Lorvane <version> · <section>" line and the privacy line
// below it.
[[nodiscard]] std::string feedback_context_text(std::string_view version, std::string_view section);

// The request body: kind, title, description (both trimmed) and context
// {app_version, section}, in that order.
[[nodiscard]] Value feedback_body(std::string_view kind, std::string_view subject, std::string_view description,
                                  std::string_view version, std::string_view section);

// One delivery attempt: the body sent and the id given to it.
struct FeedbackAttempt {
    Value body;
    std::string id;
};

// The attempt for a body: the previous one's id when the body is unchanged,
// otherwise a fresh id.
[[nodiscard]] FeedbackAttempt next_attempt(const std::optional<FeedbackAttempt>& previous, const Value& body,
                                           const std::function<std::string()>& make_id = lorvane::uuid4);

// The body followed by "id".
[[nodiscard]] Value feedback_payload(const FeedbackAttempt& attempt);

// Whether the server's answer confirms the delivery of that id: a map whose
// "ok" is the boolean true and whose "id" is that text.
[[nodiscard]] bool feedback_confirmed(const Value& answer, std::string_view id) noexcept;

// What the form shows for a failed attempt: the error text without the
// server's code in brackets at its end ("Inbox closed [FEEDBACK_DOWN]" shows
// "Inbox closed"; the operation record keeps the whole text), or
// FEEDBACK_UNCONFIRMED for an empty text.
[[nodiscard]] std::string feedback_failure_text(std::string_view error);

}  // namespace lorvane::shell
