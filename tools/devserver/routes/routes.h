#pragma once

// The development server's routes, one file per topic. Errors answer as the
// servers do: {"error": {"code", "message"}} with the status; an
// authenticated route without a session this server issued answers 401
// UNAUTHORIZED.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "support/loopback_server.h"
#include "support/published_runtime.h"

namespace lorvane::devserver {

class DevState;

inline constexpr std::string_view UNAUTHORIZED_CODE = "UNAUTHORIZED";
inline constexpr std::string_view UNAUTHORIZED_MESSAGE = "Unauthorized: the session token is missing or not valid";

// A JSON answer.
[[nodiscard]] test::Answer json_answer(int status, const std::string& json_text);
// The value as compact JSON, status 200 unless given.
[[nodiscard]] test::Answer value_answer(const Value& value, int status = 200);
// {"error": {"code": code, "message": message}} with the status.
[[nodiscard]] test::Answer error_answer(int status, const std::string& code, const std::string& message);
// The request's bearer token, when it carries one.
[[nodiscard]] std::string bearer_of(const test::LoggedRequest& request);
// The 401 answer when the request carries no session this server issued.
[[nodiscard]] std::optional<test::Answer> refuse_unsigned(const test::LoggedRequest& request, const DevState& state);
// The request's path without its query, and the decoded value of one query
// field (none when absent).
[[nodiscard]] std::string path_of(const test::LoggedRequest& request);
[[nodiscard]] std::optional<std::string> query_value(const test::LoggedRequest& request, std::string_view name);
// A path segment with its percent escapes decoded.
[[nodiscard]] std::string decoded_segment(std::string_view segment);
// The body as a JSON object, or none when it is not one.
[[nodiscard]] std::optional<Value> body_object(const test::LoggedRequest& request);

using RouteHandler = std::function<test::Answer(const test::LoggedRequest&)>;
// Registers a route; the server writes its request log line. A path ending
// in "*" registers every path under the part before it (the longest such
// prefix answers).
using RouteAdder = std::function<void(std::string method, std::string path, RouteHandler handler)>;

// Stores the bytes as an object of the stand-in's object storage, served at
// OBJECTS_PREFIX + key; returns its URL.
std::string add_object(const RouteAdder& add, const DevState& state, const std::string& key, std::string bytes);

void add_auth_routes(const RouteAdder& add, DevState& state);
void add_public_routes(const RouteAdder& add, DevState& state);
void add_stats_routes(const RouteAdder& add, DevState& state);
void add_observer_routes(const RouteAdder& add, DevState& state);
void add_fealt_routes(const RouteAdder& add, DevState& state);
void add_orsendi_routes(const RouteAdder& add, DevState& state);
void add_upload_routes(const RouteAdder& add, DevState& state);
void add_import_routes(const RouteAdder& add, DevState& state);
void add_feedback_routes(const RouteAdder& add, DevState& state);
void add_release_routes(const RouteAdder& add, DevState& state);
// The card-data service's card list and card art.
void add_card_data_routes(const RouteAdder& add, DevState& state);

// Every route; requests no route matches go to `unrouted`.
void add_routes(const RouteAdder& add, DevState& state);
// 404 DEVSERVER_NO_ROUTE "The development server has no route for <method> <path>".
[[nodiscard]] test::Answer unrouted(const test::LoggedRequest& request, DevState& state);

}  // namespace lorvane::devserver
