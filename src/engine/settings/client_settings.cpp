/*
 * Translates between stored cache values and typed settings. On a read, the repository fetches the
 * value of a key through the SettingsCache port and the validator replaces unusable parts with
 * defaults before a typed object is built. On a save, the input is brought into the same typed
 * form and its map is written under the same key; Spy preferences alone are written as given. The
 * constructors of the history and ledger settings throw on bad input, so the validator cleans
 * values before it calls them.
 */
#include "engine/settings/client_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "contract/regions.h"
#include "engine/estimation/rank_targets.h"
#include "store/database/cache_table.h"
#include "store/held_cache_writer.h"
#include "store/history/history_query.h"
#include "store/persistent_data.h"

namespace lorvane::engine {
namespace {

// Compares with the second part of each HISTORY_WINDOWS pair, exactly and case-sensitively; the
// first part does not count as a key.
bool is_window_key(std::string_view key) noexcept {
    return std::any_of(store::HISTORY_WINDOWS.begin(), store::HISTORY_WINDOWS.end(),
                       [key](const auto& window) { return window.second == key; });
}

// Callers pass stored values without checking that they are maps (a key with no row reads as an
// empty list), so they depend on this lookup accepting any kind of value.
const Value& member(const Value& map, std::string_view key) noexcept { return map[key]; }

std::string text_or_empty(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

std::string window_or(const Value& value, std::string_view fallback) {
    if (value.is_string() && is_window_key(value.as_string())) return value.as_string();
    return std::string(fallback);
}

// A whole number of a stored value (a Boolean is none).
std::optional<std::int64_t> whole_number(const Value& value) noexcept {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double d = value.as_double();
        // 60.0 gives 60, while 60.5, NaN and infinities give nothing. Below 1e15 a double still
        // holds each whole number exactly and the cast cannot overflow.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Reads "risk_acceptance" first and falls back to the older "risk" code only when that key is
// absent. So {"risk": 0} gives 80, but {"risk_acceptance": 50, "risk": 0} gives the default 60,
// because 50 is not an allowed step and the older code is no longer looked at.
std::int64_t stored_risk(const Value& stored) {
    std::optional<std::int64_t> risk;
    if (const Value* given = stored.find("risk_acceptance")) {
        risk = whole_number(*given);
    } else if (const std::optional<std::int64_t> older = whole_number(stored["risk"])) {
        switch (*older) {
            case 0: risk = 80; break;
            case 1: risk = 60; break;
            case 2: risk = 0; break;
            default: break;
        }
    }
    if (risk && std::find(RISK_ACCEPTANCES.begin(), RISK_ACCEPTANCES.end(), *risk) != RISK_ACCEPTANCES.end()) {
        return *risk;
    }
    return DEFAULT_RISK_ACCEPTANCE;
}

// A missing name and an unknown one end differently. With RECENCY_PROFILES, a missing name is
// taken as "Balanced" and found, while an unknown name or a stored null falls to the first entry,
// "Adaptiv". The default name is returned unmatched only when the table is empty.
std::string stored_profile(const Value& stored, std::span<const RecencyProfile> profiles) {
    const Value* given = stored.find("recency_profile");
    const Value name = given != nullptr ? *given : Value(DEFAULT_RECENCY_PROFILE);
    if (name.is_string()) {
        for (const RecencyProfile& profile : profiles) {
            if (profile.name == name.as_string()) return name.as_string();
        }
    }
    return profiles.empty() ? std::string(DEFAULT_RECENCY_PROFILE) : std::string(profiles.front().name);
}

// No list means no choice (all axes), whereas a list without a usable entry gives an empty choice;
// the two must stay distinct. Trimming only tests for blankness: ["A", " ", "A", 3, " A"] gives
// "A" and " A", in the stored order.
LedgerAxesSettings::Names axis_names(const Value& stored) {
    if (!stored.is_list()) return std::nullopt;
    std::vector<std::string> names;
    for (const Value& entry : stored.items()) {
        if (!entry.is_string() || trim(entry.as_string()).empty()) continue;
        if (std::find(names.begin(), names.end(), entry.as_string()) != names.end()) continue;
        names.push_back(entry.as_string());
    }
    return names;
}

Value names_value(const LedgerAxesSettings::Names& names) {
    // Null stands for no choice; an empty choice is stored as an empty list, so both survive a
    // round trip.
    if (!names) return {};
    Value::Items items;
    items.reserve(names->size());
    for (const std::string& name : *names) items.emplace_back(name);
    return Value::list(std::move(items));
}

void check_names(const LedgerAxesSettings::Names& names) {
    if (!names) return;
    for (const std::string& name : *names) {
        if (trim(name).empty()) throw TypeError(std::string(EXPECTED_LEDGER_AXIS_NAMES));
    }
}

// A sequence given to a save as the list the validator reads.
Value as_list(const Value& value) {
    // axis_names() takes a tuple for no choice at all, so a tuple is turned into a list first.
    // Null passes through and stays "all".
    if (value.is_tuple()) return Value::list(value.items());
    return value;
}

class ManagerCache final : public SettingsCache {
public:
    explicit ManagerCache(store::PersistentDataManager& manager) noexcept : manager_(manager) {}
    // The one-argument cache() reads and the two-argument one stores.
    Value read(std::string_view key) override { return manager_.cache(key); }
    void write(std::string_view key, const Value& value) override { (void)manager_.cache(key, value); }

private:
    store::PersistentDataManager& manager_;
};

class HeldCache final : public SettingsCache {
public:
    explicit HeldCache(store::HeldCacheWriter& writer) noexcept : writer_(writer) {}
    // Asks the writer for its store on each read instead of keeping a reference to the manager.
    Value read(std::string_view key) override { return writer_.store()->cache(key); }
    void write(std::string_view key, const Value& value) override { writer_.write(key, value); }

private:
    store::HeldCacheWriter& writer_;
};

}  // namespace

std::unique_ptr<SettingsCache> settings_cache(store::PersistentDataManager& manager) {
    return std::make_unique<ManagerCache>(manager);
}

std::unique_ptr<SettingsCache> settings_cache(store::HeldCacheWriter& writer) {
    return std::make_unique<HeldCache>(writer);
}

std::string ledger_study_key(std::optional<std::string_view> universe_id) {
    // Only the presence of an id counts: "42" gives "global_ledger_study:u42", and an empty id
    // gives the bare prefix, not the key without a universe.
    if (!universe_id) return std::string(LEDGER_STUDY_KEY);
    return std::string(LEDGER_STUDY_UNIVERSE_PREFIX) + std::string(*universe_id);
}

CaptureSettings::CaptureSettings(std::string path, std::string player)
    : path_(std::move(path)), player_(std::move(player)) {}

Value CaptureSettings::payload() const { return Value::map({{"path", path_}, {"player", player_}}); }

HistoryPeriodSettings::HistoryPeriodSettings(std::string journal, std::string rank)
    : journal_(std::move(journal)), rank_(std::move(rank)) {
    // Tests the members, since the parameters have already been moved from.
    if (!is_window_key(journal_) || !is_window_key(rank_)) throw ValueError(std::string(INVALID_HISTORY_PERIOD));
}

Value HistoryPeriodSettings::payload() const { return Value::map({{"journal", journal_}, {"rank", rank_}}); }

LedgerAxesSettings::LedgerAxesSettings(Names decks, Names opponents)
    : decks_(std::move(decks)), opponents_(std::move(opponents)) {
    check_names(decks_);
    check_names(opponents_);
}

Value LedgerAxesSettings::payload() const {
    return Value::map({{"decks", names_value(decks_)}, {"opponents", names_value(opponents_)}});
}

// Repairs each stored field on its own, so one bad field does not cost the others. The stored
// "recipe" id is not read: the inputs keep RECIPE_ID.
RecipeConfiguration ClientSettingsValidator::recipe(const Value& stored_value,
                                                    const std::optional<StatsBlendSettings>& influence,
                                                    std::optional<std::span<const RecencyProfile>> profiles) {
    // A value that is no map, such as the empty list of a missing key, becomes an empty map, so
    // each field below takes its default.
    const Value stored = stored_value.is_map() ? stored_value : Value::map({});
    RecipeInputs inputs;
    inputs.settings = influence ? *influence : StatsBlendSettings::from_dict(member(stored, "influence"));

    const Value& enabled = member(stored, "enabled");
    Value::Items flags;
    for (const std::string_view key : SOURCE_KEYS) {
        const Value* flag = enabled.is_map() ? enabled.find(key) : nullptr;
        // A source missing from the map counts as enabled; a present flag follows the empty-value
        // rule. {"fealt_influence": false} gives true, false, true.
        flags.emplace_back(flag == nullptr || !is_empty_value(*flag));
    }
    inputs.enabled = Value::tuple(std::move(flags));
    inputs.risk_acceptance = stored_risk(stored);
    // build() looks the chosen name up in RECENCY_PROFILES whichever table is given here, so a
    // given table can narrow the choice but its names must come from there.
    inputs.recency_profile =
        stored_profile(stored, profiles ? *profiles : std::span<const RecencyProfile>(RECENCY_PROFILES));

    const Value& target = member(stored, "global_target");
    // Only a full RANKS label is kept. "Top 300" stays, while "Legend" or "All", though
    // target_group() knows them, leaves the target null.
    if (target.is_string() && std::find(RANKS.begin(), RANKS.end(), target.as_string()) != RANKS.end()) {
        inputs.global_target = target;
    }
    return RecipeConfiguration::build(inputs);
}

CaptureSettings ClientSettingsValidator::capture(const Value& stored) {
    return CaptureSettings(text_or_empty(member(stored, "path")), text_or_empty(member(stored, "player")));
}

HistoryPeriodSettings ClientSettingsValidator::history_periods(const Value& stored) {
    // window_or() runs before the constructor, whose check could then fail only if a default were
    // no window key.
    return HistoryPeriodSettings(window_or(member(stored, "journal"), DEFAULT_JOURNAL_PERIOD),
                                 window_or(member(stored, "rank"), DEFAULT_RANK_PERIOD));
}

LedgerAxesSettings ClientSettingsValidator::ledger_axes(const Value& stored) {
    return LedgerAxesSettings(axis_names(member(stored, "decks")), axis_names(member(stored, "opponents")));
}

std::string ClientSettingsValidator::region(const Value& stored) { return contract::normalize_region(stored); }

bool ClientSettingsValidator::guide_seen(const Value& stored) { return !is_empty_value(stored); }

// Gives a damaged body the same answer as a key with no row. The message is compared by prefix, so
// further text after it does not matter; other ValueErrors pass on unchanged.
Value ClientSettingsRepository::read(std::string_view key) const {
    try {
        return cache_->read(key);
    } catch (const ValueError& error) {
        // A body that no longer parses reads as missing; it stays as it is
        // until the next save of the key.
        if (std::string_view(error.what()).starts_with(store::CACHE_VALUE_DAMAGED)) return Value::list({});
        throw;
    }
}

RecipeConfiguration ClientSettingsRepository::recipe() const {
    return ClientSettingsValidator::recipe(read(MATCHUP_ESTIMATION_KEY));
}

// Needs no check, since a RecipeConfiguration can only be built valid. The returned reference is
// the argument itself and lives no longer than it.
const RecipeConfiguration& ClientSettingsRepository::save_recipe(const RecipeConfiguration& recipe) const {
    cache_->write(MATCHUP_ESTIMATION_KEY, recipe.persisted());
    return recipe;
}

CaptureSettings ClientSettingsRepository::capture() const {
    return ClientSettingsValidator::capture(read(CAPTURE_KEY));
}

CaptureSettings ClientSettingsRepository::save_capture(const Value& path, const Value& player) const {
    CaptureSettings settings(text_or_empty(path), text_or_empty(player));
    cache_->write(CAPTURE_KEY, settings.payload());
    return settings;
}

HistoryPeriodSettings ClientSettingsRepository::history_periods() const {
    return ClientSettingsValidator::history_periods(read(HISTORY_PERIODS_KEY));
}

HistoryPeriodSettings ClientSettingsRepository::save_history_periods(const Value& journal, const Value& rank) const {
    HistoryPeriodSettings settings(window_or(journal, DEFAULT_JOURNAL_PERIOD), window_or(rank, DEFAULT_RANK_PERIOD));
    cache_->write(HISTORY_PERIODS_KEY, settings.payload());
    return settings;
}

std::string ClientSettingsRepository::active_region() const {
    return ClientSettingsValidator::region(read(ACTIVE_REGION_KEY));
}

std::string ClientSettingsRepository::save_active_region(const Value& region) const {
    // Normalised before the write, so the caller gets back exactly what was stored, not what it
    // passed.
    std::string normalized = ClientSettingsValidator::region(region);
    cache_->write(ACTIVE_REGION_KEY, Value(normalized));
    return normalized;
}

bool ClientSettingsRepository::guide_seen(std::string_view key) const {
    // Goes by the empty-value rule, so the empty list of a missing key reads as not seen and the
    // true written by mark_guide_seen() as seen.
    return ClientSettingsValidator::guide_seen(read(key));
}

void ClientSettingsRepository::mark_guide_seen(std::string_view key) const { cache_->write(key, Value(true)); }

LedgerAxesSettings ClientSettingsRepository::ledger_axes(std::string_view key) const {
    return ClientSettingsValidator::ledger_axes(read(key));
}

LedgerAxesSettings ClientSettingsRepository::save_ledger_axes(std::string_view key, const Value& decks,
                                                               const Value& opponents) const {
    // Puts the input into the stored shape and runs it through the validator used for reads, so a
    // later read returns the same axes. Decks given as the tuple ("A", "A", "") are stored as
    // ["A"].
    LedgerAxesSettings settings = ClientSettingsValidator::ledger_axes(
        Value::map({{"decks", as_list(decks)}, {"opponents", as_list(opponents)}}));
    cache_->write(key, settings.payload());
    return settings;
}

Value ClientSettingsRepository::spy_preferences() const {
    Value stored = read(SPY_REPORT_PREFERENCES_KEY);
    return stored.is_map() ? stored : Value::map({});
}

void ClientSettingsRepository::save_spy_preferences(const Value& preferences) const {
    // Written without a check; a value that is no map would be stored but read back as an empty
    // map.
    cache_->write(SPY_REPORT_PREFERENCES_KEY, preferences);
}

}  // namespace lorvane::engine
