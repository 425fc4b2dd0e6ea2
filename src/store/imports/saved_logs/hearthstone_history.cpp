/*
 * Replays saved log folders one after another and turns the finished games into records. Each
 * folder's files are frozen and handed to the replay reader, whose games are then pulled one at a
 * time through the repeat check, the cutoff and the route check before a record is built. The key
 * sets and the record index span all folders, so a game met in two folders is handled once. Game
 * and folder failures become error lines, and the counts and the sort wait until the last folder
 * is done.
 */
#include "store/imports/saved_logs/hearthstone_history.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "capture/logs/log_errors.h"
#include "capture/logs/session_locator.h"
#include "capture/session/replay.h"
#include "store/imports/history_sources.h"
#include "store/imports/import_duplicates.h"
#include "store/imports/saved_logs/session_info.h"
#include "store/records/domain.h"
#include "store/records/record_identity.h"

namespace lorvane::store {

namespace fs = std::filesystem;

namespace {

std::vector<Value> saved_texts(const std::vector<std::string>& items) {
    return std::vector<Value>(items.begin(), items.end());
}

// The error-code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The frozen files of one folder that exist, in the given order.
std::vector<capture::ReplayFile> frozen(const fs::path& folder, std::initializer_list<std::string_view> names) {
    std::vector<capture::ReplayFile> files;
    for (const std::string_view name : names) {
        const fs::path path = folder / name;
        if (present(path)) files.push_back(capture::ReplayFile::freeze(path));
    }
    return files;
}

// One {id, count} per distinct card id, first seen first, count capped.
MutableValue saved_opponent_cards(const std::vector<std::string>& ids) {
    // The map holds positions in this vector rather than pointers, since growth may move the
    // entries. The ids A, B, A, A give A with 2 and B with 1: the third A would make 3 and is
    // capped.
    std::vector<std::pair<std::string, std::int64_t>> counted;
    std::unordered_map<std::string, std::size_t> at;
    for (const std::string& id : ids) {
        const auto [found, fresh] = at.emplace(id, counted.size());
        if (fresh) {
            counted.emplace_back(id, 1);
        } else {
            std::int64_t& count = counted[found->second].second;
            count = std::min(count + 1, MAX_OPPONENT_CARD_COPIES);
        }
    }
    MutableValue cards = MutableValue::list();
    for (const auto& [id, count] : counted) cards.push_back(MutableValue::map({{"id", id}, {"count", count}}));
    return cards;
}

Value saved_log_record(const capture::DetectedMatchSnapshot& game, UtcTime played, const SessionInfo& info,
                       const Value& hero_table) {
    // Refused before anything is built. The caller turns the error into a line for this game and
    // goes on with the next.
    if (game.deck_code.empty()) throw ValueError(std::string(NO_QUEUE_DECK_CODE));
    const MatchIdentity identity = MatchIdentityResolver::hearthstone(game.key);
    const std::string played_at_utc = iso_utc_text(played);
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    // Any other result text leaves both counts at 0.
    if (game.result == "WON") wins = 1;
    if (game.result == "LOST") losses = 1;

    MutableValue row = MutableValue::map();
    row["id"] = identity.record_id;
    row["game_key"] = identity.game_key;
    row["source"] = SAVED_LOG_SOURCE;
    row["import_provider"] = PROVIDER_HEARTHSTONE;
    row["import_data"] = MutableValue::map({
        {"game_id", identity.game_key},
        {"game_mode", SAVED_LOG_GAME_MODE},
        {"region", info.region},
        {"player_deckstring", game.deck_code},
        {"opponent_cards", saved_opponent_cards(game.opponent_card_ids)},
    });
    row["deck"] = game.deck.empty() ? std::string(SAVED_LOG_DEFAULT_DECK) : game.deck;
    row["opponent"] = "Unknown";
    row["own_class"] = capture::starting_class(game, hero_table, false);
    row["opponent_class"] = capture::starting_class(game, hero_table, true);
    row["own_hero_id"] = game.own_hero_id;
    row["opponent_hero_id"] = game.opponent_hero_id;
    row["own_hero_power_id"] = game.own_hero_power_id;
    row["opponent_hero_power_id"] = game.opponent_hero_power_id;
    row["opponent_name"] = game.opponent_name;
    row["result"] = game.result;
    row["wins"] = wins;
    row["losses"] = losses;
    // The first ten characters of the ISO text are the date, so this is the day in UTC and can
    // differ from the player's local day.
    row["played_at"] = played_at_utc.substr(0, 10);
    row["played_at_utc"] = played_at_utc;
    row["patch"] = info.patch_label;
    row["format"] = "Standard";
    row["rank"] = "Unknown";
    row["incomplete"] = true;
    row["classification_status"] = SAVED_LOG_CLASSIFICATION_STATUS;
    return normalize_record(freeze(std::move(row)));
}

}  // namespace

Value SavedLogSourceReport::to_value() const {
    return Value::map({
        {"records", Value::list(records)},
        {"errors", Value::list(saved_texts(errors))},
        {"files", Value::list(saved_texts(files))},
        {"scanned_games", scanned_games},
        {"skipped_before_bootstrap", skipped_before_bootstrap},
        {"incomplete_games", incomplete_games},
    });
}

SavedLogSourceReport read_hearthstone_history(std::string_view path, std::optional<std::string> min_played_at,
                                              SavedLogOptions options) {
    const std::vector<fs::path> sessions = HistorySourceLocator::from_environment().hearthstone_sessions(path);
    const Value hero_table = capture::read_hero_classes(options.hero_classes);
    const BootstrapCutoffFilter cutoff =
        BootstrapCutoffFilter::parse(min_played_at ? std::optional<std::string_view>(*min_played_at) : std::nullopt);

    SavedLogSourceReport report;
    std::set<std::string> completed;
    std::set<std::string> started;
    std::set<std::string> skipped;
    std::unordered_map<std::string, std::size_t> kept;  // record id → index in records
    bool replay_begun = false;

    for (const fs::path& folder : sessions) {
        const std::string name = folder.filename().string();
        // A folder with neither Power file is passed over without an error line, even when it
        // holds a Decks log.
        if (!present(folder / capture::ROTATED_POWER_LOG) && !present(folder / capture::POWER_LOG)) continue;
        // The guard covers one folder. When its replay fails midway, the records already taken
        // from it stay in the report and the next folder is still read.
        try {
            const SessionInfo info = read_session_info(folder);
            capture::ReplaySource source;
            source.folder = folder;
            source.decks = frozen(folder, {ROTATED_DECKS_LOG, capture::DECKS_LOG});
            source.powers = frozen(folder, {capture::ROTATED_POWER_LOG, capture::POWER_LOG});
            source.patch = info.patch_label;
            capture::ReplayOptions replay;
            replay.on_game_start = [&started](std::string_view key, std::string_view, std::string_view) {
                // A key with no bar, or with nothing after its last bar, is not noted as started;
                // otherwise it could add to the incomplete games. For example, "x|7" is noted and
                // "x|" is not.
                const std::size_t bar = key.rfind('|');
                if (bar != std::string_view::npos && bar + 1 < key.size()) started.emplace(key);
            };
            replay.on_power_file = [&](const std::string& file) {
                // Set as soon as a file's replay begins, so a failure later in that file gives an
                // error line and not the error for having no readable logs.
                replay_begun = true;
                report.files.push_back(file);
            };
            capture::ReplayRun run = capture::HearthstoneHistoryReplayReader().games(source, std::move(replay));
            while (std::optional<capture::DetectedMatchSnapshot> game = run.next()) {
                // Has to be asked before the insert below, or every game would look like a repeat
                // of itself.
                if (ImportDuplicateResolver::replay_key(game->key, completed).action == "skip") continue;
                // Entered ahead of the cutoff, the route check and the record building. Games
                // dropped or failed by those still count as scanned and are not taken for
                // incomplete.
                completed.insert(game->key);
                // A time that is no ISO text ends the whole read.
                const UtcTime played = parse_iso_time(game->played_at_utc).instant();
                if (cutoff.before(played)) {
                    skipped.insert(game->key);
                    continue;
                }
                // Games of another route leave no record and no error line; they show only in the
                // scanned count.
                if (capture::game_route(game->game_type, game->format_type) != capture::ROUTE_STANDARD) continue;
                // Keeps a game that cannot become a record from ending the replay of its folder.
                try {
                    Value record = saved_log_record(*game, played, info, hero_table);
                    const std::string id = record["id"].as_string();
                    // A new id gets the index its record is about to take. With three records
                    // held, a new id maps to 3; if a different game key later yields the same id,
                    // the newer record overwrites position 3 and the list does not grow.
                    const auto [found, fresh] = kept.emplace(id, report.records.size());
                    if (fresh) {
                        report.records.push_back(std::move(record));
                    } else {
                        report.records[found->second] = std::move(record);
                    }
                } catch (const ValueError& e) {
                    report.errors.push_back(game->key + ": " + e.what());
                } catch (const TypeError& e) {
                    report.errors.push_back(game->key + ": " + e.what());
                }
            }
        } catch (const capture::LogFileError& e) {
            report.errors.push_back(name + ": " + e.what());
        } catch (const FileError& e) {
            report.errors.push_back(name + ": " + e.what());
        } catch (const std::system_error& e) {
            report.errors.push_back(name + ": " + e.what());
        }
    }
    // Thrown even when folders have left error lines, and those lines are then not returned.
    if (!replay_begun) throw ValueError(std::string(NO_READABLE_POWER_LOGS));

    report.scanned_games = static_cast<std::int64_t>(completed.size());
    report.skipped_before_bootstrap = static_cast<std::int64_t>(skipped.size());
    // Worked out only after all folders, because a game that started in one place may be finished
    // by a file read later.
    report.incomplete_games = static_cast<std::int64_t>(
        std::count_if(started.begin(), started.end(), [&](const std::string& key) { return !completed.contains(key); }));
    // Games with equal times keep the order in which they were met. Sorting breaks the indexes
    // held in kept, so it must come after the last record is placed.
    std::stable_sort(report.records.begin(), report.records.end(), [](const Value& a, const Value& b) {
        return a["played_at_utc"].as_string() > b["played_at_utc"].as_string();
    });
    return report;
}

}  // namespace lorvane::store
