// The Fealt network of the account server: the catalog with its
// leaderboard, the package and shard tickets of the published snapshots
// (objects in object storage), and the snapshot of one player by BattleTag.

#include <charconv>
#include <map>
#include <string>

#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"
#include "devserver/sample_kit.h"
#include "net/signed_object_transfer.h"

namespace lorvane::devserver {

namespace {

// A download ticket of a stored object of the publication: its identity,
// size and digest, the largest expanded size and its URL.
Value fealt_ticket(const DevFealtWorld& world, const test::GzipObject& stored, const std::string& url,
                   std::vector<Value::Entry> identity) {
    // Computed from the compressed bytes, so bytes and sha256 describe the object as downloaded,
    // while raw_bytes below is its size once expanded.
    const Value descriptor = net::SignedObjectTransfer::descriptor(stored.bytes);
    std::vector<Value::Entry> entries{
        {"version", world.ids.version},
        {"universe_id", world.ids.universe_id},
        {"generated_at", world.generated_at},
    };
    for (auto& entry : identity) entries.push_back(std::move(entry));
    entries.emplace_back("bytes", descriptor["bytes"]);
    entries.emplace_back("sha256", descriptor["sha256"]);
    entries.emplace_back("raw_bytes", stored.uncompressed);
    entries.emplace_back("url", url);
    return Value::map(std::move(entries));
}

// Accepts the text only when all of it is one number: "12" gives 12, while "12a" stops before the
// end and gives nothing. Empty text, a leading plus sign and a value too large for 64 bits give
// nothing as well; a minus sign is accepted.
std::optional<std::int64_t> fealt_number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

// Without a sample kit no route of this group is added. The handlers keep references to the state
// and to the kit's world, so both must outlive the routes. Objects, tickets and snapshots are
// prepared once here, and requests only look them up.
void add_fealt_routes(const RouteAdder& add, DevState& state) {
    const DevSampleKit* kit = state.kit();
    if (kit == nullptr) return;
    const DevFealtWorld& world = kit->fealt();
    add("GET", "/fealt/network/catalog", [&state, &world](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        return value_answer(world.catalog);
    });

    // Each document stored as an object, and its ticket by number.
    const auto tickets_of = [&](const std::map<std::int64_t, Value>& documents, const std::string& kind,
                                const std::string& identity) {
        // Stores each document under a key holding the publication's version, so package 3 of
        // version 7 becomes fealt/network/7/packages/3.json.gz. The returned map is keyed by the
        // same number that the ticket routes read from the path.
        std::map<std::int64_t, Value> tickets;
        for (const auto& [number, document] : documents) {
            const test::GzipObject stored = test::gzip_json(document);
            const std::string key = "fealt/network/" + std::to_string(world.ids.version) + "/" + kind + "/" +
                                    std::to_string(number) + ".json.gz";
            // add_object supplies the URL that goes into the ticket, so a ticket exists only for
            // an object already added. The inner braces make one identity entry, such as
            // package_id 3.
            tickets[number] =
                fealt_ticket(world, stored, add_object(add, state, key, stored.bytes), {{identity, number}});
        }
        return tickets;
    };
    std::map<std::int64_t, Value> package_tickets = tickets_of(world.packages, "packages", "package_id");
    std::map<std::int64_t, Value> shard_tickets = tickets_of(world.shards, "shards", "shard_index");
    std::map<std::string, Value> snapshots;
    // Keyed by the plain BattleTag. emplace keeps the first entry, so a second player with the
    // same tag would be left out.
    for (const DevFealtPlayer& player : world.players) {
        snapshots.emplace(player.battle_tag, dev_player_snapshot(world, player));
    }

    // The ticket map moves into the handler, which owns it from here on; package_tickets must not
    // be read afterwards.
    add("GET", "/fealt/network/packages/*", [&state, &world, tickets = std::move(package_tickets)](
                                                const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        const auto id = fealt_number(path_of(request).substr(std::string_view("/fealt/network/packages/").size()));
        const std::optional<std::string> version = query_value(request, "version");
        // A path that is not a number is treated like an unknown package and gets the 404, not a
        // separate 400.
        const auto found = id ? tickets.find(*id) : tickets.end();
        if (found == tickets.end()) return error_answer(404, "FEALT_PACKAGE_NOT_FOUND", "No such Fealt package");
        // A missing version, one that is not a number and one that differs all give 409. With
        // version 7 published, "6" parses but differs, and "7x" parses to nothing, which also
        // compares unequal to 7. An unknown package has already been answered with 404, whatever
        // version was asked for.
        if (!version || fealt_number(*version) != world.ids.version) {
            return error_answer(409, "FEALT_PUBLICATION_CHANGED", "Fealt publication changed; refresh the catalog");
        }
        return value_answer(found->second);
    });
    add("GET", "/fealt/network/shards/*", [&state, tickets = std::move(shard_tickets)](
                                              const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        // Unlike packages, shards are looked up by index alone, and the request's version is not
        // examined; the ticket itself states the version it belongs to.
        const auto index = fealt_number(path_of(request).substr(std::string_view("/fealt/network/shards/").size()));
        const auto found = index ? tickets.find(*index) : tickets.end();
        if (found == tickets.end()) return error_answer(404, "FEALT_SHARD_NOT_FOUND", "No such Fealt shard");
        return value_answer(found->second);
    });
    // This pattern also fits the catalog path added above, so check how the router ranks its
    // matches before changing the order or the patterns.
    add("GET", "/fealt/network/*", [&state, snapshots = std::move(snapshots)](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        // A BattleTag contains "#", which would start a URL's fragment, so it travels as %23 and
        // has to be decoded before it can equal a key of the map.
        const std::string tag = decoded_segment(path_of(request).substr(std::string_view("/fealt/network/").size()));
        const auto found = snapshots.find(tag);
        if (found == snapshots.end()) {
            return error_answer(404, "FEALT_PROFILE_NOT_AVAILABLE", "No published Fealt snapshot for " + tag);
        }
        return value_answer(found->second);
    });
}

}  // namespace lorvane::devserver
