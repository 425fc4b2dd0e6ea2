// store: the account database from the shell. <account-dir> is the folder
// that holds matches.sqlite3 (dump and check also take the file itself).
//
//   store write-loop <account-dir> <count> [--batch <n>] [--start <i>] [--via enqueue|audit|cache-writer|held-cache-writer|command-lane|settings-writer]
//     opens the store (creating the file) and writes write_loop_record(i) for
//     i = start … start + count − 1 in transactions of n records (default 1):
//     each is one put_many (mode insert) of the batch and the cache key
//     "write_loop_last" = the batch's last index. After each commit it prints
//     the batch's ids, one per line, and flushes standard output. With --via
//     enqueue (batch 1 only) each record is the live capture
//     write_loop_capture(i) through LocalStore::enqueue_mask, and its id is
//     printed once it is committed. With --via audit each batch is one
//     ImportAuditRepository::put_many of write_loop_audit_row(i), in its own
//     transaction, and the rows' ids are printed after its commit. With
//     --via cache-writer each index hands write_loop_snapshot(i) to an
//     OrderedCacheWriter under the cache key "write_loop_snapshot"; after
//     every tenth the writer is flushed and that index printed. With --via
//     held-cache-writer the same, each value held by the store first and
//     handed to the writer by its ticket. With --via command-lane each index
//     is one command of an OrderedCommandLane that caches
//     write_loop_snapshot(i) under "write_loop_snapshot"; the lane prints the
//     index once its command has ended. With --via settings-writer each index
//     saves the Spy Reports choices {"index": i, "region": "EU"} and the
//     ledger axes (decks ["deck <i>"]) through the client settings over a
//     HeldCacheWriter, and hands it write_loop_snapshot(i) as well; after
//     every tenth the writer is flushed and that index printed.
//   store enqueue <account-dir>
//     one raw row (a JSON object) per standard-input line through
//     LocalStore::enqueue_mask; prints true, false or "error: " + the text,
//     one line per row.
//   store clear-history <account-dir>
//     LocalStore::clear_local_history; prints the number of records removed.
//   store reset-universe <account-dir> [--backup <path>]
//     LocalStore::reset_for_new_universe with the backup at the path (by
//     default universe_backup_path(<account-dir>, now)); prints
//     {"counts":{"records","outbox","imports","history_audit"},"backup":<file name>}.
//   store dump <account-dir>
//     every stored record, decoded, as one compact ASCII JSON line (members
//     in stored order), ordered by id.
//   store check <account-dir>
//     opens the existing file without creating or migrating it and prints
//     {"integrity","user_version","tables","records","outbox","acknowledged",
//     "exclusions","cache"} (a count is null when its table is missing); exits
//     0 only when PRAGMA integrity_check answers "ok".
//   store export-csv <account-dir> [<out.csv>]
//     the local store's committed non-deleted records in record order as CSV:
//     into the file through LocalStore::export_csv (printing {"path","rows"}),
//     or without a path as bytes on standard output.
//   store query <account-dir> [--now <ISO time>]
//     a history query (a JSON object on standard input) over the memory
//     snapshot of the file's records and exclusions; prints {"page_index",
//     "page_count","previous_enabled","next_enabled","source_revision",
//     "exclusion_revision","records","visible","overview"} with ids. --now
//     with an offset is that instant, without one a local wall time.
//   store settings <account-dir>
//     the client settings of the file (store_settings_command.cpp).
//   store days <account-dir>
//     one line per day of the snapshot's records, newest first, in the local
//     zone: {"day","label","ids","summary"}.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/universe/universe_boundary.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "contract/clock.h"
#include "contract/timestamps.h"
#include "engine/settings/client_settings.h"
#include "store/database/cache_table.h"
#include "store/database/history_record_repository.h"
#include "store/database/persistent_store.h"
#include "store/database/exclusion_repository.h"
#include "store/database/sqlite.h"
#include "store/held_cache_writer.h"
#include "store/history/csv_history_writer.h"
#include "store/history/history_query.h"
#include "store/history/match_memory_store.h"
#include "store/local_store.h"
#include "store/ordered_cache_writer.h"
#include "store/ordered_command_lane.h"
#include "store/persistent_data.h"
#include "store/records/record_codec.h"
#include "support/store_records.h"
#include "tool/tool.h"

namespace lorvane::tool {
int store_settings(const Args& args);
}

namespace {

using lorvane::Value;
using lorvane::tool::Args;
namespace store = lorvane::store;
namespace engine = lorvane::engine;

constexpr const char* DATABASE_FILE = "matches.sqlite3";

int store_usage() {
    std::cerr << "usage: store write-loop <account-dir> <count> [--batch <n>] [--start <i>] [--via enqueue|audit|cache-writer|held-cache-writer|command-lane|settings-writer]\n"
                 "       store enqueue <account-dir>\n"
                 "       store clear-history <account-dir>\n"
                 "       store reset-universe <account-dir> [--backup <path>]\n"
                 "       store dump <account-dir>\n"
                 "       store check <account-dir>\n"
                 "       store export-csv <account-dir> [<out.csv>]\n"
                 "       store query <account-dir> [--now <ISO time>]\n"
                 "       store days <account-dir>\n"
                 "       store settings <account-dir>\n";
    return 2;
}

std::optional<std::int64_t> whole_number(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The account folder's database, or the argument itself when it is a file.
std::filesystem::path existing_database(const std::string& argument) {
    const std::filesystem::path path(argument);
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
    return path / DATABASE_FILE;
}

// Each live capture through the store's enqueue, its id printed after its commit.
int write_loop_enqueue(const std::filesystem::path& folder, std::int64_t start, std::int64_t end) {
    store::LocalStore local(folder / DATABASE_FILE);
    for (std::int64_t i = start; i < end; ++i) {
        const Value capture = lorvane::test::write_loop_capture(i);
        if (!local.enqueue_mask(capture)) continue;
        std::cout << capture["id"].as_string() << '\n' << std::flush;
    }
    return 0;
}

// Batches of audit rows, each one put_many in its own transaction; the ids
// printed after each commit.
int write_loop_audit(const std::filesystem::path& folder, std::int64_t start, std::int64_t end, std::int64_t batch) {
    const store::ImportAuditRepository audits(std::make_shared<store::PersistentStore>(folder / DATABASE_FILE));
    for (std::int64_t first = start; first < end; first += batch) {
        std::vector<Value> rows;
        for (std::int64_t i = first; i < std::min(first + batch, end); ++i) {
            rows.push_back(lorvane::test::write_loop_audit_row(i));
        }
        audits.put_many(rows);
        std::string printed;
        for (const Value& row : rows) printed += row["id"].as_string() + '\n';
        std::cout << printed << std::flush;
    }
    return 0;
}

// One cache key's values through the ordered cache writer, flushed and the
// index printed after every tenth.
int write_loop_cache_writer(const std::filesystem::path& folder, std::int64_t start, std::int64_t end, bool held) {
    auto manager = std::make_shared<store::PersistentDataManager>(folder / DATABASE_FILE);
    store::OrderedCacheWriter writer(manager);
    for (std::int64_t i = start; i < end; ++i) {
        if (held) {
            writer.submit_held("write_loop_snapshot",
                               manager->hold_cache("write_loop_snapshot", lorvane::test::write_loop_snapshot(i)));
        } else {
            writer.submit("write_loop_snapshot", lorvane::test::write_loop_snapshot(i));
        }
        if ((i - start) % 10 == 9) {
            writer.flush();
            std::cout << i << '\n' << std::flush;
        }
    }
    writer.flush();
    return 0;
}

int write_loop_command_lane(const std::filesystem::path& folder, std::int64_t start, std::int64_t end) {
    auto manager = std::make_shared<store::PersistentDataManager>(folder / DATABASE_FILE);
    store::OrderedCommandLane lane(manager);
    for (std::int64_t i = start; i < end; ++i) {
        lane.submit(
            "write loop command",
            [i](store::PersistentDataManager& store) {
                (void)store.cache("write_loop_snapshot", lorvane::test::write_loop_snapshot(i));
            },
            [i](const std::string& error) {
                if (error.empty()) std::cout << i << '\n' << std::flush;
            });
    }
    lane.flush();
    return 0;
}

// Settings through the client settings over a held cache writer, flushed and
// the index printed after every tenth.
int write_loop_settings_writer(const std::filesystem::path& folder, std::int64_t start, std::int64_t end) {
    auto manager = std::make_shared<store::PersistentDataManager>(folder / DATABASE_FILE);
    store::HeldCacheWriter writer(manager, "write loop settings");
    const std::unique_ptr<engine::SettingsCache> cache = engine::settings_cache(writer);
    const engine::ClientSettingsRepository settings(*cache);
    for (std::int64_t i = start; i < end; ++i) {
        settings.save_spy_preferences(lorvane::Value::map({{"index", lorvane::Value(i)}, {"region", "EU"}}));
        (void)settings.save_ledger_axes(engine::LEDGER_STUDY_KEY,
                                        lorvane::Value::list({lorvane::Value("deck " + std::to_string(i))}),
                                        lorvane::Value());
        writer.write("write_loop_snapshot", lorvane::test::write_loop_snapshot(i));
        if ((i - start) % 10 == 9) {
            writer.flush();
            std::cout << i << '\n' << std::flush;
        }
    }
    writer.flush();
    return 0;
}

int enqueue(const Args& args) {
    if (args.size() != 2) return store_usage();
    store::LocalStore local(std::filesystem::path(args[1]) / DATABASE_FILE);
    std::string line;
    while (std::getline(std::cin, line)) {
        try {
            std::cout << (local.enqueue_mask(lorvane::parse_json(line)) ? "true" : "false") << '\n';
        } catch (const lorvane::Error& e) {
            std::cout << "error: " << e.what() << '\n';
        }
        std::cout << std::flush;
    }
    return 0;
}

int clear_history(const Args& args) {
    if (args.size() != 2) return store_usage();
    store::LocalStore local(std::filesystem::path(args[1]) / DATABASE_FILE);
    std::cout << local.clear_local_history() << '\n';
    return 0;
}

int reset_universe(const Args& args) {
    if (args.size() != 2 && args.size() != 4) return store_usage();
    const std::filesystem::path folder(args[1]);
    std::filesystem::path backup;
    if (args.size() == 4) {
        if (args[2] != "--backup") return store_usage();
        backup = args[3];
    } else {
        backup = lorvane::account::universe_backup_path(folder, lorvane::contract::SYSTEM_CLOCK.wall_time());
    }
    store::LocalStore local(folder / DATABASE_FILE);
    const Value counts = local.reset_for_new_universe(backup);
    const Value out = Value::map({{"counts", counts}, {"backup", backup.filename().string()}});
    std::cout << lorvane::write_json(out, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

int write_loop(const Args& args) {
    if (args.size() < 3) return store_usage();
    const std::optional<std::int64_t> count = whole_number(args[2]);
    std::int64_t batch = 1;
    std::int64_t start = 0;
    bool via_enqueue = false;
    bool via_audit = false;
    bool via_cache_writer = false;
    bool via_held = false;
    bool via_lane = false;
    bool via_settings = false;
    for (std::size_t i = 3; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return store_usage();
        if (args[i] == "--via") {
            if (args[i + 1] == "command-lane") {
                via_lane = true;
                continue;
            }
            if (args[i + 1] == "cache-writer" || args[i + 1] == "held-cache-writer") {
                via_cache_writer = true;
                via_held = args[i + 1] == "held-cache-writer";
                continue;
            }
            if (args[i + 1] == "settings-writer") {
                via_settings = true;
                continue;
            }
            if (args[i + 1] != "enqueue" && args[i + 1] != "audit") return store_usage();
            (args[i + 1] == "audit" ? via_audit : via_enqueue) = true;
            continue;
        }
        const std::optional<std::int64_t> value = whole_number(args[i + 1]);
        if (!value) return store_usage();
        if (args[i] == "--batch") {
            batch = *value;
        } else if (args[i] == "--start") {
            start = *value;
        } else {
            return store_usage();
        }
    }
    if (!count || *count < 0 || batch < 1 || start < 0 || (via_enqueue && batch != 1)) return store_usage();
    if (via_enqueue) return write_loop_enqueue(std::filesystem::path(args[1]), start, start + *count);
    if (via_lane) return write_loop_command_lane(std::filesystem::path(args[1]), start, start + *count);
    if (via_settings) return write_loop_settings_writer(std::filesystem::path(args[1]), start, start + *count);
    if (via_cache_writer) {
        return write_loop_cache_writer(std::filesystem::path(args[1]), start, start + *count, via_held);
    }
    if (via_audit) return write_loop_audit(std::filesystem::path(args[1]), start, start + *count, batch);

    auto persistent = std::make_shared<store::PersistentStore>(std::filesystem::path(args[1]) / DATABASE_FILE);
    const store::HistoryRecordRepository records(persistent);
    const std::int64_t end = start + *count;
    for (std::int64_t first = start; first < end; first += batch) {
        const std::int64_t last = std::min(first + batch, end) - 1;
        std::vector<Value> rows;
        for (std::int64_t i = first; i <= last; ++i) rows.push_back(lorvane::test::write_loop_record(i));
        persistent->transaction([&](store::Connection& connection) {
            records.put_many(rows, store::PutMode::insert, &connection);
            store::put_cache_body(connection, "write_loop_last", std::to_string(last));
        });
        std::string printed;
        for (const Value& row : rows) printed += row["id"].as_string() + '\n';
        std::cout << printed << std::flush;
    }
    return 0;
}

int dump(const Args& args) {
    if (args.size() != 2) return store_usage();
    store::Connection connection(existing_database(args[1]), {.create = false});
    store::Statement statement = connection.prepare("SELECT id, body FROM records ORDER BY id");
    std::string out;
    while (statement.step()) {
        Value record;
        try {
            record = store::HistoryRecordCodec::decode(statement.column_text(1));
        } catch (const lorvane::Error&) {
            throw lorvane::ValueError(std::string(store::STORED_RECORD_DAMAGED) + std::string(statement.column_text(0)));
        }
        out += lorvane::write_json(record, lorvane::JsonFormat::compact_ascii());
        out += '\n';
    }
    std::cout << out;
    return 0;
}

Value count_rows(store::Connection& connection, const std::vector<std::string>& tables, const std::string& table,
                 const char* sql) {
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) return {};
    store::Statement statement = connection.prepare(sql);
    return statement.step() ? Value(statement.column_int64(0)) : Value(0);
}

int store_check(const Args& args) {
    if (args.size() != 2) return store_usage();
    store::Connection connection(existing_database(args[1]), {.create = false});
    std::string integrity;
    {
        store::Statement statement = connection.prepare("PRAGMA integrity_check");
        while (statement.step()) {
            if (!integrity.empty()) integrity += "; ";
            integrity += statement.column_text(0);
        }
    }
    std::int64_t user_version = 0;
    {
        store::Statement statement = connection.prepare("PRAGMA user_version");
        if (statement.step()) user_version = statement.column_int64(0);
    }
    std::vector<std::string> tables;
    {
        store::Statement statement =
            connection.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (statement.step()) tables.emplace_back(statement.column_text(0));
    }
    Value::Items names(tables.begin(), tables.end());
    const Value out = Value::map({
        {"integrity", integrity},
        {"user_version", user_version},
        {"tables", Value::list(std::move(names))},
        {"records", count_rows(connection, tables, "records", "SELECT COUNT(*) FROM records")},
        {"outbox", count_rows(connection, tables, "mask_outbox", "SELECT COUNT(*) FROM mask_outbox")},
        {"acknowledged",
         count_rows(connection, tables, "mask_outbox", "SELECT COUNT(*) FROM mask_outbox WHERE acknowledged = 1")},
        {"exclusions",
         count_rows(connection, tables, "local_match_exclusions", "SELECT COUNT(*) FROM local_match_exclusions")},
        {"cache", count_rows(connection, tables, "cache", "SELECT COUNT(*) FROM cache")},
    });
    std::cout << lorvane::write_json(out, lorvane::JsonFormat::compact()) << '\n';
    return integrity == "ok" ? 0 : 1;
}

Value id_list(const std::vector<Value>& records) {
    Value::Items ids;
    ids.reserve(records.size());
    for (const Value& record : records) ids.push_back(store::record_key(record));
    return Value::list(std::move(ids));
}

// The memory store of the file's records, deleted ones included, and its exclusions.
std::unique_ptr<store::MatchMemoryStore> memory_store(const std::string& argument) {
    auto persistent = std::make_shared<store::PersistentStore>(existing_database(argument));
    const store::HistoryRecordRepository records(persistent);
    const store::ExclusionRepository exclusions(persistent);
    return std::make_unique<store::MatchMemoryStore>(records.all(true), exclusions.read());
}

int export_csv(const Args& args) {
    if (args.size() != 2 && args.size() != 3) return store_usage();
    const store::LocalStore local(existing_database(args[1]));
    if (args.size() == 2) {
        std::cout << store::CsvHistoryWriter::text(local.records()) << std::flush;
        return 0;
    }
    const store::CsvExportReport report = local.export_csv(args[2]);
    std::cout << lorvane::write_json(Value::map({{"path", report.path.string()}, {"rows", report.rows}}),
                                     lorvane::JsonFormat::compact())
              << '\n';
    return 0;
}

int query(const Args& args) {
    if (args.size() != 2 && args.size() != 4) return store_usage();
    std::optional<lorvane::contract::ZonedInstant> now;
    if (args.size() == 4) {
        if (args[2] != "--now") return store_usage();
        const lorvane::IsoTime time = lorvane::parse_iso_time(args[3]);
        now = time.aware() ? lorvane::contract::ZonedInstant{time.instant(), lorvane::contract::local_time_zone()}
                           : store::zoned_wall_time(time.local);
    }
    const store::HistoryQuery history_query = store::HistoryQuery::from_value(lorvane::parse_json(lorvane::tool::read_stdin()));
    const auto memory = memory_store(args[1]);
    const store::HistoryPageResult page = store::HistoryQueryEngine::select(memory->snapshot(), history_query, now);
    const Value out = Value::map({
        {"page_index", page.page_index},
        {"page_count", page.page_count},
        {"previous_enabled", page.previous_enabled()},
        {"next_enabled", page.next_enabled()},
        {"source_revision", page.source_revision},
        {"exclusion_revision", page.exclusion_revision},
        {"records", id_list(page.records)},
        {"visible", id_list(page.visible)},
        {"overview", id_list(page.overview)},
    });
    std::cout << lorvane::write_json(out, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

int days(const Args& args) {
    if (args.size() != 2) return store_usage();
    const auto memory = memory_store(args[1]);
    const auto snapshot = memory->snapshot();
    std::string out;
    const std::vector<Value> active = snapshot->records;
    for (const auto& [day, records] : store::grouped_days(active)) {
        const store::DailySummary summary = store::daily_summary(records, *snapshot->excluded_ids);
        const Value line = Value::map({
            {"day", day},
            {"label", store::day_label(day)},
            {"ids", id_list(records)},
            {"summary", Value::map({{"matches", summary.matches},
                                    {"excluded", summary.excluded},
                                    {"wins", summary.wins},
                                    {"losses", summary.losses},
                                    {"winrate", summary.winrate ? Value(*summary.winrate) : Value()}})},
        });
        out += lorvane::write_json(line, lorvane::JsonFormat::compact());
        out += '\n';
    }
    std::cout << out;
    return 0;
}

int store_command(const Args& args) {
    if (args.empty()) return store_usage();
    if (args[0] == "write-loop") return write_loop(args);
    if (args[0] == "enqueue") return enqueue(args);
    if (args[0] == "clear-history") return clear_history(args);
    if (args[0] == "reset-universe") return reset_universe(args);
    if (args[0] == "dump") return dump(args);
    if (args[0] == "check") return store_check(args);
    if (args[0] == "export-csv") return export_csv(args);
    if (args[0] == "query") return query(args);
    if (args[0] == "days") return days(args);
    if (args[0] == "settings") return lorvane::tool::store_settings(args);
    return store_usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("store", store_command);
