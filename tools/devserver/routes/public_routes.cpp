#include "base/json.h"
#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"
#include "devserver/sample_kit.h"

namespace lorvane::devserver {

void add_public_routes(const RouteAdder& add, DevState& state) {
    // The Observer artifact itself (the inline answer); the manifest and the
    // artifacts are the kit's own routes.
    if (const DevSampleKit* kit = state.kit()) {
        add("GET", "/observer", [observer = write_json(kit->observer(), JsonFormat::compact())](
                                    const test::LoggedRequest&) { return json_answer(200, observer); });
    }
    // The statistics components and the tournament pointer are not served:
    // the client skips them on a 404.
    for (const char* path : {"/stats/legend", "/stats/decks", "/stats/decks/legend", "/orsendi/active"}) {
        add("GET", path, [path](const test::LoggedRequest& request) {
            return error_answer(404, "DEVSERVER_NO_ROUTE",
                                "The development server has no route for " + request.method + " " + path);
        });
    }
}

}  // namespace lorvane::devserver
