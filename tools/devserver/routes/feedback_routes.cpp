// Feedback: a checked message is kept in feedback.jsonl and confirmed with
// its own id.

#include <algorithm>
#include <array>
#include <string_view>

#include "base/json.h"
#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"

namespace lorvane::devserver {

namespace {

// Why the feedback body is refused, or "" when it is sound.
std::string feedback_fault(const Value& body) {
    // The comparison is exact, so "Bug" is refused. Checks run from kind to id and the first fault
    // found is the one reported.
    static constexpr std::array<std::string_view, 3> KINDS{"bug", "feature", "feedback"};
    const Value& kind = body["kind"];
    if (!kind.is_string() || std::find(KINDS.begin(), KINDS.end(), kind.as_string()) == KINDS.end()) {
        return "kind must be bug, feature or feedback";
    }
    const Value& title = body["title"];
    // size() counts bytes, and a UTF-8 character takes at most four, so 120 characters need up to
    // 120 × 4 = 480. The limits are therefore byte limits, not exact character counts.
    if (!title.is_string() || title.as_string().size() < 3 || title.as_string().size() > 480) {
        return "title must hold 3 to 120 characters";
    }
    const Value& description = body["description"];
    // The same reckoning gives 5000 × 4 = 20000 bytes.
    if (!description.is_string() || description.as_string().size() < 10 || description.as_string().size() > 20000) {
        return "description must hold 10 to 5000 characters";
    }
    if (!body["context"].is_map()) return "context must be an object";
    // The confirmation echoes this id, so a message without one could not be confirmed.
    if (!body["id"].is_string() || body["id"].as_string().empty()) return "id is required";
    return {};
}

}  // namespace

void add_feedback_routes(const RouteAdder& add, DevState& state) {
    add("POST", "/api/feedback", [&state](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        const std::optional<Value> body = body_object(request);
        if (!body) return error_answer(400, "INVALID_JSON", "The body is not a JSON object");
        if (const std::string fault = feedback_fault(*body); !fault.empty()) {
            return error_answer(422, "INVALID_FEEDBACK", "Feedback refused: " + fault);
        }
        // Reached only after the session, JSON and field checks, so refused messages leave no
        // line. The compact format suits a file with one message per line.
        state.append_line("feedback.jsonl", write_json(*body, JsonFormat::compact()));
        return value_answer(Value::map({{"ok", true}, {"id", (*body)["id"]}}));
    });
}

}  // namespace lorvane::devserver
