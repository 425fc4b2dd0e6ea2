#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"

namespace lorvane::devserver {

void add_public_routes(const RouteAdder& add, DevState&) {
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
