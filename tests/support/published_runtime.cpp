/*
 * Builds the artifacts and manifest of a runtime in memory and hands them to loopback servers. The
 * constructor stores the card collection; the set and add methods store further artifacts under
 * their keys and, where asked, record a pointer to them. manifest() puts the fixed members,
 * catalogs and pointers together at each call, so serve belongs after the changes a test wants
 * seen. The free functions at the end describe a gzip'ed object as a download ticket, and two of
 * them also put it on a store server.
 */
#include "support/published_runtime.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/json.h"
#include "base/sha256.h"
#include "support/fixtures.h"
#include "support/gzip.h"

namespace lorvane::test {

namespace {

// Stored artifacts, the manifest and the text behind the gzip sizes and digests share this one
// form, so declared sizes match the bytes served.
std::string compact(const Value& value) { return write_json(value, JsonFormat::compact()); }

// The changes go last because Value::map lets a later member replace an earlier one; a change can
// thus override a default or add a member.
Value with_changes(std::vector<Value::Entry> entries, std::vector<Value::Entry> changes) {
    for (auto& change : changes) entries.push_back(std::move(change));
    return Value::map(std::move(entries));
}

// Line feeds stand only between ids: "A" and "B" hash as "A\nB", and a single id hashes as itself.
// The order counts, so the same ids in another order give another hash.
std::string joined_hash(const std::vector<std::string>& ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text.append(ids[i]);
    }
    return sha256_hex(text);
}

}  // namespace

std::vector<ListedCard> collectible_cards(const std::filesystem::path& card_list) {
    const Value rows = parse_json(read_file(card_list));
    std::vector<ListedCard> cards;
    for (const Value& row : rows.items()) {
        // Compared with the boolean true, so a row with any other value there is skipped.
        if (!(row["collectible"] == Value(true))) continue;
        cards.push_back({row["id"].as_string(), row["dbfId"].as_int()});
    }
    // This order carries through from_card_list into the collection's card list and its hash.
    std::sort(cards.begin(), cards.end(), [](const ListedCard& a, const ListedCard& b) { return a.dbf_id < b.dbf_id; });
    return cards;
}

// Size and digest describe the JSON text before compression; only `compressed` describes the gzip
// bytes, and it is filled in afterwards because it is read from the finished member.
GzipObject gzip_json(const Value& value) {
    const std::string text = compact(value);
    // The fastest level: tests publish megabytes of JSON at every start, and
    // readers care only that the member is whole.
    GzipObject object{gzip(text, 1), 0, static_cast<std::int64_t>(text.size()), sha256_hex(text)};
    object.compressed = static_cast<std::int64_t>(object.bytes.size());
    return object;
}

// The hash is computed from the member card_ids_, since the parameter has been moved from by then;
// this relies on card_ids_ being declared before collection_hash_. The collection is stored last,
// when the members it reads are set.
PublishedRuntime::PublishedRuntime(std::int64_t universe_id, std::string universe_uid, std::string patch_number,
                                   std::vector<std::string> card_ids)
    : universe_id_(universe_id),
      universe_uid_(std::move(universe_uid)),
      patch_number_(std::move(patch_number)),
      card_ids_(std::move(card_ids)),
      collection_hash_(joined_hash(card_ids_)),
      catalogs_(Value::map(std::vector<Value::Entry>{})) {
    artifacts_[collection_key()] = compact(collection());
}

PublishedRuntime PublishedRuntime::from_card_list(const std::filesystem::path& card_list, std::int64_t universe_id,
                                                  std::string universe_uid, std::string patch_number) {
    std::vector<std::string> ids;
    for (const ListedCard& card : collectible_cards(card_list)) ids.push_back(card.card_id);
    return PublishedRuntime(universe_id, std::move(universe_uid), std::move(patch_number), std::move(ids));
}

// Used both to store the collection and to name it in active_patch(), so the pointer and the
// artifact cannot drift apart.
std::string PublishedRuntime::collection_key() const {
    return "universes/" + std::to_string(universe_id_) + "/cards/patches/" + patch_number_ + "/collection.json";
}

std::string PublishedRuntime::timeline_key() const {
    return "universes/" + std::to_string(universe_id_) + "/cards/timelines/" + patch_number_ + ".json";
}

Value PublishedRuntime::active_universe() const {
    return Value::map({{"universe_id", universe_id_}, {"universe_uid", universe_uid_}, {"type", "active_universe"}});
}

// Count and hash come from the same members as in collection(), so the two agree unless a test
// overrides one of them.
Value PublishedRuntime::active_patch() const {
    std::vector<Value::Entry> entries{
        {"universe_id", universe_id_},   {"type", "active_patch"},
        {"patch_number", patch_number_}, {"card_count", card_count()},
        {"collection_hash", collection_hash_}, {"collection_key", collection_key()},
    };
    // Without a timeline the member is absent, not null.
    if (has_timeline_) entries.emplace_back("timeline_key", timeline_key());
    return Value::map(std::move(entries));
}

Value PublishedRuntime::collection() const {
    Value::Items ids;
    for (const std::string& id : card_ids_) ids.emplace_back(id);
    return Value::map({
        {"type", "patch_collection"},
        {"universe_id", universe_id_},
        {"patch_number", patch_number_},
        {"card_count", card_count()},
        {"collection_hash", collection_hash_},
        {"cards", Value::list(std::move(ids))},
    });
}

// Later sources win: the fixed members come first, then the catalogs, then the pointers. A pointer
// set as "schema_version" with 2 replaces the 1 given here, and one set as "catalogs" replaces the
// whole collected map.
Value PublishedRuntime::manifest() const {
    std::vector<Value::Entry> entries{
        {"schema_version", 1},
        {"type", "public-runtime"},
        {"active_universe", active_universe()},
        {"active_patch", active_patch()},
    };
    if (!catalogs_.as_map().empty()) entries.emplace_back("catalogs", catalogs_);
    for (const auto& pointer : pointers_) entries.push_back(pointer);
    // Later members replace earlier ones; null ones are left out.
    std::vector<Value::Entry> kept;
    // Merging has to precede the null filter. Dropping nulls first would let the built-in member a
    // null is meant to remove come back. Only top-level nulls are filtered; those inside a member
    // stay.
    const Value merged = Value::map(std::move(entries));
    for (const auto& entry : merged.as_map().entries()) {
        if (!entry.second.is_null()) kept.push_back(entry);
    }
    return Value::map(std::move(kept));
}

// A second call overwrites the text under the same key. The flag is what makes active_patch() name
// the timeline in manifests built from then on.
void PublishedRuntime::set_timeline(Value timeline) {
    has_timeline_ = true;
    artifacts_[timeline_key()] = compact(timeline);
}

// Publishing version 1 and then 2 leaves both artifacts in place, while the single "stats" pointer
// names version 2. The pointer holds no key, only the version and universe id that the key is
// built from.
void PublishedRuntime::set_stats(std::int64_t version, const Value& publication) {
    const GzipObject object = gzip_json(publication);
    artifacts_["universes/" + std::to_string(universe_id_) + "/stats/public/versions/" + std::to_string(version) +
               ".json.gz"] = object.bytes;
    set_manifest_member("stats", Value::map({
                                     {"version", version},
                                     {"universe_id", universe_id_},
                                     {"classifier_version", publication["classifier_version"]},
                                     {"compressed_bytes", object.compressed},
                                     {"uncompressed_bytes", object.uncompressed},
                                 }));
}

// Stored as plain JSON. An inactive edition is still served under its key, but the manifest keeps
// whatever "classifier" it had.
void PublishedRuntime::add_classifier(std::int64_t version, const Value& payload, bool active) {
    artifacts_["universes/" + std::to_string(universe_id_) + "/classifier/versions/" + std::to_string(version) +
               ".json"] = compact(payload);
    if (active) set_manifest_member("classifier", Value::map({{"version", version}}));
}

void PublishedRuntime::add_catalog(const std::string& catalog, std::int64_t version, const Value& payload,
                                   bool active) {
    artifacts_["universes/" + std::to_string(universe_id_) + "/classifier/catalogs/" + catalog + "/versions/" +
               std::to_string(version) + ".json"] = compact(payload);
    if (active) {
        // The map is rebuilt with the new entry last, so for one catalog the latest active version
        // replaces the earlier one and other catalogs are kept.
        std::vector<Value::Entry> entries = catalogs_.as_map().entries();
        entries.emplace_back(catalog, Value::map({{"version", version}}));
        catalogs_ = Value::map(std::move(entries));
    }
}

// The version is read from the report itself. The pointer's collection hash and card count are
// this runtime's, not the report's, and its content_sha256 covers the JSON text, not the gzip
// bytes.
void PublishedRuntime::set_card_popularity(const Value& report) {
    const GzipObject object = gzip_json(report);
    const std::int64_t version = report["version"].as_int();
    const std::string key = "universes/" + std::to_string(universe_id_) + "/card-popularity/versions/" +
                            std::to_string(version) + ".json.gz";
    artifacts_[key] = object.bytes;
    set_manifest_member("card_popularity", Value::map({
                                               {"universe_id", universe_id_},
                                               {"version", version},
                                               {"key", key},
                                               {"type", "card-popularity"},
                                               {"schema_version", 1},
                                               {"collection_hash", collection_hash_},
                                               {"card_count", card_count()},
                                               {"compressed_bytes", object.compressed},
                                               {"uncompressed_bytes", object.uncompressed},
                                               {"content_sha256", object.content_sha256},
                                           }));
}

// Leaves the manifest alone. Bytes put under collection_key() replace the real collection while
// the active patch still declares the original hash, which gives a mismatch to test against.
void PublishedRuntime::put_artifact(const std::string& key, std::string bytes) { artifacts_[key] = std::move(bytes); }

// Erasing first keeps one entry for each key. A null is stored, not skipped, because manifest()
// needs it to suppress a built-in member of that name.
void PublishedRuntime::set_manifest_member(const std::string& key, Value value) {
    std::erase_if(pointers_, [&](const Value::Entry& entry) { return entry.first == key; });
    pointers_.emplace_back(key, std::move(value));
}

// The manifest text is fixed at this call; a member set afterwards shows up only after serving
// again.
void PublishedRuntime::serve(LoopbackServer& public_server) const {
    public_server.file("/manifest", compact(manifest()));
    for (const auto& [key, bytes] : artifacts_) public_server.route("GET", "/artifacts/" + key, Answer{.body = bytes});
}

Value ticket_answer_of(const GzipObject& stored, const Value& object, const std::string& url,
                       std::vector<Value::Entry> active_changes) {
    // The changes reach "active" only; the ticket below keeps describing the stored bytes.
    const Value active = with_changes({{"version", object["version"]},
                                       {"universe_id", object["universe_id"]},
                                       {"uncompressed_bytes", stored.uncompressed}},
                                      std::move(active_changes));
    // Here the digest is of the gzip bytes as downloaded, unlike GzipObject's content_sha256,
    // which is of the text inside.
    const Value ticket = Value::map({
        {"url", url},
        {"bytes", stored.compressed},
        {"sha256", sha256_hex(stored.bytes)},
    });
    return Value::map({{"active", active}, {"download", ticket}});
}

Value observer_answer_of(const GzipObject& stored, const Value& artifact, const std::string& url,
                         std::vector<Value::Entry> active_changes) {
    // Built on the plain answer, so changes to the ticket or to the active members apply to both
    // kinds.
    const Value answer = ticket_answer_of(stored, artifact, url, std::move(active_changes));
    return Value::map({{"transport", "r2"}, {"active", answer["active"]}, {"download", answer["download"]}});
}

Value ticketed_answer(LoopbackServer& store, const std::string& path, const Value& object,
                      std::vector<Value::Entry> active_changes, std::string_view host) {
    // Compressed once: the bytes put on the store are the ones the ticket measures and hashes, so
    // a download matches its ticket.
    const GzipObject gz = gzip_json(object);
    store.route("GET", path, Answer{.body = gz.bytes});
    return ticket_answer_of(gz, object, store.url(path, host), std::move(active_changes));
}

Value observer_answer(LoopbackServer& store, const std::string& path, const Value& artifact,
                      std::vector<Value::Entry> active_changes, std::string_view host) {
    const GzipObject gz = gzip_json(artifact);
    store.route("GET", path, Answer{.body = gz.bytes});
    // `host` only shapes the URL in the answer; the route itself is registered by path.
    return observer_answer_of(gz, artifact, store.url(path, host), std::move(active_changes));
}

}  // namespace lorvane::test
