// The live match upload: each posted match is kept in matches.jsonl.

#include "base/json.h"
#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"

namespace lorvane::devserver {

// Checks the session, then the body, and appends only after both pass, so a refused request leaves
// no line. Compact JSON keeps a match on one line of the file.
void add_upload_routes(const RouteAdder& add, DevState& state) {
    add("POST", "/match", [&state](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        const std::optional<Value> body = body_object(request);
        if (!body) return error_answer(400, "INVALID_JSON", "The body is not a JSON object");
        state.append_line("matches.jsonl", write_json(*body, JsonFormat::compact()));
        // The id is optional: without it the match is still kept and the answer carries an empty
        // Value.
        const Value* id = body->find("client_match_id");
        return value_answer(Value::map(
            {{"ok", true}, {"client_match_id", id != nullptr ? *id : Value()}, {"is_resolved", false}}));
    });
}

}  // namespace lorvane::devserver
