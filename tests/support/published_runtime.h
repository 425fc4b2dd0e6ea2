#pragma once

// A real public runtime for tests, built from a card list or from given card
// ids and served from loopback servers: the manifest (schema 1,
// "public-runtime") with its active universe and active patch, the patch
// collection and timeline artifacts, a statistics publication (gzip, its
// pointer's sizes taken from the bytes), classifier editions, archetype
// catalogs and a card popularity report (gzip, with its digest and sizes),
// each at "/artifacts/" + key. For the account side it makes the ticketed
// answers of the statistics components and of the Observer artifact, whose
// objects it puts, gzip'ed, on an object-storage server.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "support/loopback_server.h"

namespace lorvane::test {

inline constexpr std::string_view OBJECT_STORE_HOST = "bucket.r2.test";

struct ListedCard {
    std::string card_id;
    std::int64_t dbf_id = 0;
};

// The collectible cards of a card list in the card-data service's form
// (rows with "id", "dbfId" and "collectible"), in ascending dbf id order:
// the order of the shipped catalog's indexId and of the runtime's positions.
[[nodiscard]] std::vector<ListedCard> collectible_cards(const std::filesystem::path& card_list);

// Bytes gzip'ed, with what a pointer declares of them.
struct GzipObject {
    std::string bytes;               // the gzip member
    std::int64_t compressed = 0;     // its size
    std::int64_t uncompressed = 0;   // the size of the JSON text
    std::string content_sha256;      // of the JSON text
};
[[nodiscard]] GzipObject gzip_json(const Value& value);

class PublishedRuntime {
public:
    PublishedRuntime(std::int64_t universe_id, std::string universe_uid, std::string patch_number,
                     std::vector<std::string> card_ids);
    // The collectible cards of the card list, in ascending dbf id order.
    [[nodiscard]] static PublishedRuntime from_card_list(const std::filesystem::path& card_list,
                                                         std::int64_t universe_id, std::string universe_uid,
                                                         std::string patch_number);

    [[nodiscard]] std::int64_t universe_id() const noexcept { return universe_id_; }
    [[nodiscard]] const std::string& universe_uid() const noexcept { return universe_uid_; }
    [[nodiscard]] const std::string& patch_number() const noexcept { return patch_number_; }
    [[nodiscard]] const std::vector<std::string>& card_ids() const noexcept { return card_ids_; }
    [[nodiscard]] std::int64_t card_count() const noexcept { return static_cast<std::int64_t>(card_ids_.size()); }
    // SHA-256 of the card ids joined by line feeds.
    [[nodiscard]] const std::string& collection_hash() const noexcept { return collection_hash_; }

    // "universes/U/cards/patches/P/collection.json" and "universes/U/cards/timelines/P.json".
    [[nodiscard]] std::string collection_key() const;
    [[nodiscard]] std::string timeline_key() const;

    [[nodiscard]] Value active_universe() const;
    // With "timeline_key" once a timeline is set.
    [[nodiscard]] Value active_patch() const;
    [[nodiscard]] Value collection() const;
    // The manifest with every pointer set so far and the extra members.
    [[nodiscard]] Value manifest() const;

    // The detached timeline, published at timeline_key() and named by the active patch.
    void set_timeline(Value timeline);
    // The statistics publication of that version, gzip'ed, and its pointer.
    void set_stats(std::int64_t version, const Value& publication);
    // A classifier edition (payload as served) at universes/U/classifier/versions/V.json;
    // with `active` the manifest's "classifier" names it.
    void add_classifier(std::int64_t version, const Value& payload, bool active = true);
    // A catalog bundle at universes/U/classifier/catalogs/C/versions/V.json;
    // with `active` the manifest's "catalogs" entry of C is {"version": V}.
    void add_catalog(const std::string& catalog, std::int64_t version, const Value& payload, bool active = true);
    // The report of its "version", gzip'ed, and the manifest's "card_popularity" entry.
    void set_card_popularity(const Value& report);
    // Any artifact bytes under a key.
    void put_artifact(const std::string& key, std::string bytes);
    // A manifest member added or replaced (null: removed).
    void set_manifest_member(const std::string& key, Value value);

    // The manifest at "/manifest" and every artifact at "/artifacts/" + key.
    void serve(LoopbackServer& public_server) const;

    [[nodiscard]] const std::map<std::string, std::string>& artifacts() const noexcept { return artifacts_; }

private:
    std::int64_t universe_id_;
    std::string universe_uid_;
    std::string patch_number_;
    std::vector<std::string> card_ids_;
    std::string collection_hash_;
    bool has_timeline_ = false;
    std::map<std::string, std::string> artifacts_;
    std::vector<Value::Entry> pointers_;
    Value catalogs_;
};

// What the account server says of an object that object storage holds,
// gzip'ed as `stored`, at `url`: {"active": {"version", "universe_id",
// "uncompressed_bytes"} (taken from the object and its JSON size, then the
// changes), "download": a ticket with "url", "bytes" and "sha256"}.
[[nodiscard]] Value ticket_answer_of(const GzipObject& stored, const Value& object, const std::string& url,
                                     std::vector<Value::Entry> active_changes = {});
// The same with "transport": "r2" first, as "/observer" answers.
[[nodiscard]] Value observer_answer_of(const GzipObject& stored, const Value& artifact, const std::string& url,
                                       std::vector<Value::Entry> active_changes = {});

// Puts the object, gzip'ed, at `path` on the object store and answers what
// the account server says of it: {"active": {"version", "universe_id",
// "uncompressed_bytes"} (taken from the object and its JSON size, then the
// changes), "download": a ticket with "url", "bytes" and "sha256"}.
[[nodiscard]] Value ticketed_answer(LoopbackServer& store, const std::string& path, const Value& object,
                                    std::vector<Value::Entry> active_changes = {},
                                    std::string_view host = OBJECT_STORE_HOST);
// The same with "transport": "r2" first, as "/observer" answers.
[[nodiscard]] Value observer_answer(LoopbackServer& store, const std::string& path, const Value& artifact,
                                    std::vector<Value::Entry> active_changes = {},
                                    std::string_view host = OBJECT_STORE_HOST);

}  // namespace lorvane::test
