#pragma once

// The account's local preferences, kept as JSON values in the account
// store's key/value cache: the Advisor recipe, the capture folder and player,
// the history windows, the active region, the guided-tour mark, the Global
// Stats ledger axes and the Spy Reports choices. Nothing is held in memory:
// every read goes to the cache and is validated on the way out (bad stored
// data gives the defaults, never an error), every save is validated on the
// way in.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "engine/estimation/estimation_types.h"
#include "engine/estimation/recipe.h"

namespace lorvane::store {
class HeldCacheWriter;
class PersistentDataManager;
}

namespace lorvane::engine {

// Cache keys of the settings.
inline constexpr std::string_view MATCHUP_ESTIMATION_KEY = "matchup_estimation";
inline constexpr std::string_view CAPTURE_KEY = "capture";
inline constexpr std::string_view HISTORY_PERIODS_KEY = "match_history_periods";
inline constexpr std::string_view ACTIVE_REGION_KEY = "active_region";
inline constexpr std::string_view GUIDED_TOUR_SEEN_KEY = "guided_tour_seen:v1";
inline constexpr std::string_view LEDGER_STUDY_KEY = "global_ledger_study";
// Followed by the card universe id.
inline constexpr std::string_view LEDGER_STUDY_UNIVERSE_PREFIX = "global_ledger_study:u";
inline constexpr std::string_view SPY_REPORT_PREFERENCES_KEY = "spy_report_preferences";

// The ledger key of a universe: LEDGER_STUDY_KEY without one.
[[nodiscard]] std::string ledger_study_key(std::optional<std::string_view> universe_id = std::nullopt);

inline constexpr std::string_view DEFAULT_JOURNAL_PERIOD = "all";
inline constexpr std::string_view DEFAULT_RANK_PERIOD = "season";

inline constexpr std::string_view INVALID_HISTORY_PERIOD = "Invalid history preference period";  // ValueError
inline constexpr std::string_view EXPECTED_LEDGER_AXIS_NAMES = "Expected ledger axis names";      // TypeError

// The store's cache as the settings see it. read answers the decoded value of
// the key, an empty list when the key has no row; write stores the value.
class SettingsCache {
public:
    virtual ~SettingsCache() = default;
    [[nodiscard]] virtual Value read(std::string_view key) = 0;
    virtual void write(std::string_view key, const Value& value) = 0;
};

// The cache of a manager: read is its direct `cache(key)`, write its `cache`
// command. The manager must outlive the port.
[[nodiscard]] std::unique_ptr<SettingsCache> settings_cache(store::PersistentDataManager& manager);
// The cache of a held writer's manager: read as above, write holds the value
// (read back at once) and leaves the file's write to the writer's thread. The
// writer must outlive the port.
[[nodiscard]] std::unique_ptr<SettingsCache> settings_cache(store::HeldCacheWriter& writer);

// The live-capture folder and player name; empty means detect.
class CaptureSettings {
public:
    explicit CaptureSettings(std::string path = {}, std::string player = {});
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] const std::string& player() const noexcept { return player_; }
    // {"path", "player"}.
    [[nodiscard]] Value payload() const;
    friend bool operator==(const CaptureSettings&, const CaptureSettings&) = default;

private:
    std::string path_;
    std::string player_;
};

// The history windows of the match journal and the rank timeline.
class HistoryPeriodSettings {
public:
    // Each must be a history window key, else ValueError INVALID_HISTORY_PERIOD.
    explicit HistoryPeriodSettings(std::string journal = std::string(DEFAULT_JOURNAL_PERIOD),
                                   std::string rank = std::string(DEFAULT_RANK_PERIOD));
    [[nodiscard]] const std::string& journal() const noexcept { return journal_; }
    [[nodiscard]] const std::string& rank() const noexcept { return rank_; }
    // {"journal", "rank"}.
    [[nodiscard]] Value payload() const;
    friend bool operator==(const HistoryPeriodSettings&, const HistoryPeriodSettings&) = default;

private:
    std::string journal_;
    std::string rank_;
};

// The Global Stats ledger's chosen axes; none means all.
class LedgerAxesSettings {
public:
    using Names = std::optional<std::vector<std::string>>;
    // An entry that is blank after trimming: TypeError EXPECTED_LEDGER_AXIS_NAMES.
    explicit LedgerAxesSettings(Names decks = std::nullopt, Names opponents = std::nullopt);
    [[nodiscard]] const Names& decks() const noexcept { return decks_; }
    [[nodiscard]] const Names& opponents() const noexcept { return opponents_; }
    // {"decks", "opponents"}: lists of the names, or nulls.
    [[nodiscard]] Value payload() const;
    friend bool operator==(const LedgerAxesSettings&, const LedgerAxesSettings&) = default;

private:
    Names decks_;
    Names opponents_;
};

// The rules that turn stored values into typed settings. Stateless; every
// function accepts any stored value and falls back to the defaults.
struct ClientSettingsValidator {
    // The recipe of a stored "matchup_estimation" value. `influence`, when
    // given, replaces the stored levels; `profiles`, when given, is the table
    // of recency profiles a stored name must belong to (its first entry is the
    // fallback), RECENCY_PROFILES otherwise.
    [[nodiscard]] static RecipeConfiguration recipe(const Value& stored,
                                                    const std::optional<StatsBlendSettings>& influence = std::nullopt,
                                                    std::optional<std::span<const RecencyProfile>> profiles = std::nullopt);
    [[nodiscard]] static const RecipeConfiguration& recipe(const RecipeConfiguration& configuration) noexcept {
        return configuration;
    }
    [[nodiscard]] static CaptureSettings capture(const Value& stored);
    [[nodiscard]] static HistoryPeriodSettings history_periods(const Value& stored);
    // Text entries not blank after trimming, kept untrimmed, first of equal
    // ones kept; anything but a list gives none.
    [[nodiscard]] static LedgerAxesSettings ledger_axes(const Value& stored);
    [[nodiscard]] static std::string region(const Value& stored);
    [[nodiscard]] static bool guide_seen(const Value& stored);
};

// Each setting bound to its cache key. Holds only the cache port; make one
// wherever needed. Store failures of the port (a DatabaseError, ...) pass
// unchanged; a stored body that no longer parses reads as missing.
class ClientSettingsRepository {
public:
    explicit ClientSettingsRepository(SettingsCache& cache) noexcept : cache_(&cache) {}

    [[nodiscard]] RecipeConfiguration recipe() const;
    // Writes the recipe's persisted map; returns the recipe.
    const RecipeConfiguration& save_recipe(const RecipeConfiguration& recipe) const;

    [[nodiscard]] CaptureSettings capture() const;
    // A value that is not text is stored as empty text.
    CaptureSettings save_capture(const Value& path, const Value& player) const;

    [[nodiscard]] HistoryPeriodSettings history_periods() const;
    // A value that is not a window key is stored as its default.
    HistoryPeriodSettings save_history_periods(const Value& journal, const Value& rank) const;

    [[nodiscard]] std::string active_region() const;
    // Stores and returns the normalised region.
    std::string save_active_region(const Value& region) const;

    [[nodiscard]] bool guide_seen(std::string_view key = GUIDED_TOUR_SEEN_KEY) const;
    void mark_guide_seen(std::string_view key = GUIDED_TOUR_SEEN_KEY) const;

    [[nodiscard]] LedgerAxesSettings ledger_axes(std::string_view key = LEDGER_STUDY_KEY) const;
    // decks and opponents: lists (or tuples) of names, or null; entries the
    // validator drops are not stored.
    LedgerAxesSettings save_ledger_axes(std::string_view key, const Value& decks, const Value& opponents) const;

    // The stored map, or an empty map when the value is not a map.
    [[nodiscard]] Value spy_preferences() const;
    void save_spy_preferences(const Value& preferences) const;

private:
    [[nodiscard]] Value read(std::string_view key) const;

    SettingsCache* cache_;
};

}  // namespace lorvane::engine
