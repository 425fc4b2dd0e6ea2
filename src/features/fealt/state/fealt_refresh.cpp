/*
 * Brings the stored friends, records and revision marks up to date with a catalog that is fetched
 * or handed in. refresh() builds a key from the request and lets calls with equal keys share one
 * execute(), which runs one at a time and sends the catalog through legacy() or network(). Both
 * paths read and write a staged cache, so nothing they compute reaches the store until execute()
 * takes the lock, checks once more and commits. A generation counter and the expected scope decide
 * whether a run is still wanted; a superseded run unwinds through StaleRefresh and returns an
 * empty outcome.
 */
#include "features/fealt/state/fealt_refresh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "account/server/api.h"
#include "account/server/api_error.h"
#include "account/server/fealt_transport.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "contract/clock.h"
#include "features/fealt/directory/fealt_entries.h"
#include "features/fealt/state/fealt_revisions.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "store/database/snapshot_repository.h"
#include "store/persistent_data.h"
#include "store/records/fealt_evidence_rules.h"

namespace lorvane::fealt {

// What makes two refresh calls the same work. A request option that changes the result has to be
// added here and to operator==, or calls that differ in it would share one outcome.
struct FealtCircleRefreshCoordinator::Key {
    std::int64_t generation = 0;
    std::optional<FealtScope> scope;
    std::vector<std::pair<std::string, bool>> choices;
    Value universe_id;
    Value universe_uid;
    Value archetype_catalog_revision;
    Value publication_id;
    bool force_full = false;
    bool download_snapshots = true;
    bool network_only = false;
    bool has_payload = false;
    // Held, so no other payload can take its address while a call runs.
    Value payload;

    // The payload is compared with same(), in step with the identity() that KeyHash mixes in, so
    // the cost does not grow with the size of the catalog.
    friend bool operator==(const Key& a, const Key& b) {
        return a.generation == b.generation && a.scope == b.scope && a.choices == b.choices &&
               a.universe_id == b.universe_id && a.universe_uid == b.universe_uid &&
               a.archetype_catalog_revision == b.archetype_catalog_revision && a.publication_id == b.publication_id &&
               a.force_full == b.force_full && a.download_snapshots == b.download_snapshots &&
               a.network_only == b.network_only && a.has_payload == b.has_payload && a.payload.same(b.payload);
    }
};

// Hashes a part of the key. Keys that differ just in their universe values or in the content of
// their choices collide and are told apart by operator==; whatever is mixed in here must also be
// compared there.
std::size_t FealtCircleRefreshCoordinator::KeyHash::operator()(const Key& key) const noexcept {
    std::size_t hash = std::hash<std::int64_t>{}(key.generation);
    const auto mix = [&hash](std::size_t part) { hash ^= part + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    mix(key.choices.size());
    // One bit for each flag: download_snapshots, network_only and has_payload set without
    // force_full give 2 + 4 + 8 = 14.
    mix(static_cast<std::size_t>(key.force_full) | (static_cast<std::size_t>(key.download_snapshots) << 1) |
        (static_cast<std::size_t>(key.network_only) << 2) | (static_cast<std::size_t>(key.has_payload) << 3));
    mix(std::hash<const void*>{}(key.payload.identity()));
    if (key.scope) mix(std::hash<std::string>{}(key.scope->account.second));
    return hash;
}

namespace {

// Unwinds a superseded refresh; refresh() turns it into the stale outcome.
struct StaleRefresh {};

// Loaded together when a stage is built. Another key still works, but is fetched on its first
// read.
const char* const REFRESH_BASE_KEYS[] = {"friends",
                                         "fealt_circle_records",
                                         "fealt_circle_summary",
                                         "fealt_circle_revisions",
                                         "fealt_network_versions",
                                         "fealt_network_choices",
                                         "fealt_network_membership",
                                         "fealt_leaderboard",
                                         "card_universe_registry"};

// True for a cache key that the state store keeps as one of its fields; execute() commits the
// remaining keys as extras.
bool refresh_state_key(std::string_view key) {
    for (const auto& [field, cache_key] : CACHE_KEYS) {
        if (cache_key == key) return true;
    }
    return false;
}

Value refresh_list(const Value& value) { return value.is_list() ? value : Value::list({}); }
// A cache value that was missing comes out of the stage as an empty list, which becomes an empty
// map here.
Value refresh_map(const Value& value) { return value.is_map() ? value : Value::map({}); }

// Numbers held as doubles or text give none; callers choose what a missing number means.
std::optional<std::int64_t> refresh_int(const Value& value) {
    if (value.is_int()) return value.as_int();
    return std::nullopt;
}

std::string refresh_text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

// A bucket_end older than the cutoff: an ISO date-time with a zone before it.
bool refresh_older_than(const Value& bucket_end, double cutoff) {
    if (!bucket_end.is_string()) return false;
    try {
        const IsoTime time = parse_iso_time(bucket_end.as_string());
        if (!time.aware()) return false;
        // The instant counts microseconds and the cutoff is in seconds. The comparison is strict,
        // so a bucket ending exactly at the cutoff is still kept.
        return static_cast<double>(time.instant().time_since_epoch().count()) / 1e6 < cutoff;
    } catch (const Error&) {
        // A time that cannot be parsed counts as not older, so the publication is kept rather than
        // dropped.
        return false;
    }
}

// Tells errors that concern one player from those that end the refresh. An error without a code
// belongs to the second kind.
bool refresh_mapped_code(const account::ApiError& error) {
    const auto& code = error.code();
    return code && (*code == FEALT_NOT_PUBLISHED || *code == FEALT_PROFILE_NOT_AVAILABLE || *code == FEALT_ACCESS_DENIED);
}

// Builds a new map from the old one plus the changes, which replace members of the same name. If
// the input is no map, the result holds the changes alone.
Value refresh_with(const Value& map, std::vector<Value::Entry> changes) {
    MutableValue edited = map.is_map() ? thaw(map) : MutableValue::map();
    for (auto& [key, value] : changes) edited[key] = std::move(value);
    return freeze(std::move(edited));
}

// The staged cache of one execution: base values from the account store,
// staged writes that never touch it, and the remembered patch registry.
class FealtStagedCache {
public:
    // Reads the base keys in a single call to the store and puts an empty list in place of each
    // one not found.
    FealtStagedCache(store::PersistentDataManager& source, std::function<void()> check)
        : source_(source), check_(std::move(check)) {
        std::vector<std::string> keys(std::begin(REFRESH_BASE_KEYS), std::end(REFRESH_BASE_KEYS));
        auto found = source_.cache_values(keys);
        for (const std::string& key : keys) {
            const auto it = found.find(key);
            base_.emplace(key, it != found.end() ? it->second : Value::list({}));
        }
    }

    // Staged writes win over base values, so a later step sees what an earlier one wrote. The
    // check comes first and throws once the run is superseded, which makes each access a point
    // where it can stop.
    Value read(const std::string& key) {
        check_();
        const auto staged = staged_.find(key);
        if (staged != staged_.end()) return staged->second;
        return base(key);
    }
    void write(const std::string& key, Value value) {
        check_();
        staged_[key] = std::move(value);
    }
    std::vector<Value::Entry> dirty() {
        check_();
        std::vector<Value::Entry> out;
        for (const auto& [key, value] : staged_) {
            // A key rewritten with an equal value is left out, so a refresh that brings nothing
            // new causes no write.
            if (!(value == base(key))) out.emplace_back(key, value);
        }
        return out;
    }

    // Set by network() when a registry map is cached; execute() then passes it to
    // invalidate_patches.
    std::optional<Value> patch_registry;

private:
    // Fetches an unknown key once and remembers it, so the whole run compares against the same
    // base. The returned reference stays valid because map nodes do not move on insertion.
    const Value& base(const std::string& key) {
        auto it = base_.find(key);
        if (it == base_.end()) it = base_.emplace(key, source_.cache(key)).first;
        return it->second;
    }

    store::PersistentDataManager& source_;
    std::function<void()> check_;
    std::map<std::string, Value> base_;
    std::map<std::string, Value> staged_;
};

}  // namespace

// The work of one run. It borrows the coordinator, registry and request by reference, so it must
// stay inside the execute() call that made it.
class FealtCircleRefreshCoordinator::Execution {
public:
    Execution(FealtCircleRefreshCoordinator& owner, const Value& registry, const FealtRefreshRequest& request,
              std::function<void()> check)
        : owner_(owner), registry_(registry), request_(request), check_(std::move(check)),
          stage_(*owner.store_, check_) {}

    Value legacy(const Value& catalog);
    Value network(const Value& catalog, const std::string& protocol);
    FealtStagedCache& stage() { return stage_; }

private:
    FealtCircleRefreshCoordinator& owner_;
    const Value& registry_;
    const FealtRefreshRequest& request_;
    // Must be declared before stage_: members are built in declaration order, and stage_ copies
    // this member after the constructor argument has been moved into it.
    std::function<void()> check_;
    FealtStagedCache stage_;
};

// Updates the rows of followed players revision by revision. It indexes the follows, drops what
// belongs to players no longer followed, then downloads for each follow the publications newer
// than its stored mark. The results are staged together at the end, so an exception in the middle
// leaves no player half updated.
Value FealtCircleRefreshCoordinator::Execution::legacy(const Value& catalog) {
    const Value entries = friends_from_response(catalog);
    std::vector<std::string> order;
    std::map<std::string, Value> follows;
    if (catalog.is_map() && catalog["follows"].is_sequence()) {
        for (const Value& follow : catalog["follows"].items()) {
            if (!follow.is_map()) continue;
            std::string tag = refresh_text(follow["battle_tag_normalized"]);
            if (tag.empty()) tag = refresh_text(follow["battle_tag"]);
            const std::string key = follow_key(std::string_view(tag));
            // A key that occurs twice keeps its first place in the order, while the later follow
            // supplies the data.
            if (follows.find(key) == follows.end()) order.push_back(key);
            follows[key] = follow;
        }
    }
    const std::set<std::string> live(order.begin(), order.end());
    const FealtRetained retained = FealtRevisionMerger::retain_follows(
        refresh_list(stage_.read("fealt_circle_records")), refresh_map(stage_.read("fealt_circle_revisions")), live);
    Value rows = retained.rows;
    MutableValue revisions = thaw(retained.entries);
    // Taken once, so that each follow is measured against the same moment however long the
    // downloads last.
    const double cutoff = owner_.config_.cutoff();
    const bool decodable = registry_decodes_personal_snapshots(registry_);
    std::int64_t downloaded = 0;

    for (const std::string& key : order) {
        const Value& follow = follows[key];
        const Value& latest_value = follow["latest_revision"];
        const Value& season_value = follow["current_season_id"];
        // Null stands for 0 below, but any other non-integer makes the follow unreadable; it is
        // passed over with its retained rows and stored mark untouched.
        if ((!latest_value.is_null() && !latest_value.is_int()) || (!season_value.is_null() && !season_value.is_int())) {
            continue;
        }
        const std::int64_t latest = latest_value.is_int() ? latest_value.as_int() : 0;
        const std::int64_t season = season_value.is_int() ? season_value.as_int() : 0;
        const MutableValue* stored = revisions.find(key);
        std::optional<std::int64_t> known_season;
        std::int64_t known = 0;
        if (stored != nullptr && stored->is_map()) {
            const MutableValue* s = stored->find("season_id");
            const MutableValue* r = stored->find("revision");
            if (s != nullptr && s->is_leaf()) known_season = refresh_int(s->leaf());
            // The stored revision counts only within its own season. With season 7, revision 12
            // stored and the catalog at season 8, revision 3, known stays 0 and revision 3 counts
            // as new.
            if (known_season == season && r != nullptr && r->is_leaf()) known = refresh_int(r->leaf()).value_or(0);
        }
        // Needs a stored season: a follow seen for the first time has none and nothing to clear.
        if (known_season && *known_season != season) rows = FealtRevisionMerger::clear_previous_season(rows, key);
        if (latest <= 0 || (!request_.force_full && latest <= known)) {
            // The larger number is kept, so a catalog that reports 10 after 12 was stored does not
            // lower the mark.
            revisions[key] = MutableValue::map({{"season_id", season}, {"revision", std::max(known, latest)}});
            continue;
        }
        // Without a display model nothing could be decoded: the follow keeps
        // its stored entry so that its publications are fetched once a model
        // is there.
        if (!decodable) continue;

        // The preference is the reverse of the one used for the key: requests take battle_tag
        // first, while the key takes the normalized form first.
        std::string tag = refresh_text(follow["battle_tag"]);
        if (tag.empty()) tag = refresh_text(follow["battle_tag_normalized"]);
        std::vector<std::pair<std::int64_t, Value>> collected;
        std::optional<std::int64_t> cursor;
        // Walks the history page by page towards lower revisions. It ends at an empty page, at a
        // page reaching back to the known revision or past the cutoff, or when no further cursor
        // is given.
        while (true) {
            const Value page = owner_.api_->personal_history(tag, season, cursor, owner_.config_.page_size);
            // The request may have taken long; a superseded run stops here instead of asking for
            // the next page.
            check_();
            const Value& publications = page["publications"];
            if (!publications.is_sequence() || publications.size() == 0) break;
            for (const Value& publication : publications.items()) {
                const auto revision = refresh_int(publication["revision"]);
                if (revision && *revision > known) collected.emplace_back(*revision, publication);
            }
            // The last publication is taken as the oldest, so the stops below rely on pages that
            // run from new to old.
            const Value& oldest = publications.items().back();
            // The test on known matters when nothing is stored: an oldest entry without a revision
            // reads as 0 and would otherwise end the walk at 0 <= 0.
            if (known > 0 && refresh_int(oldest["revision"]).value_or(0) <= known) break;
            if (refresh_older_than(oldest["bucket_end"], cutoff)) break;
            const auto next = refresh_int(page["next_before_revision"]);
            if (!next) break;
            // The cursor has to fall on each turn and stay at 1 or above, which keeps the loop
            // finite. After cursor 40, a next of 25 goes on, while 40 or 41 throws.
            if (*next < 1 || (cursor && *next >= *cursor)) throw ValueError(std::string(PAGINATION_DID_NOT_ADVANCE));
            cursor = next;
        }
        // Pages arrive newest first, but revisions are applied in ascending order, so the newest
        // is merged last.
        std::stable_sort(collected.begin(), collected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [revision, publication] : collected) {
            // The walk stops on the oldest entry of a page, so its last page can still hold
            // publications from both sides of the cutoff.
            if (refresh_older_than(publication["bucket_end"], cutoff)) continue;
            const Value personal = owner_.api_->personal_revision(tag, revision, season);
            check_();
            const Value decoded = owner_.config_.snapshot_decoder(personal, follow, registry_, revision);
            rows = FealtRevisionMerger::replace_revision(rows, decoded, key, season, revision);
            ++downloaded;
        }
        // Stores the catalog's number, not the highest one downloaded, so publications skipped for
        // their age are not looked up again on the next ordinary refresh.
        revisions[key] = MutableValue::map({{"season_id", season}, {"revision", latest}});
    }

    const Value count_value = catalog["count"];
    // A count that is missing, 0 or no integer is replaced by the number of entries read from the
    // catalog.
    const Value count = count_value.is_int() && count_value.as_int() != 0 ? count_value
                                                                          : Value(static_cast<std::int64_t>(entries.size()));
    stage_.write("friends", entries);
    stage_.write("fealt_circle_records", rows);
    stage_.write("fealt_circle_revisions", freeze(std::move(revisions)));
    stage_.write("fealt_circle_summary", Value::map({{"count", count}, {"limit", catalog["limit"]}}));
    return Value::map({{"friends", entries},
                       {"records", rows},
                       {"count", count},
                       {"limit", catalog["limit"]},
                       {"downloaded_revisions", downloaded}});
}

// Rebuilds the friends list from the leaderboard and downloads the published snapshot of each
// chosen player whose stored version differs from the catalog's or whose decks are not at hand.
// Unlike legacy(), it compares one version for the whole catalog instead of revisions per player.
Value FealtCircleRefreshCoordinator::Execution::network(const Value& catalog, const std::string& protocol) {
    // execute() also sends "fealt-network-v1" and each network_only request here, so an older or
    // unknown protocol ends in this error and not in the legacy path.
    if (protocol != "fealt-network-v2" && protocol != "fealt-network-v3") {
        throw account::ApiError(std::string(UNSUPPORTED_NETWORK_CATALOG));
    }
    const bool v3 = protocol == "fealt-network-v3";
    const Value leaderboard = refresh_list(catalog["leaderboard"]);
    stage_.write(std::string(FEALT_LEADERBOARD_KEY), leaderboard);
    // Membership counts as included only for a real true; a missing or other value gives false.
    stage_.write("fealt_network_membership", Value::map({{"included", Value(catalog["self_included"] == Value(true))},
                                                         {"eligibility_version", catalog["eligibility_version"]},
                                                         {"version", catalog["version"]}}));
    const Value choices = refresh_map(stage_.read("fealt_network_choices"));
    const Value versions = refresh_map(stage_.read("fealt_network_versions"));
    std::map<std::string, Value> previous;
    Value::Items entries;
    // Kept for the loop: the empty list made for a missing value has no other holder.
    const Value stored_friends = refresh_list(stage_.read("friends"));
    for (const Value& entry : stored_friends.items()) {
        if (!entry.is_map()) continue;
        previous[text_form(entry["id"])] = entry;
        // Entries of this provider do not come from the leaderboard and are carried over first.
        // Other stored friends return only if the leaderboard still lists them.
        if (entry["fealt_provider"] == Value("orsendi")) entries.push_back(entry);
    }
    const FealtRetained retained =
        FealtRevisionMerger::retain_network(refresh_list(stage_.read("fealt_circle_records")), versions, leaderboard);
    Value rows = retained.rows;
    MutableValue held_versions = thaw(retained.entries);
    const Value& version = catalog["version"];
    const bool direct = catalog["direct_r2"] == Value(true);
    // Packages or shards already downloaded, by index. Players in the same one share a single
    // request, and references into the map stay valid as it grows.
    std::map<std::int64_t, account::TicketedObject> fetched;
    std::int64_t downloaded = 0;

    for (const Value& leader : leaderboard.items()) {
        if (!leader.is_map()) continue;
        const std::string id = fealt_id_text(leader["target_id"]);
        const Value* choice = choices.find(id);
        const bool fealted = choice != nullptr && *choice == Value(true);
        Value entry = network_friend(leader, fealted, retained.entries);
        const Value* held = retained.entries.find(id);
        // Compared with the versions held before the loop, so an update made for one leader does
        // not affect the test for another.
        const bool current = held != nullptr && *held == version;
        const auto before = previous.find(id);
        // The decks are taken from the previous entry because a current player is not downloaded
        // again; without them the test below would fetch the snapshot anew.
        if (current && before != previous.end() && before->second.contains("published_decks")) {
            entry = refresh_with(entry, {{"published_decks", before->second["published_decks"]}});
        }
        // A player who is current but has no decks still goes on to the download.
        if (!request_.download_snapshots || !fealted || (current && entry.contains("published_decks"))) {
            entries.push_back(entry);
            continue;
        }
        const std::string battle_tag = refresh_text(leader["battle_tag"]);
        Value envelope;
        try {
            if (direct) {
                const std::int64_t catalog_version = refresh_int(version).value_or(0);
                // In v3 the leader names its package; in v2 the shard is worked out from the
                // player id and the catalog's shard count.
                const std::int64_t index =
                    v3 ? refresh_int(leader["package_id"]).value_or(0)
                       : shard_index(id, refresh_int(catalog["shard_count"]).value_or(0));
                auto found = fetched.find(index);
                if (found == fetched.end()) {
                    found = fetched
                                .emplace(index, v3 ? owner_.api_->network_package(index, catalog_version)
                                                   : owner_.api_->network_shard(index, catalog_version))
                                .first;
                    check_();
                }
                const Value& player = found->second.object["players"][id];
                if (!player.is_map()) throw account::ApiError(std::string(PLAYER_MISSING_FROM_PUBLICATION));
                const Value& ticket = found->second.ticket;
                // Gives the player the same members that the code below reads from a
                // network_snapshot reply, so both sources share one version check and one decoder.
                envelope = Value::map({
                    {"following", true},
                    {"target", Value::map({{"id", Value(id)}, {"battle_tag", Value(battle_tag)}})},
                    {"snapshot", Value::map({{"version", ticket["version"]},
                                             {"universe_id", ticket["universe_id"]},
                                             {"generated_at", ticket["generated_at"]},
                                             {"player", player}})},
                });
            } else {
                envelope = owner_.api_->network_snapshot(battle_tag);
                check_();
            }
            // The publication may have moved on since the catalog was read. Storing its rows under
            // the catalog's version would mark the player as current with data from another one.
            if (!(envelope["snapshot"]["version"] == version)) {
                throw account::ApiError(std::string(account::FEALT_CATALOG_CHANGED),
                                        {.status = 409, .code = std::string(account::FEALT_PUBLICATION_CHANGED)});
            }
        } catch (const account::ApiError& error) {
            // Other errors, among them the changed publication above, end the whole refresh before
            // anything is committed. A player with a mapped code keeps the retained rows and old
            // version, so a later refresh tries again.
            if (!refresh_mapped_code(error)) throw;
            entries.push_back(refresh_with(entry, {{"snapshot_status", Value(account::SNAPSHOT_AWAITING)}}));
            continue;
        }
        const Value decks = published_player_decks(envelope["snapshot"]);
        const Value decoded = owner_.config_.orsendi_decoder(envelope, "");
        rows = FealtRevisionMerger::replace_network(rows, decoded, id, battle_tag);
        // Set after decoding and merging have succeeded, since this mark is what lets the next
        // refresh skip the player.
        held_versions[id] = version;
        entries.push_back(refresh_with(entry, {{"published_decks", decks},
                                               {"snapshot_status", Value(account::SNAPSHOT_READY)},
                                               {"latest_revision", version}}));
        ++downloaded;
    }

    const Value friends = Value::list(std::move(entries));
    stage_.write("fealt_network_versions", freeze(std::move(held_versions)));
    stage_.write("friends", friends);
    stage_.write("fealt_circle_records", rows);
    const Value patch_registry = stage_.read(std::string(store::CARD_UNIVERSE_REGISTRY));
    // An absent registry reads as an empty list, so the rows then stay unfiltered.
    if (patch_registry.is_map()) {
        const std::vector<Value> kept = store::FealtEvidenceRules::after_patch(rows.items(), patch_registry);
        // Replaces the records staged a few lines above; the returned rows are read back from the
        // stage for that reason.
        stage_.write("fealt_circle_records", Value::list(Value::Items(kept.begin(), kept.end())));
        stage_.patch_registry = patch_registry;
    }
    rows = refresh_list(stage_.read("fealt_circle_records"));
    const Value count(static_cast<std::int64_t>(friends.size()));
    stage_.write("fealt_circle_summary",
                 Value::map({{"count", count}, {"limit", Value()}, {"downloaded_revisions", downloaded}}));
    return Value::map({{"friends", friends},
                       {"records", rows},
                       {"count", count},
                       {"limit", Value()},
                       {"downloaded_revisions", downloaded}});
}

FealtCircleRefreshCoordinator::FealtCircleRefreshCoordinator(std::shared_ptr<account::Api> api,
                                                             std::shared_ptr<store::PersistentDataManager> store,
                                                             FealtRefreshConfig config)
    : api_(std::move(api)),
      store_(std::move(store)),
      config_(std::move(config)),
      coalescer_(std::make_unique<account::ArtifactRequestCoalescer<Key, FealtRefreshOutcome, KeyHash>>()) {
    // Has to come first: the default decoder and the default cutoff below copy the clock from
    // config_.
    if (!config_.clock) config_.clock = [] { return contract::SYSTEM_CLOCK.wall_time(); };
    if (!config_.snapshot_decoder) {
        config_.snapshot_decoder = [](const Value& personal, const Value& follow, const Value& registry,
                                      std::int64_t revision) {
            return snapshot_records(personal, follow, registry, revision);
        };
    }
    if (!config_.orsendi_decoder) {
        config_.orsendi_decoder = [clock = config_.clock](const Value& envelope, std::string_view user) {
            return orsendi_snapshot_records(envelope, user, clock());
        };
    }
    if (!config_.cutoff) {
        // Seconds throughout: the clock's present time less the history length in days times
        // 86400.
        config_.cutoff = [clock = config_.clock] { return clock() - static_cast<double>(FEALT_HISTORY_DAYS) * 86400; };
    }
    // With a state store the checkpoint starts from what is already stored, otherwise from two
    // empty maps.
    if (config_.state) {
        const auto snapshot = config_.state->snapshot();
        checkpoint_ = Value::map({{"revisions", snapshot->revisions()}, {"network_versions", snapshot->network_versions()}});
    } else {
        checkpoint_ = Value::map({{"revisions", Value::map({})}, {"network_versions", Value::map({})}});
    }
}

FealtCircleRefreshCoordinator::~FealtCircleRefreshCoordinator() = default;

Value FealtCircleRefreshCoordinator::checkpoint() const {
    const std::lock_guard hold(lock_);
    return checkpoint_;
}

// Raising the generation does two things: a run in progress throws at its next check, and later
// calls get a different key, so they do not join that run.
void FealtCircleRefreshCoordinator::invalidate() {
    const std::lock_guard hold(lock_);
    ++generation_;
    checkpoint_ = Value::map({{"revisions", Value::map({})}, {"network_versions", Value::map({})}});
}

// Nothing here sets closed_ back, so from now on each refresh returns the stale outcome.
void FealtCircleRefreshCoordinator::close() {
    const std::lock_guard hold(lock_);
    closed_ = true;
    ++generation_;
    checkpoint_ = Value::map({{"revisions", Value::map({})}, {"network_versions", Value::map({})}});
}

// A run is out of date when the coordinator was closed, the generation moved on, or the state
// store no longer accepts the scope. Without a state store the first two decide.
bool FealtCircleRefreshCoordinator::superseded(std::int64_t generation, const std::optional<FealtScope>& scope) const {
    {
        const std::lock_guard hold(lock_);
        if (closed_ || generation != generation_) return true;
    }
    return config_.state && !config_.state->accepts(scope);
}

// Carries an empty value and both flags false, with the present checkpoint, so a caller can tell
// it from a finished refresh that changed nothing.
FealtRefreshOutcome FealtCircleRefreshCoordinator::stale(std::int64_t request_id,
                                                         const std::optional<FealtScope>& scope) const {
    return FealtRefreshOutcome{Value::map({}), false, false, request_id, scope, checkpoint()};
}

// Gathers what identifies the work and hands it to the coalescer. Scope and generation are fixed
// here, before any waiting, so a change made while the call queues is noticed by the checks in
// execute().
FealtRefreshOutcome FealtCircleRefreshCoordinator::refresh(const Value& registry, const FealtRefreshRequest& request) {
    std::optional<FealtScope> scope = request.expected_scope;
    // The scope the caller expects takes precedence; the state's present scope is used if none was
    // given.
    if (!scope && config_.state) scope = config_.state->snapshot()->scope();
    Key key;
    {
        const std::lock_guard hold(lock_);
        key.generation = generation_;
    }
    key.scope = scope;
    if (config_.state) {
        // Held for the walk: a commit on another thread may publish a new
        // snapshot meanwhile and release this one.
        const FealtSnapshotPtr held = config_.state->snapshot();
        for (const auto& [id, choice] : held->choices().as_map()) {
            key.choices.emplace_back(id, choice == Value(true));
        }
        // Sorted so that equal choices give equal keys whatever order the map yields them in.
        std::sort(key.choices.begin(), key.choices.end());
    }
    // These four values stand for the registry in the key; registries that agree in them count as
    // the same.
    key.universe_id = registry["universe_id"];
    key.universe_uid = registry["universe_uid"];
    key.archetype_catalog_revision = registry["archetype_catalog_revision"];
    key.publication_id = registry["publication_id"];
    key.force_full = request.force_full;
    key.download_snapshots = request.download_snapshots;
    key.network_only = request.network_only;
    // Kept apart from the payload itself, so that a null payload differs from none at all.
    key.has_payload = request.payload.has_value();
    if (request.payload) key.payload = *request.payload;
    const std::int64_t generation = key.generation;
    // The lambda borrows the registry, request and scope, so it must not be kept beyond this call.
    return coalescer_->run(key, [&] { return execute(registry, request, scope, generation); });
}

FealtRefreshOutcome FealtCircleRefreshCoordinator::execute(const Value& registry, const FealtRefreshRequest& request,
                                                           const std::optional<FealtScope>& scope,
                                                           std::int64_t generation) {
    // Held for the whole run, so calls with different keys go one after another. It is taken
    // before lock_; taking the two in the other order elsewhere could deadlock.
    const std::lock_guard operation(operation_lock_);
    std::int64_t request_id = 0;
    {
        const std::lock_guard hold(lock_);
        // Numbered after the wait for the operation lock, so the ids follow the order in which the
        // runs start.
        request_id = ++requests_;
    }
    const auto check = [this, generation, &scope] {
        if (superseded(generation, scope)) throw StaleRefresh{};
    };
    try {
        check();
        // The snapshot before any work, compared after the commit to tell whether the state
        // changed.
        const FealtSnapshotPtr noted = config_.state ? config_.state->snapshot() : nullptr;
        Execution execution(*this, registry, request, check);
        const Value catalog = request.payload ? *request.payload : api_->list_follows();
        check();
        const std::string protocol = refresh_text(catalog["protocol"]);
        const bool network_path = request.network_only || protocol == "fealt-network-v1" ||
                                  protocol == "fealt-network-v2" || protocol == "fealt-network-v3";
        Value value = network_path ? execution.network(catalog, protocol) : execution.legacy(catalog);
        FealtStagedCache& stage = execution.stage();

        // Held from the last check to the end of the commit, so invalidate() and close() cannot
        // slip in between. check(), dirty() and stale() take lock_ again on this thread, so it has
        // to be a recursive mutex.
        const std::lock_guard hold(lock_);
        check();
        // Taken before the patch invalidation, so that a change made by that step is seen in the
        // comparison further down.
        const auto history = store_->snapshot();
        if (stage.patch_registry) (void)store_->invalidate_patches(*stage.patch_registry);
        const std::vector<Value::Entry> dirty = stage.dirty();
        bool changed = false;
        if (config_.state) {
            const Value fields = FealtStateStore::read_cache([&](std::string_view key) {
                return stage.read(std::string(key));
            });
            std::vector<Value::Entry> updates;
            for (const auto& [name, field] : fields.as_map()) {
                // This run only reads the choices, and its copy dates from the start of the run,
                // so they are not written back.
                if (name == "choices") continue;
                if (name == "summary") {
                    // Built from the result, because the summary staged by network() also carries
                    // the download count.
                    updates.emplace_back(name, Value::map({{"count", value["count"]}, {"limit", value["limit"]}}));
                } else {
                    updates.emplace_back(name, field);
                }
            }
            std::vector<Value::Entry> extras;
            for (const auto& [dirty_key, dirty_value] : dirty) {
                // State fields already travel in updates; what remains is written as plain cache
                // entries in the same commit.
                if (!refresh_state_key(dirty_key)) extras.emplace_back(dirty_key, dirty_value);
            }
            // Noted now because extras is moved away in the commit call.
            const bool had_extras = !extras.empty();
            if (!config_.state->commit({.persist = true,
                                        .expected_scope = scope,
                                        .reconcile = true,
                                        .cache_updates = std::move(extras),
                                        .fields = std::move(updates)})) {
                return stale(request_id, scope);
            }
            const FealtSnapshotPtr committed = config_.state->snapshot();
            // Compares the snapshot pointers, not their contents; extras count as a change of
            // their own.
            changed = committed != noted || had_extras;
            // The result takes friends and records from the committed snapshot, since the commit
            // reconciles and may differ from what was staged.
            value = refresh_with(value, {{"friends", committed->friends()}, {"records", committed->records()}});
        } else if (!dirty.empty()) {
            (void)store_->cache_many(Value::map(dirty));
            changed = true;
        }
        // Reports a change of the store's history even when no staged value differed.
        if (store_->snapshot() != history) changed = true;
        const Value next = Value::map({{"revisions", refresh_map(stage.read("fealt_circle_revisions"))},
                                       {"network_versions", refresh_map(stage.read("fealt_network_versions"))}});
        // Assigned only when the content differs, so an unchanged checkpoint keeps its existing
        // value.
        if (!(next == checkpoint_)) checkpoint_ = next;
        return FealtRefreshOutcome{value, changed, true, request_id, scope, checkpoint_};
    } catch (const StaleRefresh&) {
        return stale(request_id, scope);
    } catch (...) {
        // A failure in a run that was superseded meanwhile is returned as stale; an error in a run
        // that is still wanted goes on to the caller.
        if (superseded(generation, scope)) return stale(request_id, scope);
        throw;
    }
}

// Uses a coordinator made for this one call, so it coalesces with no other refresh and its
// checkpoint ends with it.
Value sync_fealt_circle(std::shared_ptr<account::Api> api, std::shared_ptr<store::PersistentDataManager> store,
                        const Value& registry, bool force_full, bool download_snapshots) {
    FealtCircleRefreshCoordinator coordinator(std::move(api), std::move(store));
    return coordinator.refresh(registry, {.force_full = force_full, .download_snapshots = download_snapshots}).value;
}

// Runs the network path on a catalog the caller already has, without asking for the follows. The
// registry can be empty because network() does not read it; a catalog with an unsupported protocol
// still throws.
Value sync_network_snapshots(std::shared_ptr<account::Api> api, std::shared_ptr<store::PersistentDataManager> store,
                             const Value& catalog, bool download_snapshots) {
    FealtCircleRefreshCoordinator coordinator(std::move(api), std::move(store));
    return coordinator
        .refresh(Value::map({}), {.download_snapshots = download_snapshots, .payload = catalog, .network_only = true})
        .value;
}

}  // namespace lorvane::fealt
