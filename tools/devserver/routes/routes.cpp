/*
 * Holds what the route topics share: building JSON answers, reading tokens, paths, query fields
 * and bodies out of a request, and registering the topics in one go. The readers report missing or
 * malformed input as an empty result and leave the status to the handler. Errors pass through
 * error_answer, which keeps their JSON shape the same. A handler that needs a session calls
 * refuse_unsigned first and returns its answer if there is one.
 */
#include "devserver/routes/routes.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "devserver/dev_server.h"

namespace lorvane::devserver {

test::Answer json_answer(int status, const std::string& json_text) {
    return test::Answer{.status = status, .body = json_text, .content_type = "application/json"};
}

test::Answer value_answer(const Value& value, int status) {
    return json_answer(status, write_json(value, JsonFormat::compact()));
}

test::Answer error_answer(int status, const std::string& code, const std::string& message) {
    // The nested braces become JSON objects because each inner pair starts with a string. dump()
    // escapes quotes, so a message may carry text taken from the request.
    const nlohmann::json body = {{"error", {{"code", code}, {"message", message}}}};
    return json_answer(status, body.dump());
}

std::string bearer_of(const test::LoggedRequest& request) {
    const auto field = request.header("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    // The prefix is matched with its exact case: "Bearer abc" gives "abc", while "bearer abc" or a
    // bare "Bearer " gives an empty string.
    if (!field || field->size() <= prefix.size() || field->compare(0, prefix.size(), prefix) != 0) return {};
    return field->substr(prefix.size());
}

std::optional<test::Answer> refuse_unsigned(const test::LoggedRequest& request, const DevState& state) {
    // nullopt means the handler may go on. A request without a bearer token reaches knows_token as
    // an empty string.
    if (state.knows_token(bearer_of(request))) return std::nullopt;
    return error_answer(401, std::string(UNAUTHORIZED_CODE), std::string(UNAUTHORIZED_MESSAGE));
}

std::string path_of(const test::LoggedRequest& request) { return request.target.substr(0, request.target.find('?')); }

std::string decoded_segment(std::string_view segment) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        // An escape needs two hex digits inside the segment: "%41" gives 4 * 16 + 1 = 65, an "A",
        // while "%4" and "%zz" are copied as they stand. Decoded characters are not scanned again,
        // so "%2541" ends as "%41". A plus sign stays a plus sign.
        if (segment[i] == '%' && i + 2 < segment.size() && hex(segment[i + 1]) >= 0 && hex(segment[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(segment[i + 1]) * 16 + hex(segment[i + 2])));
            i += 2;
        } else {
            out.push_back(segment[i]);
        }
    }
    return out;
}

std::optional<std::string> query_value(const test::LoggedRequest& request, std::string_view name) {
    const std::size_t mark = request.target.find('?');
    if (mark == std::string::npos) return std::nullopt;
    std::string_view query = std::string_view(request.target).substr(mark + 1);
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view field = query.substr(0, end);
        const std::size_t equals = field.find('=');
        // The name is compared before decoding and the first match wins. Both "version" and
        // "version=" give an empty string, which callers can tell from the nullopt of an absent
        // field.
        if (field.substr(0, equals) == name) {
            return equals == std::string_view::npos ? std::string() : decoded_segment(field.substr(equals + 1));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<Value> body_object(const test::LoggedRequest& request) {
    try {
        // Text that does not parse and JSON that is not an object end in the same nullopt, so a
        // caller cannot tell them apart.
        Value body = parse_json(request.body);
        if (body.is_map()) return body;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string add_object(const RouteAdder& add, const DevState& state, const std::string& key, std::string bytes) {
    add("GET", std::string(OBJECTS_PREFIX) + key,
        [bytes = std::move(bytes)](const test::LoggedRequest&) { return test::Answer{.body = bytes}; });
    return state.object_url(key);
}

// The public, statistics and release topics add nothing when the state has no kit or signer.
void add_routes(const RouteAdder& add, DevState& state) {
    add_auth_routes(add, state);
    add_public_routes(add, state);
    add_stats_routes(add, state);
    add_observer_routes(add, state);
    add_fealt_routes(add, state);
    add_orsendi_routes(add, state);
    add_upload_routes(add, state);
    add_import_routes(add, state);
    add_feedback_routes(add, state);
    add_release_routes(add, state);
    add_card_data_routes(add, state);
}

test::Answer unrouted(const test::LoggedRequest& request, DevState&) {
    return error_answer(404, "DEVSERVER_NO_ROUTE",
                        "The development server has no route for " + request.method + " " + path_of(request));
}

}  // namespace lorvane::devserver
