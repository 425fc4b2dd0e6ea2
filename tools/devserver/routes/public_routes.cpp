/*
 * Publishes the kit's runtime to clients without asking for a session. The manifest text, its tag
 * and the artifact routes are fixed when the routes are registered, so the kit must be complete by
 * then. Without a kit nothing is registered.
 */
#include <string_view>

#include "base/json.h"
#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"
#include "devserver/sample_kit.h"

namespace lorvane::devserver {

void add_public_routes(const RouteAdder& add, DevState& state) {
    const DevSampleKit* kit = state.kit();
    if (kit == nullptr) return;
    // The manifest with its entity tag (a matching If-None-Match: 304) and
    // every artifact it points to, the Orsendi publication's among them.
    const test::PublishedRuntime& runtime = kit->runtime();
    std::string manifest = write_json(runtime.manifest(), JsonFormat::compact());
    // Taken while manifest still holds the text, because the capture below moves it away. The tag
    // has to belong to the very bytes the 200 answer sends.
    std::string etag = test::LoopbackServer::etag_of(manifest);
    add("GET", "/manifest", [manifest = std::move(manifest), etag = std::move(etag)](const test::LoggedRequest& request) {
        const auto tags = request.header("If-None-Match");
        if (tags && test::LoopbackServer::none_match(*tags, etag)) {
            return test::Answer{.status = 304, .headers = {{"ETag", etag}}};
        }
        return test::Answer{.status = 200, .headers = {{"ETag", etag}}, .body = manifest};
    });
    for (const auto& [key, bytes] : runtime.artifacts()) {
        add("GET", "/artifacts/" + key, [bytes](const test::LoggedRequest&) { return test::Answer{.body = bytes}; });
    }
    // Gives an unknown key an artifact error of its own instead of the general DEVSERVER_NO_ROUTE
    // answer.
    add("GET", "/artifacts/*", [](const test::LoggedRequest& request) {
        return error_answer(404, "ARTIFACT_NOT_FOUND", "No published artifact at " + path_of(request));
    });
}

}  // namespace lorvane::devserver
