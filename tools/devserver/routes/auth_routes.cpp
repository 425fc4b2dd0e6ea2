/*
 * Runs the desktop sign-in for a single development user. The client starts a ticket and polls it
 * with a secret, the browser's page approves it, and a poll that finds it complete is answered
 * with a session token, which the profile route then checks. Tickets and sessions live in the
 * DevState that the handlers hold by reference, so it must outlive the routes.
 */
#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"

namespace lorvane::devserver {

namespace {

nlohmann::json dev_user_json() {
    return {{"id", DEV_USER_ID}, {"battle_tag", DEV_BATTLE_TAG}, {"display_name", DEV_BATTLE_TAG}};
}

// A missing body or a value that is not a string becomes "": {"ticket_id": 7} yields an empty
// ticket. The status route thus has no 400 answer and leaves such input to state.poll.
std::string auth_text_field(const std::optional<Value>& body, const char* key) {
    if (!body) return {};
    const Value& value = (*body)[key];
    return value.is_string() ? value.as_string() : std::string();
}

}  // namespace

void add_auth_routes(const RouteAdder& add, DevState& state) {
    add("POST", "/auth/desktop/start", [&state](const test::LoggedRequest&) {
        // The secret goes only into this answer, while the login URL carries just the ticket, so
        // the browser page never receives what polling needs.
        const auto [ticket, secret] = state.start_ticket();
        const nlohmann::json body = {
            {"ticket_id", ticket}, {"poll_secret", secret}, {"login_url", state.origin() + "/login/" + ticket}};
        return json_answer(200, body.dump());
    });
    add("POST", "/auth/desktop/status", [&state](const test::LoggedRequest& request) {
        const std::optional<Value> body = body_object(request);
        const std::string status =
            state.poll(auth_text_field(body, "ticket_id"), auth_text_field(body, "poll_secret"));
        // Pending and expired are ordinary 200 answers, so a client has to read the status field
        // and not just the HTTP code.
        if (status == "pending") return json_answer(200, R"({"status": "pending", "retry_after_ms": 500})");
        if (status == "expired") return json_answer(200, R"({"status": "expired"})");
        if (status == "wrong_secret") {
            return error_answer(403, "DESKTOP_POLL_SECRET_INVALID", "Poll secret does not match");
        }
        if (status == "complete") {
            const nlohmann::json answer = {
                {"status", "complete"}, {"session_token", state.issue_session(DEV_USER_ID)}, {"user", dev_user_json()}};
            return json_answer(200, answer.dump());
        }
        return error_answer(404, "DESKTOP_TICKET_NOT_FOUND", "Login ticket not found");
    });
    add("GET", "/api/me", [&state](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        return json_answer(200, nlohmann::json{{"user", dev_user_json()}}.dump());
    });
    // The browser's sign-in page: approves a pending ticket.
    add("GET", "/login/*", [&state](const test::LoggedRequest& request) {
        // substr throws when its start lies past the end, so this relies on the route matching
        // only paths that begin with the prefix.
        constexpr std::string_view prefix = "/login/";
        if (!state.approve(path_of(request).substr(prefix.size()))) {
            return error_answer(404, "DESKTOP_TICKET_NOT_FOUND", "Unknown login");
        }
        std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Lorvane</title></head><body><p>";
        page.append(SIGNED_IN_PAGE).append("</p></body></html>\n");
        return test::Answer{.status = 200, .body = page, .content_type = "text/html; charset=utf-8"};
    });
}

}  // namespace lorvane::devserver
