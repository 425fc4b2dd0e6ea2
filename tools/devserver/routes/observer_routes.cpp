// The Observer artifact: a ticket for the week of encounters in object
// storage, as the account server hands it out.

#include <string>

#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"
#include "devserver/sample_kit.h"

namespace lorvane::devserver {

void add_observer_routes(const RouteAdder& add, DevState& state) {
    const DevSampleKit* kit = state.kit();
    if (kit == nullptr) return;
    const Value& artifact = kit->observer();
    const test::GzipObject stored = test::gzip_json(artifact);
    const std::string url = add_object(
        add, state, "observer/versions/" + std::to_string(artifact["version"].as_int()) + ".json.gz", stored.bytes);
    add("GET", "/observer", [&state, answer = test::observer_answer_of(stored, artifact, url)](
                                const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        return value_answer(answer);
    });
}

}  // namespace lorvane::devserver
