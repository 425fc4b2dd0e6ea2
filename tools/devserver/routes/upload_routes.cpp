#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"

namespace lorvane::devserver {

namespace {

// An account call's body as an object, or the answer refusing the call.
std::optional<test::Answer> refuse_account_call(const test::LoggedRequest& request, DevState& state,
                                                nlohmann::json& body) {
    if (!state.knows_token(bearer_of(request))) return error_answer(401, "AUTH_REQUIRED", "Sign in again");
    body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) return error_answer(400, "INVALID_JSON", "The body is not a JSON object");
    return std::nullopt;
}

}  // namespace

void add_upload_routes(const RouteAdder& add, DevState& state) {
    add("POST", "/match", [&state](const test::LoggedRequest& request) {
        nlohmann::json body;
        if (auto refused = refuse_account_call(request, state, body)) return *refused;
        state.append_line("matches.jsonl", body.dump());
        const nlohmann::json answer = {
            {"ok", true}, {"client_match_id", body.value("client_match_id", nlohmann::json())}, {"is_resolved", false}};
        return json_answer(200, answer.dump());
    });
    // The one-time history upload is not served here: its state says no
    // upload has been started (the empty object of a fresh account).
    add("GET", "/imports/hdt/status", [&state](const test::LoggedRequest& request) {
        if (!state.knows_token(bearer_of(request))) return error_answer(401, "AUTH_REQUIRED", "Sign in again");
        return json_answer(200, "{}");
    });
    add("POST", "/api/feedback", [&state](const test::LoggedRequest& request) {
        nlohmann::json body;
        if (auto refused = refuse_account_call(request, state, body)) return *refused;
        state.append_line("feedback.jsonl", body.dump());
        return json_answer(200, nlohmann::json{{"ok", true}, {"id", body.value("id", nlohmann::json())}}.dump());
    });
}

}  // namespace lorvane::devserver
