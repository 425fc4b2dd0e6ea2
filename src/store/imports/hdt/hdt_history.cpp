/*
 * Walks the history files one after another and folds their games into a single report. For each
 * file a prefetcher reads the games and does the timestamp, cutoff and decode steps ahead, and the
 * loop here takes them in stream order, sorting each into a failure, a skip or a record. Records
 * sharing an id are reduced to one, within a file and across files. Failures become text lines, so
 * the reading goes on with the next game or file. Ordering by time comes last.
 */
#include "store/imports/hdt/hdt_history.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/atomic_file.h"
#include "base/error.h"
#include "store/imports/hdt/hdt_game_decoder.h"
#include "store/imports/hdt/hdt_game_prefetch.h"
#include "store/imports/hdt/hdt_xml_stream_reader.h"
#include "store/imports/history_sources.h"
#include "store/imports/import_duplicates.h"

namespace lorvane::store {

namespace {

std::vector<Value> texts(const std::vector<std::string>& items) {
    return std::vector<Value>(items.begin(), items.end());
}

}  // namespace

Value HdtSourceReport::to_value() const {
    return Value::map({
        {"records", Value::list(records)},
        {"errors", Value::list(texts(errors))},
        {"files", Value::list(texts(files))},
        {"scanned_games", scanned_games},
        {"skipped_before_bootstrap", skipped_before_bootstrap},
    });
}

HdtSourceReport read_hdt_history(std::string_view path, const std::optional<std::string>& min_played_at,
                                 const date::time_zone* zone, const contract::TimeBucketClock& clock) {
    const HistorySourceLocator locator = HistorySourceLocator::from_environment();
    const BootstrapCutoffFilter cutoff =
        BootstrapCutoffFilter::parse(min_played_at ? std::optional<std::string_view>(*min_played_at) : std::nullopt);
    const std::vector<std::filesystem::path> files = locator.hdt_files(path);
    if (files.empty()) throw ValueError(std::string(HDT_HISTORY_NOT_FOUND));

    const HdtXmlStreamReader reader;
    const HdtGameDecoder decoder(zone, clock);
    HdtSourceReport report;
    // Declared outside the file loop so that repeats are found across files too. The indexes hold
    // because records are only appended or replaced in place until the final sort, after which the
    // map is no longer used.
    std::unordered_map<std::string, std::size_t> kept;  // record id → index in records
    for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        report.files.push_back(file.string());
        try {
            // Built inside the try, so a file that cannot be opened costs one error line. Its
            // destructor waits for the reading thread, which uses decoder and cutoff; both are
            // declared earlier and outlive it.
            HdtDecodedGames games(reader.games(file), decoder, cutoff);
            while (std::optional<HdtDecodedGame> decoded = games.next()) {
                // Counted before the outcome is known: failed, skipped and duplicate games are
                // included.
                ++report.scanned_games;
                const HdtNode& node = *decoded->raw.node;
                const std::string label = HdtGameDecoder::direct_text(node, "GameId", HDT_UNKNOWN_GAME);
                const auto failed = [&](const std::exception& e) {
                    report.errors.push_back(name + " / " + label + ": " + e.what());
                };
                // This inner try keeps one bad game from ending its file. What games.next() throws
                // falls outside it and ends the file.
                try {
                    // decoder.timestamp(node), the cutoff and decoder.decode, done ahead.
                    if (decoded->failure) std::rethrow_exception(decoded->failure);
                    if (decoded->before_cutoff) {
                        ++report.skipped_before_bootstrap;
                        continue;
                    }
                    Value record = std::move(decoded->record);
                    const std::string id = record["id"].as_string();
                    const auto found = kept.find(id);
                    if (found == kept.end()) {
                        kept.emplace(id, report.records.size());
                        // The new record's index was taken just before this append: the first gets
                        // 0.
                        report.records.push_back(std::move(record));
                    } else if (ImportDuplicateResolver::hdt(record, report.records[found->second]).action == "keep") {
                        // With two records held, a preferred repeat of the first id overwrites
                        // index 0 and the size stays 2.
                        report.records[found->second] = std::move(record);
                    }
                } catch (const ValueError& e) {
                    failed(e);
                } catch (const TypeError& e) {
                    failed(e);
                } catch (const FileError& e) {
                    failed(e);
                } catch (const std::system_error& e) {
                    failed(e);
                } catch (const std::overflow_error& e) {
                    failed(e);
                }
            }
        } catch (const ValueError& e) {
            report.errors.push_back(name + ": " + e.what());
        } catch (const FileError& e) {
            report.errors.push_back(name + ": " + e.what());
        } catch (const std::system_error& e) {
            report.errors.push_back(name + ": " + e.what());
        }
    }
    // Times are compared as text, which relies on all records sharing one format.
    std::stable_sort(report.records.begin(), report.records.end(), [](const Value& a, const Value& b) {
        return a["played_at_utc"].as_string() > b["played_at_utc"].as_string();
    });
    return report;
}

}  // namespace lorvane::store
