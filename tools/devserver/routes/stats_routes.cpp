// The statistics components of the account server: the Legend archetype
// cohorts and the exact-deck rows, each a ticket for the object in object
// storage of the version asked for.

#include <string>

#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"
#include "devserver/sample_kit.h"

namespace lorvane::devserver {

// Compresses and stores the components once, at registration; a request then gets only the ready
// ticket with the object's URL. The handlers keep a reference to state, so it must outlive the
// routes.
void add_stats_routes(const RouteAdder& add, DevState& state) {
    const DevSampleKit* kit = state.kit();
    if (kit == nullptr) return;
    const std::string version = std::to_string(SAMPLE_STATS_VERSION);
    const std::pair<const char*, const Value*> components[] = {
        {"/stats/legend", &kit->legend_stats()},
        {"/stats/decks", &kit->deck_stats()},
        {"/stats/decks/legend", &kit->legend_deck_stats()},
    };
    for (const auto& [path, component] : components) {
        const test::GzipObject stored = test::gzip_json(*component);
        // path + 1 drops the leading slash, so "/stats/legend" with version 41 gives the key
        // "stats/legend/versions/41.json.gz".
        const std::string key = std::string(path + 1) + "/versions/" + version + ".json.gz";
        const std::string url = add_object(add, state, key, stored.bytes);
        add("GET", path, [&state, version, answer = test::ticket_answer_of(stored, *component, url)](
                             const test::LoggedRequest& request) {
            // The session is checked before the version, so a caller without one gets 401 whatever
            // it asked for.
            if (auto refused = refuse_unsigned(request, state)) return *refused;
            const std::optional<std::string> asked = query_value(request, "version");
            if (!asked || asked->empty()) return error_answer(400, "INVALID_VERSION", "A statistics version is required");
            // Versions are compared as text: "41" matches, "041" gets the 404.
            if (*asked != version) {
                return error_answer(404, "STATS_VERSION_NOT_FOUND", "No statistics component of version " + *asked);
            }
            return value_answer(answer);
        });
    }
}

}  // namespace lorvane::devserver
