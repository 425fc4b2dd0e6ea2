/*
 * Joins the parts of a client for one server origin: public artifacts found through a manifest,
 * and authenticated account calls. A public read takes the manifest, turns a short path into an
 * artifact path under the active universe, and gets the bytes from the installed cache or the
 * network before they are decoded and checked against the manifest entry. Account calls go through
 * one session, which the helper members reach by callbacks into this object. The manifest and the
 * orsendi read can be delegated to another instance. The public cache, the network cache root and
 * the component source may be installed after construction, since they are loaded at each use.
 */
#include "account/server/api.h"

#include <functional>
#include <utility>
#include <vector>

#include "account/server/api_error_decode.h"
#include "account/session/connection_settings.h"
#include "base/sha256.h"
#include "base/text.h"
#include "publications/card_popularity.h"
#include "runtime/profile/clock.h"

namespace lorvane::account {

namespace {

// The decoder is constructed with the address of this function, so a failure it reports this way
// reaches callers as ApiError. It must not return, as its declaration promises.
[[noreturn]] void raise_api_error(const std::string& text) { throw ApiError(text); }

// Fills only the options left unset, so a caller can replace the transport, the clock or the
// validator one by one. The rest of the class calls options_.wall_clock without testing it and
// relies on this step.
ApiOptions with_defaults(ApiOptions options) {
    if (!options.transport) options.transport = net::shared_transport();
    if (!options.wall_clock) options.wall_clock = [] { return runtime::SYSTEM_CLOCK.wall_time(); };
    if (!options.card_popularity_validator) {
        options.card_popularity_validator = &publications::popularity::validate_report;
    }
    return options;
}

// A manifest member as it goes into a path or a cache key: empty when
// missing, text as it is, numbers in decimal.
std::string key_part(const Value& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.as_string();
    return text_form(value);
}

// The artifact path behind the short paths of the statistics and classifier reads.
std::string artifact_path(std::string_view path, const std::string& universe) {
    // With universe "3", "/stats/versions/12" becomes
    // "/artifacts/universes/3/stats/public/versions/12.json.gz", and "/catalogs/5/versions/7"
    // becomes "/artifacts/universes/3/classifier/catalogs/5/versions/7.json". A path that matches
    // none of the three forms is returned unchanged, which is how paths already under the
    // artifacts prefix pass through.
    const std::string root = "/artifacts/universes/" + universe;
    const std::string last(path.substr(path.rfind('/') + 1));
    if (path.starts_with("/stats/versions/")) return root + "/stats/public/versions/" + last + ".json.gz";
    if (path.starts_with("/classifier/versions/")) return root + "/classifier/versions/" + last + ".json";
    if (path.starts_with("/catalogs/") && path.find("/versions/") != std::string_view::npos) {
        const std::string_view rest = path.substr(std::string_view("/catalogs/").size());
        const std::string catalog(rest.substr(0, rest.find('/')));
        return root + "/classifier/catalogs/" + catalog + "/versions/" + last + ".json";
    }
    return std::string(path);
}

// An integer of JSON (neither a boolean nor a float).
bool is_json_int(const Value& value) { return value.is_int(); }

// The type test comes first because as_int is meant for integers only. Zero and negative sizes are
// refused along with those above the cap, so callers can add the slack to an accepted size and use
// the sum as a limit.
bool is_declared_size(const Value& value) {
    return is_json_int(value) && value.as_int() > 0 && value.as_int() <= PUBLISHED_ARTIFACT_MAX_BYTES;
}

}  // namespace

// Covers the origin, the cache key, the address of the cache object and both limits. Whatever is
// hashed here must also take part in key equality, or equal keys could land in different buckets.
std::size_t Api::ArtifactKeyHash::operator()(const ArtifactKey& key) const noexcept {
    std::size_t seed = std::hash<std::string>{}(key.origin);
    // Each step folds the previous seed into the next, so position counts: limits of 10 and none
    // are mixed differently from none and 10.
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(key.cache_key));
    mix(std::hash<const void*>{}(key.cache));
    mix(std::hash<std::optional<std::int64_t>>{}(key.compressed_limit));
    mix(std::hash<std::optional<std::int64_t>>{}(key.uncompressed_limit));
    return seed;
}

// Normalises the origin before anything is built, so base_ always holds the normalised form, which
// also goes into artifact keys. A rejected origin is rethrown as ApiError with the same text,
// sparing callers a second exception type.
std::shared_ptr<Api> Api::create(std::string_view origin, std::string token, ApiOptions options) {
    std::string base;
    try {
        base = normalize_server_origin(origin);
    } catch (const OriginValidationError& error) {
        throw ApiError(error.what());
    }
    return std::make_shared<Api>(Passkey{}, std::move(base), std::move(token), std::move(options));
}

// Members are initialised in the order the class declares them, not the order written here, so
// options_ and base_ must be declared before the members built from their values. Many callbacks
// capture this, so the object must stay at its address and outlive the helpers that hold them.
// They look up the manifest, the cache and the cache root when invoked, not now.
Api::Api(Passkey, std::string base, std::string token, ApiOptions options)
    : options_(with_defaults(std::move(options))),
      base_(std::move(base)),
      session_(base_, std::move(token), SessionOptions{.transport = options_.transport, .timeout = options_.account_timeout}),
      decoder_(&raise_api_error),
      fetcher_([this] { return base_; }, options_.transport),
      manifest_(
          [this](std::string_view path, std::string_view etag, std::optional<std::int64_t> compressed,
                 std::optional<std::int64_t> uncompressed) { return fetcher_.fetch(path, etag, compressed, uncompressed); },
          [this] { return public_cache_.load(); }, nullptr, options_.wall_clock, options_.jitter, public_lock_),
      cards_({.manifest = [this] { return get_public_manifest(); },
              .immutable = [this](std::string_view path, std::optional<std::int64_t> compressed,
                                  std::optional<std::int64_t> uncompressed) {
                  return immutable_bytes(path, compressed, uncompressed);
              }}),
      classifier_({.manifest = [this] { return get_public_manifest(); },
                   .immutable = [this](std::string_view path, std::optional<std::int64_t> compressed,
                                       std::optional<std::int64_t> uncompressed) {
                       return immutable_bytes(path, compressed, uncompressed);
                   },
                   .decode = [this](std::string_view bytes) { return public_json(bytes); }}),
      stats_({.immutable = [this](std::string_view path, std::optional<std::int64_t> compressed,
                                  std::optional<std::int64_t> uncompressed) {
                  return immutable_bytes(path, compressed, uncompressed);
              },
              .decode = [this](std::string_view bytes) { return public_json(bytes); },
              .call = account_call(),
              .download = [this](const Value& ticket,
                                 std::int64_t max_raw) { return object_transfer().download(ticket, max_raw); },
              .component_source = [this]() -> std::optional<StatsComponentSource> {
                  // The strong pointer is copied into both functions below, so the other instance
                  // stays alive as long as either function exists, even if its owner lets go
                  // meanwhile. Without a live source the answer is nullopt.
                  std::shared_ptr<Api> source = component_source();
                  if (!source) return std::nullopt;
                  return StatsComponentSource{
                      .legend_stats = [source](const Value& version) { return source->get_legend_stats(version); },
                      .deck_stats = [source](const Value& version,
                                             bool legend) { return source->get_deck_stats(version, legend); },
                  };
              }}),
      observer_({.call = account_call(),
                 .download = [this](const Value& ticket, std::int64_t max_raw) {
                     return object_transfer().download(ticket, max_raw);
                 }}),
      personal_(account_call()),
      fealt_directory_(account_call()),
      fealt_snapshot_(
          account_call(), [this] { return get_orsendi_public(); }, [this] { return network_cache_root(); },
          object_transfer()),
      fealt_command_(account_call(), [this](const Value& answer) { return fealt_snapshot_.decorate_orsendi(answer); }) {}

Api::~Api() = default;

// The returned function holds a plain pointer to this object and must not outlive it. Creating it
// does not touch session_, which is used only when the function is called.
AccountCall Api::account_call() const {
    return [this](const std::string& method, std::string_view path, const RequestData& data) {
        return session_.call(method, path, data);
    };
}

// Builds a new transfer object on each call from the shared transport and the configured host
// suffix, so downloads through tickets share no transfer state held here.
net::SignedObjectTransfer Api::object_transfer() const {
    return net::SignedObjectTransfer(options_.transport, net::BoundedArtifactDecoder(),
                                     options_.object_storage_host_suffix);
}

// ---------------------------------------------------------------------------
// Composition

void Api::enable_public_cache(const std::filesystem::path& profile_root) {
    // The first call wins: once a cache is installed, a later call returns without effect, even
    // with a different profile root. The mutex makes the test and the store one step, so two
    // concurrent callers cannot each install a cache.
    std::lock_guard lock(cache_install_mutex_);
    if (public_cache_.load()) return;
    public_cache_.store(std::make_shared<PublicCache>(profile_root, base_, PUBLIC_CACHE_DISK_CAP, options_.wall_clock));
}

// Passing nullopt clears the root. The path is stored behind a pointer to const and replaced
// whole, so a reader that has loaded it keeps a consistent value while another thread sets a new
// one.
void Api::set_network_cache_root(std::optional<std::filesystem::path> root) {
    network_cache_root_.store(root ? std::make_shared<const std::filesystem::path>(std::move(*root)) : nullptr);
}

// Holds the source weakly, so this instance does not keep it alive and two instances that refer to
// each other form no ownership cycle.
void Api::set_component_source(std::weak_ptr<Api> source) {
    component_source_.store(std::make_shared<const std::weak_ptr<Api>>(std::move(source)));
}

// Gives null both when no source was ever set and when the source has since been destroyed;
// callers must test the result.
std::shared_ptr<Api> Api::component_source() const {
    const auto held = component_source_.load();
    return held ? held->lock() : nullptr;
}

// ---------------------------------------------------------------------------
// Public data

Value Api::get_public_manifest(bool force) {
    // With a runtime source present, its manifest is the answer and this instance's manifest_ is
    // not consulted. The force flag is passed on unchanged.
    if (const std::shared_ptr<Api> source = public_runtime_source()) return source->get_public_manifest(force);
    return manifest_.get(force);
}

void Api::invalidate_manifest() {
    // Both manifests are invalidated, the source's and this instance's own, so that a later read
    // is not served from a stale local copy if the source has gone by then.
    if (const std::shared_ptr<Api> source = public_runtime_source()) source->invalidate_manifest();
    manifest_.invalidate();
}

// A missing entry, or one that is not a map, becomes an ApiError with status 404 whose text ends
// in the key, for example "stats". Callers therefore receive a map or an exception.
Value Api::active_entry(std::string_view key) {
    const Value manifest = get_public_manifest();
    Value entry = manifest[key];
    if (!entry.is_map()) throw ApiError(std::string(PUBLICATION_NOT_READY_PREFIX) + std::string(key), {.status = 404});
    return entry;
}

Value Api::get_stats_active() { return active_entry("stats"); }

Value Api::get_classifier_active() { return active_entry("classifier"); }

// Resolves the path against the active universe at the time of the call, so the same short path
// leads to another artifact once the manifest names a new universe. The limits are handed to the
// fetcher.
std::shared_ptr<const std::string> Api::immutable_bytes(std::string_view path, std::optional<std::int64_t> compressed,
                                                        std::optional<std::int64_t> uncompressed) {
    const Value manifest = get_public_manifest();
    const Value& active = manifest["active_universe"];
    const std::string universe = key_part(active["universe_id"]);
    const std::string uid = key_part(active["universe_uid"]);
    const std::string fetched = artifact_path(path, universe);
    // Holds the universe id, its uid and the resolved path, joined by colons. Including the uid
    // keeps entries apart when an id is reused with a different uid.
    const std::string cache_key = universe + ":" + uid + ":" + fetched;
    // Loaded once and held for the whole call, so the lookup, the store and the address in the key
    // all refer to the same cache, even if one is installed meanwhile.
    const std::shared_ptr<PublicCache> cache = public_cache_.load();

    return artifacts_.run(ArtifactKey{base_, cache_key, cache.get(), compressed, uncompressed}, [&]() -> Bytes {
        // Immutable artifacts are never revalidated.
        if (cache) {
            if (const CacheEntryPtr entry = cache->get(cache_key)) return entry->body;
        }
        const FetchResult result = fetcher_.fetch(fetched, {}, compressed, uncompressed);
        // Only a conditional request may be answered "unchanged", and this is none.
        if (!result.body) throw ApiError(std::string(SERVER_ERROR_PREFIX) + "304", {.status = 304});
        // The result of put is deliberately dropped: the fetched bytes are returned whatever it
        // reports.
        if (cache) (void)cache->put(cache_key, result.body, result.etag, options_.wall_clock(), 0);
        return result.body;
    });
}

std::string Api::gunzip_one(std::string_view bytes, std::int64_t bound) const { return decoder_.gunzip_one(bytes, bound); }

std::string Api::unwrap_public(std::string_view bytes, std::int64_t bound) const {
    return decoder_.unwrap_public(bytes, bound);
}

Value Api::public_json(std::string_view bytes, const net::BoundedArtifactDecoder::Unwrap& unwrap) const {
    return decoder_.public_json(bytes, unwrap);
}

// An absent or empty manifest entry means there is no report and gives nullopt, while an entry
// that is present but does not fit the registry or the expected form raises an error. Callers can
// thus tell "not published" from "published but unusable".
std::optional<Value> Api::get_card_popularity(const Value& registry) {
    const Value manifest = get_public_manifest();
    const Value* found = manifest.find("card_popularity");
    if (is_empty_value(found)) return std::nullopt;
    const Value& entry = *found;
    const Value& universe = entry["universe_id"];
    const Value& version = entry["version"];
    const Value& compressed = entry["compressed_bytes"];
    const Value& uncompressed = entry["uncompressed_bytes"];
    // The order matters: the integer tests precede every as_int, and the key is rebuilt from the
    // checked numbers instead of being taken on trust. For universe 3 and version 12 it must read
    // "universes/3/card-popularity/versions/12.json.gz". Identity, collection hash and card count
    // must also match the caller's registry.
    const bool valid =
        entry.is_map() && is_json_int(universe) && is_json_int(version) && version.as_int() >= 1 &&
        entry["key"] == Value("universes/" + std::to_string(universe.as_int()) + "/card-popularity/versions/" +
                              std::to_string(version.as_int()) + ".json.gz") &&
        entry["type"] == Value("card-popularity") && entry["schema_version"] == Value(1) &&
        universe == registry["universe_id"] && entry["collection_hash"] == registry["collection_hash"] &&
        entry["card_count"] == registry["card_count"] && is_declared_size(compressed) && is_declared_size(uncompressed);
    if (!valid) throw ApiError(std::string(INVALID_CARD_POPULARITY_MANIFEST));

    const std::int64_t size = uncompressed.as_int();
    // The slack widens the transfer limits only. The unwrap below is bounded by the declared size
    // itself, and the body must then match that size exactly: for a declared 5000 bytes, a body of
    // 4999 is refused even before its hash is computed.
    const Bytes bytes = immutable_bytes(std::string(ARTIFACTS_PREFIX) + entry["key"].as_string(),
                                        compressed.as_int() + ARTIFACT_LIMIT_SLACK, size + ARTIFACT_LIMIT_SLACK);
    const std::string body = decoder_.unwrap_public(*bytes, size);
    if (body.size() != static_cast<std::size_t>(size) || Value(sha256_hex(body)) != entry["content_sha256"]) {
        throw ApiError(std::string(CARD_POPULARITY_CHECKSUM_MISMATCH));
    }
    // The body is already unwrapped and its hash checked, so the unwrap step passes the text
    // through as it is.
    const Value parsed = decoder_.public_json(body, [](std::string_view unwrapped) { return std::string(unwrapped); });
    if (!options_.card_popularity_validator) throw StateError(std::string(CARD_POPULARITY_NOT_CONFIGURED));
    Value report =
        options_.card_popularity_validator(parsed, universe, registry["collection_hash"], registry["card_count"]);
    // The validator is not given the manifest's version, so the report's own version is compared
    // here.
    if (report["version"] != version) throw ApiError(std::string(CARD_POPULARITY_VERSION_MISMATCH));
    return report;
}

// Works in two stages: a small document names the active publication, then the snapshot it names
// is read as an immutable artifact. With a runtime source the whole read is delegated to it.
Value Api::get_orsendi_public() {
    if (const std::shared_ptr<Api> source = public_runtime_source()) return source->get_orsendi_public();

    // Read under the fetcher's cap for answers that declare no size; never cached.
    const FetchResult active_answer = fetcher_.fetch(ORSENDI_ACTIVE_PATH);
    if (!active_answer.body) throw ApiError(std::string(SERVER_ERROR_PREFIX) + "304", {.status = 304});
    const Value document =
        decoder_.public_json(*active_answer.body, [](std::string_view unwrapped) { return std::string(unwrapped); });
    const Value* found = document.find("active");
    // An empty or missing member is replaced by an empty map, so the lookups below run on a map.
    const Value active = is_empty_value(found) ? Value::map(std::vector<Value::Entry>{}) : *found;
    const Value& universe = active["universe_id"];
    const Value& version = active["version"];

    const Value manifest = get_public_manifest();
    // Compared before the entry is validated, so a universe that differs is reported as a 409 with
    // its own code, which callers can tell apart from a malformed entry.
    if (universe != manifest["active_universe"]["universe_id"]) {
        throw ApiError(std::string(ORSENDI_WAITING), {.status = 409, .code = std::string(ORSENDI_UNIVERSE_CHANGED)});
    }
    const Value& compressed = active["compressed_bytes"];
    const Value& uncompressed = active["uncompressed_bytes"];
    const bool valid =
        active["type"] == Value("orsendi-publication") && is_json_int(universe) && universe.as_int() >= 1 &&
        is_json_int(version) && version.as_int() >= 1 &&
        active["key"] == Value("universes/" + std::to_string(universe.as_int()) + "/orsendi/versions/" +
                               std::to_string(version.as_int()) + ".json.gz") &&
        is_declared_size(compressed) && is_declared_size(uncompressed);
    if (!valid) throw ApiError(std::string(INVALID_PUBLIC_ORSENDI_MANIFEST));

    const std::int64_t bound = uncompressed.as_int() + ARTIFACT_LIMIT_SLACK;
    const Bytes bytes =
        immutable_bytes(std::string(ARTIFACTS_PREFIX) + active["key"].as_string(), compressed.as_int() + ARTIFACT_LIMIT_SLACK, bound);
    Value snapshot = decoder_.public_json(
        *bytes, [this, bound](std::string_view unwrapped) { return decoder_.unwrap_public(unwrapped, bound); });
    // Ties the downloaded content to the entry that named it: version, universe and player id must
    // all agree, or the snapshot is rejected.
    if (snapshot["version"] != version || snapshot["universe_id"] != universe ||
        snapshot["player"]["id"] != active["player_id"]) {
        throw ApiError(std::string(PUBLIC_ORSENDI_IDENTITY_MISMATCH));
    }
    return snapshot;
}

// ---------------------------------------------------------------------------
// Account server

Value Api::submit_match(const Value& payload) {
    // The uploader is created on the first submission, exactly once even when several threads
    // submit together. If its construction throws, the flag stays unset and the next call tries
    // again. It receives a callback that invalidates the manifest.
    std::call_once(uploader_once_, [this] {
        uploader_ = std::make_unique<LiveMatchUploader>(account_call(), options_.wall_clock,
                                                        [this] { invalidate_manifest(); });
    });
    return uploader_->submit(payload);
}

Value Api::submit_feedback(const Value& payload) const { return call("POST", FEEDBACK_PATH, RequestData(payload)); }

Value Api::personal_history(std::string_view battletag, std::optional<std::int64_t> season_id,
                            std::optional<std::int64_t> before_revision, std::int64_t limit) const {
    return personal_.history(battletag, season_id, before_revision, limit);
}

Value Api::personal_revision(std::string_view battletag, std::int64_t revision,
                             std::optional<std::int64_t> season_id) const {
    return personal_.revision(battletag, revision, season_id);
}

Value Api::list_follows() const { return fealt_directory_.list_follows(); }

// The command helper was given a callback to the snapshot helper's decorate_orsendi, and that
// helper in turn can call get_orsendi_public, so a failure of the public read can surface through
// these account calls.
Value Api::get_orsendi_fealt() const { return fealt_command_.get_orsendi_fealt(); }

Value Api::follow_orsendi() const { return fealt_command_.follow_orsendi(); }

Value Api::unfollow_orsendi() const { return fealt_command_.unfollow_orsendi(); }

Value Api::network_snapshot(std::string_view battletag) const { return fealt_snapshot_.network_snapshot(battletag); }

TicketedObject Api::network_shard(std::int64_t index, std::int64_t version) const {
    return fealt_snapshot_.network_shard(index, version);
}

TicketedObject Api::network_package(std::int64_t package_id, std::int64_t version) const {
    return fealt_snapshot_.network_package(package_id, version);
}

}  // namespace lorvane::account
