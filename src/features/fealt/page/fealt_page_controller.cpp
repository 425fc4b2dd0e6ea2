/*
 * Runs the Fealt page between the window port, the state store and the cache. Directory rebuilds
 * gather inputs, build a model from them and then apply it, directly or through a background job;
 * a generation counter decides whether a job's result still counts. Follow changes enter through
 * set_network_fealt, which either commits to the state store or starts an account job whose
 * payload is cached first and then committed from the cache. Account jobs carry the scope read
 * when they were started, and job callbacks check alive_ before touching the controller.
 */
#include "features/fealt/page/fealt_page_controller.h"

#include <array>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "account/server/api.h"
#include "base/atomic_file.h"
#include "base/case_fold.h"
#include "base/json.h"
#include "base/text.h"
#include "contract/rank_season.h"
#include "features/fealt/directory/fealt_circle.h"
#include "features/fealt/directory/fealt_entries.h"
#include "features/fealt/directory/fealt_profile.h"
#include "features/fealt/state/fealt_refresh.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "store/database/snapshot_repository.h"
#include "store/database/sqlite.h"
#include "store/history/history_snapshot.h"
#include "store/persistent_data.h"

namespace lorvane::fealt {

namespace {

// The first two are values of an entry's fealt_provider member; the other four are cache keys.
constexpr std::string_view FPC_ORSENDI_PROVIDER = "orsendi";
constexpr std::string_view FPC_NETWORK_PROVIDER = "network";
constexpr std::string_view FPC_LAST_STANDARD_RANK = "last_standard_rank";
constexpr std::string_view FPC_FRIENDS_KEY = "friends";
constexpr std::string_view FPC_RECORDS_KEY = "fealt_circle_records";
constexpr std::string_view FPC_CHOICES_KEY = "fealt_network_choices";

// A cached value that is not a map becomes an empty map, so callers can look up keys without
// testing it first.
Value fpc_registry(const Value& cached) { return cached.is_map() ? cached : Value::map({}); }

// The universe of a registry: its universe_id, else its universe's version.
Value fpc_universe(const Value& registry) {
    const Value& id = registry["universe_id"];
    if (!id.is_null()) return id;
    return registry["universe"]["version"];
}

// Anything that is not a sequence counts as an empty list; the static object keeps the returned
// reference valid in that case.
const Value& fpc_list(const Value& value) {
    static const Value empty = Value::list({});
    return value.is_sequence() ? value : empty;
}

// Both the flag and the id must match: an entry flagged is_self under another account's id is not
// the user's own here.
bool fpc_is_own(const Value& entry, std::string_view user_id) {
    return entry.is_map() && entry["is_self"] == Value(true) && fealt_id_text(entry["id"]) == user_id;
}

// The result points into the given entries, so the caller must keep them alive while using it. The
// first entry with the id wins.
const Value* fpc_entry(const Value& entries, std::string_view id) {
    for (const Value& entry : fpc_list(entries).items()) {
        if (entry.is_map() && fealt_id_text(entry["id"]) == id) return &entry;
    }
    return nullptr;
}

}  // namespace

// Replaces the Orsendi part of the cached records and friends with what the payload yields,
// leaving other providers' entries alone. The payload comes back unchanged whether or not it was
// stored, so the return value does not tell the caller that a stale scope was refused.
Value cache_orsendi_payload(store::PersistentDataManager& store, const FealtStateStore& state,
                            const std::string& user_id, const Value& payload,
                            const std::optional<FealtScope>& expected_scope) {
    if (!state.accepts(expected_scope)) return payload;
    // One writer at a time for the read-modify-write of the three keys: a
    // choice written on the GUI thread meanwhile waits and is not lost.
    auto guard = store.write_scope();
    const std::array<std::string, 3> keys{std::string(FPC_FRIENDS_KEY), std::string(FPC_RECORDS_KEY),
                                          std::string(FPC_CHOICES_KEY)};
    // The keys are read together under the write scope, so the records, friends and choices merged
    // below belong to the same state.
    const std::map<std::string, Value> cached = store.cache_values(keys);
    const auto read = [&](std::string_view key) -> Value {
        const auto found = cached.find(std::string(key));
        return found == cached.end() ? Value() : found->second;
    };

    // Decoding first: a payload that does not decode writes nothing.
    const Value orsendi_rows = orsendi_snapshot_records(payload, user_id);
    // Old Orsendi rows are dropped before the new ones are appended, so caching the same payload
    // twice does not double them. Cached rows [A network, B Orsendi] with new rows [C, D] become
    // [A, C, D].
    Value::Items records;
    for (const Value& row : fpc_list(read(FPC_RECORDS_KEY)).items()) {
        if (row.is_map() && row["fealt_provider"] == Value(FPC_ORSENDI_PROVIDER)) continue;
        records.push_back(row);
    }
    for (const Value& row : fpc_list(orsendi_rows).items()) records.push_back(row);

    // Former Orsendi entries go first, whatever the payload says. If orsendi_friend then returns
    // nothing, the player simply disappears from the friends.
    Value::Items friends;
    for (const Value& entry : fpc_list(read(FPC_FRIENDS_KEY)).items()) {
        if (entry.is_map() && entry["fealt_provider"] == Value(FPC_ORSENDI_PROVIDER)) continue;
        friends.push_back(entry);
    }
    if (const std::optional<Value> orsendi = orsendi_friend(payload, read(FPC_CHOICES_KEY))) {
        const std::string id = fealt_id_text((*orsendi)["id"]);
        // An entry of another provider may hold the same id. It is removed too, so the id appears
        // once and the Orsendi entry, placed last, is the one that stays.
        Value::Items kept;
        for (Value& entry : friends) {
            if (entry.is_map() && fealt_id_text(entry["id"]) == id) continue;
            kept.push_back(std::move(entry));
        }
        kept.push_back(*orsendi);
        friends = std::move(kept);
    }

    (void)store.cache_many(Value::map({{std::string(ORSENDI_FEALT_KEY), payload},
                                       {std::string(FPC_RECORDS_KEY), Value::list(std::move(records))},
                                       {std::string(FPC_FRIENDS_KEY), Value::list(std::move(friends))}}));
    (void)store.invalidate_patches(fpc_registry(store.cache(store::CARD_UNIVERSE_REGISTRY)));
    return payload;
}

// Starting with the current season keeps the first season_tick from rebuilding for nothing. The
// model is prepared from empty inputs, so the page has a valid directory before the first refresh.
FealtPageController::FealtPageController(FealtWindowPort& port)
    : port_(port), alive_(std::make_shared<bool>(true)), rank_season_(contract::season_start(port.now())) {
    model_ = prepare_fealt_directory(Value::list({}), std::map<std::string, Value>{}, ProfileContext{});
}

// Callbacks hold this flag weakly. Whether they find it false or already gone, they return before
// using the destroyed controller.
FealtPageController::~FealtPageController() { *alive_ = false; }

std::string FealtPageController::user_id() const { return fealt_id_text(port_.user()["id"]); }

Value FealtPageController::cached_registry() const {
    return fpc_registry(port_.store()->cache(store::CARD_UNIVERSE_REGISTRY));
}

// Searches the model that was last applied, not the current snapshot, so a player is found here
// once a rebuild has listed it. An empty id matches nothing.
std::optional<Value> FealtPageController::directory_player(const Value& player) const {
    const std::string id = fealt_id_text(player);
    if (id.empty() || !model_.players) return std::nullopt;
    for (const Value& entry : *model_.players) {
        if (entry.is_map() && fealt_id_text(entry["id"]) == id) return entry;
    }
    return std::nullopt;
}

// Everything a rebuild needs, captured up front so that build_directory uses no controller members
// and can run inside a job.
struct FealtPageController::DirectoryInputs {
    FealtSnapshotPtr snapshot;
    Value user;
    std::string own_id;
    double now = 0;
    std::string region;
    // Its cached registry and observed rank are read where the rebuild runs
    // (the registry is decoded from the file when the store holds none).
    std::shared_ptr<store::PersistentDataManager> store;
    Value personal;
    std::int64_t history_revision = 0;
    std::int64_t exclusion_revision = 0;
    // The own deck summaries kept from an earlier rebuild and the stamp they were computed under;
    // build_directory reuses them while the stamp still matches.
    std::optional<SelfDecksStamp> self_decks_stamp;
    Value self_decks_summary;
};

// What a rebuild hands back to apply_directory, the one place where the result enters the
// controller's members.
struct FealtPageController::DirectoryBuilt {
    FealtDirectoryModel model;
    // Set when the own deck summaries were computed for this rebuild.
    std::optional<SelfDecksStamp> self_decks_stamp;
    Value self_decks_summary;
};

// Must run where the port and the members may be read, before the job starts; the job then works
// on this copy.
FealtPageController::DirectoryInputs FealtPageController::directory_inputs() const {
    const auto store = port_.store();
    DirectoryInputs inputs;
    inputs.snapshot = port_.fealt_state()->snapshot();
    inputs.user = port_.user();
    inputs.own_id = fealt_id_text(inputs.user["id"]);
    inputs.now = port_.now();
    inputs.region = port_.active_region();
    inputs.store = store;
    inputs.personal = port_.personal_records();
    const auto history = store->snapshot();
    // Without a history snapshot both revisions are 0, which still makes a comparable stamp.
    inputs.history_revision = history ? history->revision : 0;
    inputs.exclusion_revision = history ? history->exclusion_revision : 0;
    inputs.self_decks_stamp = self_decks_stamp_;
    inputs.self_decks_summary = self_decks_summary_;
    return inputs;
}

// Builds in a fixed order: the user's entry is added, its observed rank is merged, ranks are
// brought to the current season, own decks are attached, and profiles are made last because they
// draw on the finished entries.
FealtPageController::DirectoryBuilt FealtPageController::build_directory(const DirectoryInputs& inputs) {
    const double now = inputs.now;
    Value entries = with_current_player(inputs.snapshot->friends(), inputs.user);
    entries = with_self_rank(entries, inputs.store->cache(FPC_LAST_STANDARD_RANK), inputs.own_id, inputs.region, now);
    Value::Items ranked;
    // This pass comes after with_self_rank so that the user's own merged rank goes through the
    // same season check as the other players' ranks.
    for (const Value& entry : fpc_list(entries).items()) ranked.push_back(contract::with_current_rank(entry, now));
    entries = Value::list(std::move(ranked));

    const Value registry = fpc_registry(inputs.store->cache(store::CARD_UNIVERSE_REGISTRY));
    const Value universe = fpc_universe(registry);
    const Value& timeline = registry["patch_timeline"];
    // Own deck summaries are worked out only if the user's entry is listed, since there is nothing
    // to attach them to otherwise.
    bool own_present = false;
    for (const Value& entry : entries.items()) own_present = own_present || fpc_is_own(entry, inputs.own_id);
    DirectoryBuilt built;
    if (own_present) {
        // A change of history revision, exclusion revision, universe or patch timeline makes a
        // different stamp and forces new summaries. The timeline is held as compact JSON, so it is
        // compared by content.
        SelfDecksStamp stamp{inputs.history_revision, inputs.exclusion_revision, universe,
                             write_json(timeline, JsonFormat::compact())};
        Value summary = inputs.self_decks_summary;
        if (!inputs.self_decks_stamp || *inputs.self_decks_stamp != stamp) {
            summary = self_deck_summaries(inputs.personal, universe, timeline, now);
            // Filled only after a recomputation. With a matching stamp these stay empty, which
            // tells apply_directory to leave the kept summaries in place.
            built.self_decks_stamp = std::move(stamp);
            built.self_decks_summary = summary;
        }
        entries = with_self_decks(entries, summary, inputs.own_id);
    }

    const ProfileContext context{Value(inputs.own_id), universe, timeline, now};
    std::map<std::string, Value> profiles =
        directory_profiles(entries, inputs.snapshot->records(), inputs.personal, context);
    built.model = prepare_fealt_directory(entries, std::move(profiles), context);
    return built;
}

// The summaries and their stamp are replaced together, so a stamp never describes other summaries.
// The counter rises for real computations, not for rebuilds that reused them.
void FealtPageController::apply_directory(DirectoryBuilt built) {
    if (built.self_decks_stamp) {
        self_decks_summary_ = std::move(built.self_decks_summary);
        self_decks_stamp_ = std::move(built.self_decks_stamp);
        ++self_deck_computations_;
    }
    model_ = std::move(built.model);
    port_.set_directory_model(model_);
}

// Rebuilds on the calling thread. Raising the generation first makes a job that is still running
// stale, so its older model cannot overwrite this one.
void FealtPageController::refresh_follow_table() {
    if (!port_.has_directory()) return;
    ++directory_generation_;
    apply_directory(build_directory(directory_inputs()));
}

// Requests made while a job runs collapse into one flag: five calls during a job lead to one
// further job, not five.
void FealtPageController::refresh_follow_table_later() {
    if (!port_.has_directory()) return;
    if (directory_running_) {
        directory_again_ = true;
        return;
    }
    start_directory_job();
}

// Takes a new generation and fresh inputs, then builds in the background. The done callback
// applies the result only if nothing newer was asked for or built meanwhile.
void FealtPageController::start_directory_job() {
    const std::int64_t generation = ++directory_generation_;
    auto inputs = std::make_shared<const DirectoryInputs>(directory_inputs());
    std::weak_ptr<bool> alive = alive_;
    // The work captures the shared inputs and not the controller, so it can finish even after the
    // page is gone. The result travels inside a Value because that is what jobs return.
    auto work = [inputs]() -> Value { return Value::of(std::make_shared<const DirectoryBuilt>(build_directory(*inputs))); };
    auto done = [this, alive, generation](Value value) {
        // This test has to stay ahead of any member access, since the controller may be destroyed
        // by the time the job ends.
        if (const auto live = alive.lock(); !live || !*live) return;
        // Cleared before the early returns below; left set, it would make later requests wait for
        // a job that has already ended.
        directory_running_ = false;
        if (port_.closed() || !port_.has_directory()) return;
        // The exchange reads and clears the flag in one step. The finished result is dropped
        // unseen, because the next job starts from newer inputs.
        if (std::exchange(directory_again_, false)) {
            start_directory_job();
            return;
        }
        // A direct rebuild came since: its model is newer.
        if (generation != directory_generation_) return;
        const auto built = value.object_as<DirectoryBuilt>();
        // A value without a built directory is answered with a direct rebuild, so the table still
        // gets updated.
        if (!built) {
            refresh_follow_table();
            return;
        }
        apply_directory(*built);
    };
    directory_running_ = port_.run_directory_job(std::move(work), std::move(done));
    // If the port does not take the job, the rebuild happens at once on this thread instead of
    // being lost.
    if (!directory_running_) refresh_follow_table();
}

// Routes a follow change by the entry's provider. Refusals and failures also rebuild the table, so
// a toggled row returns to the stored state instead of showing a choice that was not kept.
void FealtPageController::set_network_fealt(const Value& player, bool fealted) {
    const std::string id = fealt_id_text(player);
    // The snapshot is held in a local because entry points into its friends list.
    const FealtSnapshotPtr snapshot = port_.fealt_state()->snapshot();
    const Value* entry = id.empty() ? nullptr : fpc_entry(snapshot->friends(), id);
    // An unknown or empty id is refused, and so is an entry flagged is_self, even if its id
    // differs from the user's.
    if (entry == nullptr || fpc_is_own(*entry, user_id()) || (*entry)["is_self"] == Value(true)) {
        refresh_follow_table();
        return;
    }
    const Value provider = (*entry)["fealt_provider"];
    if (provider == Value(FPC_ORSENDI_PROVIDER)) {
        // The follow job commits through the cache; until it does the table
        // shows the committed state.
        (void)(fealted ? fealt_orsendi() : unfealt_orsendi());
        refresh_follow_table();
        return;
    }
    try {
        // A refused choice ends here: nothing is recalculated and no download is queued.
        if (!port_.fealt_state()->set_fealted(Value(id), fealted)) {
            refresh_follow_table();
            return;
        }
    } catch (const store::DatabaseError& error) {
        // The table goes back to the stored state first, then the status line gives the reason the
        // choice was not saved.
        refresh_follow_table();
        port_.set_status(std::string(FEALT_CHOICE_NOT_SAVED).append(error.what()));
        return;
    } catch (const FileError& error) {
        refresh_follow_table();
        port_.set_status(std::string(FEALT_CHOICE_NOT_SAVED).append(error.what()));
        return;
    }
    refresh_follow_table();
    port_.calculate();
    // Newly followed network players get a circle refresh; unfollowing or another provider does
    // not queue one. The callback checks alive_ because it runs later from the queue.
    if (fealted && provider == Value(FPC_NETWORK_PROVIDER)) {
        std::weak_ptr<bool> alive = alive_;
        port_.queue_refresh(std::string(FEALT_CIRCLE_REFRESH_KEY), [this, alive] {
            if (const auto live = alive.lock(); live && *live) (void)refresh_fealt_circle();
        });
    }
}

// Follows the first friend whose battle tag equals the search text, ignoring outer blanks and
// case: " abc#123 " finds "ABC#123", but "abc" does not. The search is cleared only on a match, so
// a mistyped tag stays there to be corrected.
void FealtPageController::request_friend() {
    const std::string wanted = case_fold(trim(port_.search_text()));
    if (!wanted.empty()) {
        for (const Value& entry : fpc_list(port_.fealt_state()->snapshot()->friends()).items()) {
            if (!entry.is_map() || !entry["battle_tag"].is_string()) continue;
            if (case_fold(entry["battle_tag"].as_string()) != wanted) continue;
            set_network_fealt(entry["id"], true);
            port_.clear_search();
            return;
        }
    }
    port_.set_status(std::string(FEALT_PLAYER_NOT_FOUND));
}

void FealtPageController::friend_action(std::string_view action) {
    if (action != FEALT_REMOVE_ACTION) return;
    // Without a current table player the action does nothing.
    if (const std::optional<Value> player = port_.current_table_player()) set_network_fealt((*player)["id"], false);
}

// Builds the profile anew from the listed entry, with the registry and time as they are now. The
// user's own profile draws on personal records, other players' on the snapshot's.
void FealtPageController::open_player_profile(const Value& player) {
    const std::optional<Value> entry = directory_player(player);
    if (!entry) return;
    const std::string own_id = user_id();
    const Value registry = cached_registry();
    const ProfileContext context{Value(own_id), fpc_universe(registry), registry["patch_timeline"], port_.now()};
    const Value rows =
        fpc_is_own(*entry, own_id) ? port_.personal_records() : port_.fealt_state()->snapshot()->records();
    port_.show_profile(player_profile(*entry, rows, context));
}

// The page is shown first, which closes an open profile. If the player is not in the directory,
// the user is left on the plain list.
void FealtPageController::open_deck_anchor_profile(const Value& player) {
    show_fealt_players();
    if (const std::optional<Value> entry = directory_player(player)) port_.open_player(*entry);
}

void FealtPageController::show_fealt_players() {
    port_.close_profile();
    port_.select_fealt_page();
}

// Cheap to call often: it rebuilds once when the season start changes, so that ranks from the
// previous season are re-evaluated without any new data arriving.
void FealtPageController::season_tick() {
    if (port_.closed()) return;
    const std::int64_t season = contract::season_start(port_.now());
    if (season == rank_season_) return;
    rank_season_ = season;
    refresh_follow_table();
}

// Fetches the Orsendi payload and refreshes the circle in one account job. The return value is the
// port's answer about starting the job, not the outcome of the refresh.
bool FealtPageController::refresh_fealt_circle() {
    if (port_.closed()) return false;
    // Read before the job starts and passed to the cache write, the refresh and the final commit,
    // so all three are checked against the same scope.
    const std::optional<FealtScope> scope = port_.fealt_state()->snapshot()->scope();
    auto work = [api = port_.api(), store = port_.store(), state = port_.fealt_state(),
                 refresh = port_.fealt_refresh(), user = user_id(), scope]() -> Value {
        // The payload is cached ahead of the refresh, and again later steps read it from the cache
        // rather than from the returned value.
        const Value payload = cache_orsendi_payload(*store, *state, user, api->get_orsendi_fealt(), scope);
        FealtRefreshRequest request;
        request.download_snapshots = true;
        request.expected_scope = scope;
        const FealtRefreshOutcome outcome = refresh->refresh(fpc_registry(store->cache(store::CARD_UNIVERSE_REGISTRY)),
                                                             request);
        return Value::map(
            {{"orsendi", payload}, {"admitted", Value(outcome.admitted)}, {"changed", Value(outcome.changed)}});
    };
    std::weak_ptr<bool> alive = alive_;
    return port_.run_account_job(std::move(work), [this, alive, scope](Value value) {
        if (const auto live = alive.lock(); !live || !*live) return;
        // A refresh that was not admitted leaves the shown state untouched.
        if (port_.closed() || value["admitted"] != Value(true)) return;
        // Even an unchanged refresh is applied until one commit has succeeded, because
        // orsendi_loaded_ is set there.
        if (value["changed"] == Value(true) || !orsendi_loaded_) (void)apply_orsendi_fealt(value["orsendi"], scope);
    });
}

// Shared by the fetch, follow and unfollow calls. The fetch and the cache write run in the job,
// the commit in its callback; set_choice also stores the follow choice, and announce reports
// success.
bool FealtPageController::run_orsendi_job(std::function<Value()> fetch, bool set_choice, bool announce) {
    if (port_.closed()) return false;
    const std::optional<FealtScope> scope = port_.fealt_state()->snapshot()->scope();
    auto work = [fetch = std::move(fetch), store = port_.store(), state = port_.fealt_state(), user = user_id(),
                 scope, set_choice]() -> Value {
        const Value payload = fetch();
        if (set_choice) {
            const std::string target = fealt_id_text(payload["target"]["id"]);
            // The choice is stored before caching, because the cache step builds the Orsendi
            // friend from the stored choices. If it is refused, the payload goes back uncached.
            if (!state->set_choice(Value(target), true, scope)) return payload;
        }
        return cache_orsendi_payload(*store, *state, user, payload, scope);
    };
    std::weak_ptr<bool> alive = alive_;
    return port_.run_account_job(std::move(work), [this, alive, scope, announce](Value payload) {
        if (const auto live = alive.lock(); !live || !*live) return;
        // The operands' order matters: the payload is always applied, and the status appears only
        // after a successful commit.
        if (apply_orsendi_fealt(payload, scope) && announce) port_.set_status(std::string(ORSENDI_FEALTED_STATUS));
    });
}

bool FealtPageController::refresh_orsendi_fealt() {
    return run_orsendi_job([api = port_.api()] { return api->get_orsendi_fealt(); }, false, false);
}

bool FealtPageController::fealt_orsendi() {
    return run_orsendi_job([api = port_.api()] { return api->follow_orsendi(); }, true, true);
}

// Sets no local choice and shows no status, unlike fealt_orsendi; the server's returned payload is
// cached as it stands.
bool FealtPageController::unfealt_orsendi() {
    return run_orsendi_job([api = port_.api()] { return api->unfollow_orsendi(); }, false, false);
}

Value FealtPageController::cache_orsendi_fealt(const Value& payload, const std::optional<FealtScope>& expected_scope) {
    return cache_orsendi_payload(*port_.store(), *port_.fealt_state(), user_id(), payload, expected_scope);
}

// Commits what the cache holds, not the payload argument, so the cache write must have happened
// before this call.
bool FealtPageController::apply_orsendi_fealt(const Value& /*payload*/,
                                              const std::optional<FealtScope>& expected_scope) {
    const auto store = port_.store();
    const auto one = [&store](std::string_view key) { return store->cache(key); };
    const auto many = [&store](std::span<const std::string> keys) { return store->cache_values(keys); };
    const Value values = FealtStateStore::read_cache(one, many);
    FealtCommit commit;
    commit.expected_scope = expected_scope;
    commit.reconcile = true;
    for (const auto& [name, value] : values.as_map()) {
        // The summary is held back because its count has to be rewritten to match the friends
        // being committed.
        if (name == "summary") continue;
        commit.fields.emplace_back(name, value);
    }
    const auto friends_count = static_cast<std::int64_t>(fpc_list(values["friends"]).size());
    std::vector<Value::Entry> summary;
    // The count is replaced where it stands, or appended if absent. With 4 friends, {"count": 3,
    // "limit": 10} becomes {"count": 4, "limit": 10}.
    bool counted = false;
    if (values["summary"].is_map()) {
        for (const auto& [key, value] : values["summary"].as_map()) {
            if (key == "count") {
                summary.emplace_back(key, Value(friends_count));
                counted = true;
            } else {
                summary.emplace_back(key, value);
            }
        }
    }
    if (!counted) summary.emplace_back("count", Value(friends_count));
    commit.fields.emplace_back("summary", Value::map(std::move(summary)));
    // A refused commit leaves orsendi_loaded_ as it was and redraws nothing.
    if (!port_.fealt_state()->commit(std::move(commit))) return false;
    orsendi_loaded_ = true;
    port_.refresh_local();
    port_.render_stream_replays();
    return true;
}

// Status and records are decided separately: the status follows the follow flag and the history
// version, while the rows depend on whether the payload is readable.
OrsendiReplays orsendi_replays(const store::PersistentDataManager& store) {
    Value payload = store.kept_cache(ORSENDI_FEALT_KEY);
    if (!payload.is_map()) payload = Value::map({});
    std::string_view status = REPLAYS_SOURCE;
    // Only a stored true counts as following; a missing or null member means not followed.
    if (payload["following"] != Value(true)) {
        status = REPLAYS_NOT_FOLLOWED;
    } else {
        const Value& version = payload["snapshot"]["player"]["match_history_version"];
        // The version must be the integer 1. A missing version, a text "1" or the integer 2 all
        // ask for a sync.
        if (!version.is_int() || version != Value(1)) status = REPLAYS_NEED_SYNC;
    }
    // The registry (a large body) is read only for a payload with rows.
    return OrsendiReplays{
        .status = std::string(status),
        .records = orsendi_replays_readable(payload)
                       ? ::lorvane::fealt::orsendi_replay_records(
                             payload, fpc_registry(store.cache(store::CARD_UNIVERSE_REGISTRY)))
                       : Value::list({}),
    };
}

Value FealtPageController::orsendi_replay_records() {
    OrsendiReplays replays = orsendi_replays(*port_.store());
    port_.set_stream_replays_status(replays.status);
    // The move is needed because a member of a local object is not moved implicitly on return.
    return std::move(replays.records);
}

void FealtPageController::refresh_players() {
    // One snapshot supplies both records and friends, so the ledger does not receive a mix of two
    // states.
    const FealtSnapshotPtr snapshot = port_.fealt_state()->snapshot();
    port_.ledger_set_players(port_.user(), port_.personal_records(), snapshot->records(), snapshot->friends());
}

void FealtPageController::open_fealt_archetype(const std::string& class_key, const std::string& name) {
    const FealtArchetypeOpening opening = port_.open_archetype(class_key, name);
    // A page that navigates opens the archetype once it lists it; only a
    // book picker without the name is worth a word.
    if (opening.opened && !opening.navigated && !opening.matched) {
        port_.set_status(std::string(name)
                             .append(ARCHETYPE_NOT_PUBLISHED)
                             .append(class_key)
                             .append(ARCHETYPE_NOT_PUBLISHED_END));
    }
}

void FealtPageController::filter_fealt_players() { port_.filter_directory(); }

void FealtPageController::change_network_fealt(const Value& player, bool checked) {
    set_network_fealt(player, checked);
}

// Replaces friends, records and summary in one commit. A member that is not a list is stored as an
// empty one, so a value without "friends" clears them.
void FealtPageController::apply_network_fealt(const Value& value) {
    const FealtSnapshotPtr snapshot = port_.fealt_state()->snapshot();
    std::vector<Value::Entry> summary;
    if (snapshot->summary().is_map()) {
        for (const auto& [key, member] : snapshot->summary().as_map()) {
            // Both keys are dropped here and added again below, so they occur once: the count
            // comes from the value and the limit is reset to null, while other summary members
            // survive.
            if (key != "count" && key != "limit") summary.emplace_back(key, member);
        }
    }
    summary.emplace_back("count", value["count"]);
    summary.emplace_back("limit", Value());
    FealtCommit commit;
    commit.reconcile = true;
    commit.fields = {{"friends", fpc_list(value["friends"])},
                     {"records", fpc_list(value["records"])},
                     {"summary", Value::map(std::move(summary))}};
    if (port_.fealt_state()->commit(std::move(commit))) port_.refresh_local();
}

}  // namespace lorvane::fealt
