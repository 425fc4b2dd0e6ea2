#pragma once

// FealtPageController: the main window's operations on the Fealt page. It
// keeps the directory's player list current (own entry, observed rank, own
// decks, profiles), turns fealt choices into state writes or Orsendi follow
// jobs, runs the Fealt refresh and the Orsendi jobs on the window's account
// lane, opens player books and hands the Orsendi match history to Stream
// Replays. It reaches the window only through FealtWindowPort. GUI thread,
// except the work of the account jobs (cache_orsendi_payload), which runs on
// the lane's thread over the objects captured when the job started.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "features/fealt/directory/fealt_directory_model.h"
#include "features/fealt/state/fealt_state.h"

namespace lorvane::account {
class Api;
}
namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::fealt {

class FealtCircleRefreshCoordinator;

// Followed by the error of the account store.
inline constexpr std::string_view FEALT_CHOICE_NOT_SAVED = "Could not save Fealt choice: ";
inline constexpr std::string_view FEALT_PLAYER_NOT_FOUND = "Choose a player from the published Fealt leaderboard.";
inline constexpr std::string_view ORSENDI_FEALTED_STATUS = "Orsendi fealts you. You now fealt Orsendi. \U0001F91D";
inline constexpr std::string_view REPLAYS_NOT_FOLLOWED =
    "Fealt Orsendi on the Fealt page to download his public match publication.";
inline constexpr std::string_view REPLAYS_NEED_SYNC =
    "Sync to download Orsendi\u2019s public match publication for Stream Replays.";
inline constexpr std::string_view REPLAYS_SOURCE =
    "Source: Orsendi public publication \u00b7 individual matches from the last 30 days.";
// Between the archetype's name and its class.
inline constexpr std::string_view ARCHETYPE_NOT_PUBLISHED = " has no current published catalog entry. Showing available ";
inline constexpr std::string_view ARCHETYPE_NOT_PUBLISHED_END = " archetypes.";

inline constexpr std::string_view FEALT_CIRCLE_REFRESH_KEY = "fealt-circle";
inline constexpr std::string_view ORSENDI_REFRESH_KEY = "orsendi";
inline constexpr std::string_view FEALT_REMOVE_ACTION = "remove";
inline constexpr int FEALT_TAB_INDEX = 3;
inline constexpr int FEALT_SEASON_CHECK_MS = 60000;

// What opening an archetype on the catalog page did.
struct FealtArchetypeOpening {
    bool opened = false;     // a catalog page took the request
    bool navigated = false;  // by an archetype navigation of its own
    bool matched = false;    // it found an entry of that name
};

// What the controller needs of the main window. GUI thread.
class FealtWindowPort {
public:
    using Work = std::function<Value()>;
    using Completion = std::function<void(Value value)>;

    virtual ~FealtWindowPort() = default;

    // The signed-in user's record ("id", "battle_tag", ...).
    [[nodiscard]] virtual Value user() const = 0;
    [[nodiscard]] virtual std::string active_region() const = 0;
    [[nodiscard]] virtual bool closed() const = 0;
    // Wall-clock epoch seconds.
    [[nodiscard]] virtual double now() const = 0;
    [[nodiscard]] virtual std::shared_ptr<store::PersistentDataManager> store() const = 0;
    [[nodiscard]] virtual std::shared_ptr<FealtStateStore> fealt_state() const = 0;
    [[nodiscard]] virtual std::shared_ptr<FealtCircleRefreshCoordinator> fealt_refresh() const = 0;
    [[nodiscard]] virtual std::shared_ptr<account::Api> api() const = 0;
    // The personal records the Advisor reads (a list).
    [[nodiscard]] virtual Value personal_records() const = 0;
    // The deck resolver's registry, card metadata and class heroes.
    [[nodiscard]] virtual Value deck_registry() const = 0;
    [[nodiscard]] virtual Value deck_metadata() const = 0;
    [[nodiscard]] virtual Value deck_heroes() const = 0;

    // Whether the directory view exists yet.
    [[nodiscard]] virtual bool has_directory() const = 0;
    virtual void set_directory_model(const FealtDirectoryModel& model) = 0;
    // Re-applies the directory's filters from page 0.
    virtual void filter_directory() = 0;
    virtual void open_player(const Value& player) = 0;
    virtual void show_profile(const Value& profile) = 0;
    virtual void close_profile() = 0;
    virtual void select_fealt_page() = 0;
    virtual void set_status(const std::string& text) = 0;
    // Runs the work on the account lane and the completion on the GUI
    // thread; false when the lane dropped the job.
    virtual bool run_account_job(Work work, Completion completion) = 0;
    // Runs the work on a lane of the directory's own and the completion on
    // the GUI thread (with null after a failure); false when it took nothing,
    // as without such a lane.
    virtual bool run_directory_job(Work /*work*/, Completion /*completion*/) { return false; }
    virtual void queue_refresh(const std::string& key, std::function<void()> action) = 0;
    virtual void calculate() = 0;
    virtual void refresh_local() = 0;
    [[nodiscard]] virtual std::string search_text() const = 0;
    virtual void clear_search() = 0;
    // The player of the register table's current row.
    [[nodiscard]] virtual std::optional<Value> current_table_player() const = 0;

    // Hooks of pages that may not exist; without them they do nothing.
    virtual void set_stream_replays_status(const std::string& /*text*/) {}
    virtual void render_stream_replays() {}
    virtual void ledger_set_players(const Value& /*user*/, const Value& /*personal*/, const Value& /*records*/,
                                    const Value& /*entries*/) {}
    virtual FealtArchetypeOpening open_archetype(const std::string& /*class_key*/, const std::string& /*name*/) {
        return {};
    }
};

// The record source of Stream Replays from the account cache: the Orsendi
// match history's records and the source line shown over them.
struct OrsendiReplays {
    std::string status;
    Value records;
};
[[nodiscard]] OrsendiReplays orsendi_replays(const store::PersistentDataManager& store);

// The Orsendi payload written to the account cache in one transaction of
// the store: "orsendi_fealt", the evidence rows with the Orsendi rows
// replaced, and the entries with the Orsendi entry replaced; then the
// store's patch invalidation with the cached registry. Nothing is written
// when the state no longer accepts the scope, or when the payload's
// evidence does not decode (the decoder's error passes on). Returns the
// payload. Any thread.
Value cache_orsendi_payload(store::PersistentDataManager& store, const FealtStateStore& state,
                            const std::string& user_id, const Value& payload,
                            const std::optional<FealtScope>& expected_scope);

class FealtPageController {
public:
    // The port outlives the controller.
    explicit FealtPageController(FealtWindowPort& port);
    ~FealtPageController();
    FealtPageController(const FealtPageController&) = delete;
    FealtPageController& operator=(const FealtPageController&) = delete;

    // Rebuilds the directory model from the state and the personal history.
    void refresh_follow_table();
    // The same rebuild over the inputs of now, computed on the directory's
    // lane and applied once when it is done (at once without a lane); a
    // rebuild asked for meanwhile runs after it over the newer inputs, and a
    // direct one makes its answer old.
    void refresh_follow_table_later();
    // The fealt choice of a directory entry; every path that commits nothing
    // rebuilds the table, so a flipped cell shows the unchanged state.
    void set_network_fealt(const Value& player, bool fealted);
    // Fealts the entry whose BattleTag is the search text.
    void request_friend();
    void friend_action(std::string_view action);
    void open_player_profile(const Value& player);
    void open_deck_anchor_profile(const Value& player);
    void show_fealt_players();
    // The season timer's check.
    void season_tick();

    // Account-lane jobs; each answers whether the lane took it.
    bool refresh_fealt_circle();
    bool refresh_orsendi_fealt();
    bool fealt_orsendi();
    bool unfealt_orsendi();

    // The two halves of every Orsendi job: cache_orsendi_fealt over the
    // window's objects, apply_orsendi_fealt commits what the cache holds.
    Value cache_orsendi_fealt(const Value& payload, const std::optional<FealtScope>& expected_scope = std::nullopt);
    bool apply_orsendi_fealt(const Value& payload, const std::optional<FealtScope>& expected_scope = std::nullopt);

    // The record source of Stream Replays (sets its source text).
    Value orsendi_replay_records();
    void refresh_players();
    void open_fealt_archetype(const std::string& class_key, const std::string& name);

    void filter_fealt_players();
    void change_network_fealt(const Value& player, bool checked);
    // Commits a refresh value's entries and rows with its count and no
    // limit, reconciled, then refreshes the local views.
    void apply_network_fealt(const Value& value);

    [[nodiscard]] bool orsendi_loaded() const noexcept { return orsendi_loaded_; }
    [[nodiscard]] std::int64_t rank_season() const noexcept { return rank_season_; }
    [[nodiscard]] const FealtDirectoryModel& model() const noexcept { return model_; }
    // How often the own deck summaries were computed.
    [[nodiscard]] std::int64_t self_deck_computations() const noexcept { return self_deck_computations_; }

private:
    struct SelfDecksStamp {
        std::int64_t history_revision = 0;
        std::int64_t exclusion_revision = 0;
        Value universe;
        std::string timeline;
        friend bool operator==(const SelfDecksStamp&, const SelfDecksStamp&) = default;
    };

    // What a directory rebuild reads on the GUI thread, and what it makes.
    struct DirectoryInputs;
    struct DirectoryBuilt;
    [[nodiscard]] DirectoryInputs directory_inputs() const;
    [[nodiscard]] static DirectoryBuilt build_directory(const DirectoryInputs& inputs);
    void apply_directory(DirectoryBuilt built);
    void start_directory_job();

    [[nodiscard]] std::string user_id() const;
    [[nodiscard]] Value cached_registry() const;
    [[nodiscard]] std::optional<Value> directory_player(const Value& player) const;
    bool run_orsendi_job(std::function<Value()> fetch, bool set_choice, bool announce);

    FealtWindowPort& port_;
    std::shared_ptr<bool> alive_;
    FealtDirectoryModel model_;
    bool orsendi_loaded_ = false;
    std::int64_t rank_season_ = 0;
    std::optional<SelfDecksStamp> self_decks_stamp_;
    Value self_decks_summary_;
    std::int64_t self_deck_computations_ = 0;
    // Every rebuild counts; a lane's answer is applied only while its count
    // is still the last.
    std::int64_t directory_generation_ = 0;
    bool directory_running_ = false;
    bool directory_again_ = false;
};

}  // namespace lorvane::fealt
