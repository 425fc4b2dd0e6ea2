/*
 * Holds the form's rules as functions without state of their own; sending is left to the caller. A
 * body from feedback_body goes through next_attempt, which pairs it with an id, to
 * feedback_payload, which adds that id to the request. feedback_confirmed then accepts only an
 * answer that repeats the same id. Counting and building the body both trim, so the limits apply
 * to the text that is sent.
 */
#include "features/shell/feedback.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace lorvane::shell {

std::size_t feedback_characters(std::string_view text) noexcept { return utf8::character_count(trim(text)); }

std::string feedback_counter(std::string_view description) {
    std::string counter = thousands(static_cast<std::int64_t>(feedback_characters(description)));
    counter.append(" / ");
    counter.append(thousands(static_cast<std::int64_t>(FEEDBACK_DESCRIPTION_MAX)));
    return counter;
}

bool feedback_sendable(bool busy, bool sent, std::string_view subject, std::string_view description) noexcept {
    if (busy || sent) return false;
    const std::size_t described = feedback_characters(description);
    return feedback_characters(subject) >= FEEDBACK_SUBJECT_MIN && described >= FEEDBACK_DESCRIPTION_MIN &&
           described <= FEEDBACK_DESCRIPTION_MAX;
}

std::string feedback_context_text(std::string_view version, std::string_view section) {
    std::string text(FEEDBACK_CONTEXT_PREFIX);
    text.append(version);
    text.append(FEEDBACK_CONTEXT_SEPARATOR);
    text.append(section);
    text.push_back('\n');
    text.append(FEEDBACK_PRIVACY);
    return text;
}

Value feedback_body(std::string_view kind, std::string_view subject, std::string_view description,
                    std::string_view version, std::string_view section) {
    return Value::map({
        {"kind", Value(kind)},
        {"title", Value(trim(subject))},
        {"description", Value(trim(description))},
        {"context", Value::map({{"app_version", Value(version)}, {"section", Value(section)}})},
    });
}

FeedbackAttempt next_attempt(const std::optional<FeedbackAttempt>& previous, const Value& body,
                             const std::function<std::string()>& make_id) {
    // A retry of the same message keeps its id, so both deliveries can be recognised as one. The
    // body holds trimmed text, so a space added after the subject changes nothing, while one
    // changed letter gives a new id.
    if (previous && previous->body == body) return *previous;
    return FeedbackAttempt{body, make_id ? make_id() : uuid4()};
}

Value feedback_payload(const FeedbackAttempt& attempt) {
    std::vector<Value::Entry> entries;
    // A body that is not a map adds no entries, and the payload is then the id alone.
    if (attempt.body.is_map()) entries = attempt.body.as_map().entries();
    entries.emplace_back("id", Value(attempt.id));
    return Value::map(std::move(entries));
}

bool feedback_confirmed(const Value& answer, std::string_view id) noexcept {
    if (!answer.is_map()) return false;
    const Value* ok = answer.find("ok");
    const Value* sent_id = answer.find("id");
    return ok != nullptr && ok->is_bool() && ok->as_bool() && sent_id != nullptr && sent_id->is_string() &&
           sent_id->as_string() == id;
}

std::string feedback_failure_text(std::string_view error) {
    std::string_view shown = error;
    if (shown.ends_with(']')) {
        const std::size_t open = shown.rfind(" [");
        const std::string_view code = open == std::string_view::npos ? std::string_view() : shown.substr(open + 2);
        // The code still carries its closing bracket, hence the ']' in the allowed set and the
        // size above 1, which rules out empty brackets. In "Inbox closed [FEEDBACK_DOWN]" the cut
        // is at 12 and the code is "FEEDBACK_DOWN]"; "Failed [see log]" stays whole because of its
        // lower-case letters.
        const bool is_code = code.size() > 1 && code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_]") ==
                                                    std::string_view::npos;
        // With the bracket at position 0 nothing would be left to show, so such a text is kept
        // whole.
        if (is_code && open > 0) shown = shown.substr(0, open);
    }
    return std::string(shown.empty() ? FEEDBACK_UNCONFIRMED : shown);
}

}  // namespace lorvane::shell
