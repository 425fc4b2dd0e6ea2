#include "devserver/routes/routes.h"

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"

namespace lorvane::devserver {

test::Answer json_answer(int status, const std::string& json_text) {
    return test::Answer{.status = status, .body = json_text, .content_type = "application/json"};
}

test::Answer error_answer(int status, const std::string& code, const std::string& message) {
    const nlohmann::json body = {{"error", {{"code", code}, {"message", message}}}};
    return json_answer(status, body.dump());
}

std::string bearer_of(const test::LoggedRequest& request) {
    const auto field = request.header("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (!field || field->size() <= prefix.size() || field->compare(0, prefix.size(), prefix) != 0) return {};
    return field->substr(prefix.size());
}

// The card-data service's card list and card art (card_data_routes.cpp).
void add_card_data_routes(const RouteAdder& add, DevState& state);

void add_routes(const RouteAdder& add, DevState& state) {
    add_auth_routes(add, state);
    add_public_routes(add, state);
    add_upload_routes(add, state);
    add_card_data_routes(add, state);
}

test::Answer unrouted(const test::LoggedRequest& request, DevState& state) {
    if (auto answer = login_page_route(request, state)) return *answer;
    const std::string path = request.target.substr(0, request.target.find('?'));
    return error_answer(404, "DEVSERVER_NO_ROUTE",
                        "The development server has no route for " + request.method + " " + path);
}

}  // namespace lorvane::devserver
