/*
 * Each client turns a method call into one request through its AccountCall, then passes the answer
 * on or checks it against what was asked. Shards and packages need two steps: the account server
 * issues a ticket, and the signed-object transfer fetches the object that ticket describes. The
 * ticket is checked before the transfer and the object after it, so a stale ticket costs no
 * download. Packages are looked up on disk first, and the folder is trimmed only after a download.
 * The command client runs each answer through its Decorate function, whose signature
 * decorate_orsendi fits.
 */
#include "account/server/fealt_transport.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "account/server/api_error.h"
#include "account/server/personal_history_client.h"
#include "base/text.h"

namespace lorvane::account {

namespace {

// A copy of the map answer without "snapshot", then with the members given.
Value decorated(const Value& answer, std::vector<Value::Entry> added) {
    // Dropping "snapshot" here means that an answer decorated without a new one, as in the
    // awaiting case, carries none at all.
    std::vector<Value::Entry> entries;
    for (const auto& entry : answer.as_map()) {
        if (entry.first != "snapshot") entries.push_back(entry);
    }
    for (auto& entry : added) entries.push_back(std::move(entry));
    return Value::map(std::move(entries));
}

// Upper-case digits are refused too. The fixed length of 64 and the narrow alphabet keep
// separators and dots out of the file name built from this value.
bool is_lower_hex_sha256(const Value& value) {
    if (!value.is_string() || value.as_string().size() != 64) return false;
    const std::string& text = value.as_string();
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The id and version are compared with the request, but the universe with the ticket, because the
// caller never names a universe. An empty player map fails, 1 to 50 players pass and 51 fail.
bool is_package_of(const Value& package, const Value& ticket, std::int64_t package_id, std::int64_t version) {
    const Value& players = package["players"];
    return package["type"] == Value(FEALT_PACKAGE_TYPE) && package["version"] == Value(version) &&
           package["universe_id"] == ticket["universe_id"] && package["package_id"] == Value(package_id) &&
           players.is_map() && players.size() >= 1 && players.size() <= FEALT_PACKAGE_MAX_PLAYERS;
}

}  // namespace

// ---------------------------------------------------------------------------

FealtDirectoryClient::FealtDirectoryClient(AccountCall call) : call_(std::move(call)) {}

Value FealtDirectoryClient::list_follows() const { return call_("GET", FEALT_CATALOG_PATH, {}); }

// ---------------------------------------------------------------------------

FealtSnapshotClient::FealtSnapshotClient(AccountCall call, OrsendiReader get_orsendi_public,
                                         CacheRoot network_cache_root, net::SignedObjectTransfer transfer,
                                         std::int64_t package_cache_cap)
    : call_(std::move(call)),
      get_orsendi_public_(std::move(get_orsendi_public)),
      network_cache_root_(std::move(network_cache_root)),
      transfer_(std::move(transfer)),
      package_cache_cap_(package_cache_cap) {}

Value FealtSnapshotClient::network_snapshot(std::string_view battletag) const {
    return call_("GET", std::string(FEALT_NETWORK_PREFIX) + encode_path_segment(battletag), {});
}

TicketedObject FealtSnapshotClient::network_shard(std::int64_t index, std::int64_t version) const {
    Value ticket = call_("GET", std::string(FEALT_SHARDS_PREFIX) + std::to_string(index), {});
    if (ticket["version"] != Value(version)) throw ApiError(std::string(FEALT_LEADERBOARD_CHANGED));
    // The ticket's own "raw_bytes" is the size limit for the transfer; when it can't be read as an
    // integer the limit is 0.
    Value shard = transfer_.download(ticket, read_int(ticket["raw_bytes"]).value_or(0));
    // The ticket's index is not compared earlier, so this is where an object for another index is
    // caught.
    if (shard["universe_id"] != ticket["universe_id"] || shard["shard_index"] != Value(index)) {
        throw ApiError(std::string(FEALT_SHARD_MISMATCH));
    }
    return {std::move(ticket), std::move(shard)};
}

// Universe 7, version 3 and package 12 give "7-3-12-<digest>.gz", so a package with a new digest
// gets a new file instead of matching the old one. An unusable ticket value gives no path, which
// turns caching off for that call and does not fail it.
std::optional<std::filesystem::path> FealtSnapshotClient::package_path(const std::filesystem::path& root,
                                                                       const Value& ticket, std::int64_t package_id,
                                                                       std::int64_t version) const {
    // Both parts come from the server and go into a file name: only a real
    // digest and a number may, so the name can never leave the folder.
    const Value& sha256 = ticket["sha256"];
    const auto universe_id = read_int(ticket["universe_id"]);
    if (!universe_id || !is_lower_hex_sha256(sha256)) return std::nullopt;
    return root / (std::to_string(*universe_id) + "-" + std::to_string(version) + "-" + std::to_string(package_id) +
                   "-" + sha256.as_string() + ".gz");
}

// Deletes the oldest files first until the rest fit the cap. With a cap of 100 and files of 60, 30
// and 40 from old to new, the total of 130 drops to 70 after the first deletion and the loop
// stops. The file just written is passed over, even when it alone is larger than the cap.
void FealtSnapshotClient::trim_packages(const std::filesystem::path& root, const std::filesystem::path& written) const {
    namespace fs = std::filesystem;
    struct Package {
        fs::file_time_type modified;
        fs::path path;
        std::uintmax_t size;
    };
    std::vector<Package> packages;
    std::error_code error;
    // The error_code overloads keep a missing folder or a failed listing from throwing: the walk
    // ends and the files found so far are still trimmed.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code info_error;
        if (path.extension() != ".gz" || !it->is_regular_file(info_error)) continue;
        const auto size = it->file_size(info_error);
        // An entry whose size or time can't be read is left out of both the total and the
        // deletions.
        if (info_error) continue;
        const auto modified = it->last_write_time(info_error);
        if (info_error) continue;
        packages.push_back({modified, path, size});
    }
    std::sort(packages.begin(), packages.end(), [](const Package& a, const Package& b) {
        // Equal times fall back to the path, which keeps the deletion order the same from run to
        // run.
        return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    std::uintmax_t total = 0;
    for (const Package& package : packages) total += package.size;
    // A negative cap counts as 0. Cast directly, it would become a huge unsigned number and
    // nothing would be trimmed.
    const auto cap = static_cast<std::uintmax_t>(std::max<std::int64_t>(0, package_cache_cap_));
    for (const Package& package : packages) {
        if (total <= cap) break;
        if (package.path == written) continue;
        // A file another reader removed meanwhile counts as removed.
        std::error_code remove_error;
        fs::remove(package.path, remove_error);
        if (!remove_error) total -= package.size;
    }
}

TicketedObject FealtSnapshotClient::network_package(std::int64_t package_id, std::int64_t version) const {
    Value ticket = call_("GET",
                         std::string(FEALT_PACKAGES_PREFIX) + std::to_string(package_id) +
                             "?version=" + std::to_string(version),
                         {});
    if (ticket["version"] != Value(version) || ticket["package_id"] != Value(package_id)) {
        throw ApiError(std::string(FEALT_CATALOG_CHANGED),
                       {.status = 409, .code = std::string(FEALT_PUBLICATION_CHANGED)});
    }
    // The shared pointer is held for the whole call, so the folder path stays valid through the
    // trim.
    const std::shared_ptr<const std::filesystem::path> root = network_cache_root_ ? network_cache_root_() : nullptr;
    const std::optional<std::filesystem::path> path =
        root ? package_path(*root, ticket, package_id, version) : std::nullopt;
    const net::ByteLimit max_raw = read_int(ticket["raw_bytes"]).value_or(0);

    // An empty result leads to the download below, under the same byte limit.
    std::optional<Value> package = transfer_.cached_download(ticket, path, max_raw);
    if (!package) {
        package = transfer_.download(ticket, max_raw, path);
        // A path exists only when root was not null, so *root can be read here.
        if (path) trim_packages(*root, *path);
    }
    // Runs for cached and downloaded packages alike, so a file from disk has to prove its identity
    // again.
    if (!is_package_of(*package, ticket, package_id, version)) throw ApiError(std::string(FEALT_PACKAGE_MISMATCH));
    return {std::move(ticket), std::move(*package)};
}

Value FealtSnapshotClient::decorate_orsendi(const Value& answer) const {
    // Without a filled "following" the public snapshot is not even read.
    if (is_empty_value(answer.find("following"))) return answer;
    Value snapshot;
    try {
        snapshot = get_orsendi_public_();
    } catch (const ApiError& error) {
        // Only these two failures mean that the publication is still to come; any other ApiError
        // goes on to the caller.
        if (error.status() != 404 && error.code() != ORSENDI_UNIVERSE_CHANGED) throw;
        return decorated(answer, {{"snapshot_status", Value(SNAPSHOT_AWAITING)}});
    }
    // This stands outside the try block, so a mismatch reaches the caller and is not reported as
    // awaiting publication.
    if (snapshot["player"]["id"] != answer["target"]["id"]) throw ApiError(std::string(ORSENDI_TARGET_MISMATCH));
    return decorated(answer, {{"snapshot", snapshot}, {"snapshot_status", Value(SNAPSHOT_READY)}});
}

// ---------------------------------------------------------------------------

FealtCommandClient::FealtCommandClient(AccountCall call, Decorate decorate)
    : call_(std::move(call)), decorate_(std::move(decorate)) {}

Value FealtCommandClient::get_orsendi_fealt() const { return decorate_(call_("GET", FEALT_ORSENDI_PATH, {})); }

Value FealtCommandClient::follow_orsendi() const {
    // The explicit empty map makes the body "{}"; a plain {} would leave RequestData at its first
    // alternative, which means no body.
    return decorate_(call_("POST", FEALT_ORSENDI_PATH, RequestData(Value::map(std::vector<Value::Entry>{}))));
}

Value FealtCommandClient::unfollow_orsendi() const { return decorate_(call_("DELETE", FEALT_ORSENDI_PATH, {})); }

}  // namespace lorvane::account
