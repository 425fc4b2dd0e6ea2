// The Orsendi account: whether the signed-in account fealts it (the account
// server's "/fealt/orsendi", kept in the state folder), and the pointer to its
// public publication (the public data server's "/orsendi/active").

#include <string>

#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"
#include "devserver/sample_kit.h"

namespace lorvane::devserver {

namespace {

constexpr const char* ORSENDI_RECORD = "orsendi.json";

// The three routes of the follow state share this answer, so a client can read the result of a
// change just as it reads the state. is_self is fixed at false.
Value orsendi_answer(const DevFealtWorld& world, bool following) {
    return Value::map({{"following", following}, {"is_self", false}, {"target", world.orsendi_target}});
}

}  // namespace

void add_orsendi_routes(const RouteAdder& add, DevState& state) {
    const DevSampleKit* kit = state.kit();
    if (kit == nullptr) return;
    // The pointer is captured once at registration and served without a session check, as it is
    // public data.
    add("GET", "/orsendi/active", [active = kit->orsendi_active()](const test::LoggedRequest&) {
        return value_answer(active);
    });
    const DevFealtWorld& world = kit->fealt();
    // Reads the record on every call, so a GET sees the latest POST or DELETE. Anything other than
    // a stored true counts as not following.
    const auto following = [&state] {
        return state.record(ORSENDI_RECORD, Value::map({{"following", false}}))["following"] == Value(true);
    };
    add("GET", "/fealt/orsendi", [&state, &world, following](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        return value_answer(orsendi_answer(world, following()));
    });
    add("POST", "/fealt/orsendi", [&state, &world](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        if (!body_object(request)) return error_answer(400, "INVALID_JSON", "The body is not a JSON object");
        // Sets the state instead of toggling it, so repeating the request changes nothing.
        state.set_record(ORSENDI_RECORD, Value::map({{"following", true}}));
        return value_answer(orsendi_answer(world, true));
    });
    add("DELETE", "/fealt/orsendi", [&state, &world](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        // Overwrites the record with false, the same value the reader above falls back to, instead
        // of removing it. Unlike POST, this route asks for no body.
        state.set_record(ORSENDI_RECORD, Value::map({{"following", false}}));
        return value_answer(orsendi_answer(world, false));
    });
}

}  // namespace lorvane::devserver
