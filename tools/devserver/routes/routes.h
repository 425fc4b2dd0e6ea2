#pragma once

// The development server's routes, one file per topic.

#include <functional>
#include <optional>
#include <string>

#include "support/loopback_server.h"

namespace lorvane::devserver {

class DevState;

// A JSON answer.
[[nodiscard]] test::Answer json_answer(int status, const std::string& json_text);
// {"error": {"code": code, "message": message}} with the status.
[[nodiscard]] test::Answer error_answer(int status, const std::string& code, const std::string& message);
// The request's bearer token, when it carries one.
[[nodiscard]] std::string bearer_of(const test::LoggedRequest& request);

using RouteHandler = std::function<test::Answer(const test::LoggedRequest&)>;
// Registers a route; the server writes its request log line.
using RouteAdder = std::function<void(std::string method, std::string path, RouteHandler handler)>;

void add_auth_routes(const RouteAdder& add, DevState& state);
void add_upload_routes(const RouteAdder& add, DevState& state);
void add_public_routes(const RouteAdder& add, DevState& state);

// Every route; requests no route matches go to `unrouted`.
void add_routes(const RouteAdder& add, DevState& state);
[[nodiscard]] test::Answer unrouted(const test::LoggedRequest& request, DevState& state);

}  // namespace lorvane::devserver

namespace lorvane::devserver {
// GET /login/<ticket>: approves a pending ticket; none for other paths.
[[nodiscard]] std::optional<test::Answer> login_page_route(const test::LoggedRequest& request, DevState& state);
}  // namespace lorvane::devserver
