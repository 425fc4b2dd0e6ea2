// The local store's two hot writes on a real account file.
//
// - BM_BulkImport: save_imported_many of batches of 500 raw rows as an
//   importer hands them (51 fields, masks of real decks at the width of the
//   2026 card list, 15796 bits) into a new file in a temporary folder.
// - BM_BulkImportBaseline: the sqlite3 C API inserting the same ids and the
//   pre-encoded bodies with one prepared INSERT, one transaction per 500, in
//   the same folder with the same synchronous setting (FULL).
// - BM_LiveCaptureCommit: one enqueue_mask (record and outbox row in one
//   transaction) into a file that already holds 1000 records; the median of
//   the repetitions is the figure.
//
// Targets: BM_BulkImport at least 5000 records/s and at most 4 × the
// baseline's time; BM_LiveCaptureCommit's median under 5 ms. The data
// manager's open is described further down.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "cards/real_card_data.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "store/records/domain.h"
#include "store/records/record_codec.h"
#include "store/records/record_identity.h"
#include "support/fixtures.h"
#include "support/store_records.h"

namespace {

using lorvane::MutableValue;
using lorvane::Value;
namespace store = lorvane::store;
namespace real = lorvane::cards::test_support;

constexpr std::int64_t STORE_BATCH = 500;
constexpr std::int64_t IMPORT_ROWS = 5000;

// Whole 51-field imported rows with real masks, as an importer hands them.
const std::vector<Value>& import_rows() {
    static const std::vector<Value> rows = [] {
        const auto& decks = real::real_decks();
        std::vector<Value> out;
        out.reserve(IMPORT_ROWS);
        for (std::int64_t i = 0; i < IMPORT_ROWS; ++i) {
            const auto& own = decks[static_cast<std::size_t>(i) % decks.size()];
            const auto& opponent = decks[static_cast<std::size_t>(i + 1) % decks.size()];
            const std::string game_key = "bench-import|" + std::to_string(i);
            const Value raw = Value::map({
                {"id", store::MatchIdentityResolver::hearthstone(game_key).record_id},
                {"game_key", game_key},
                {"deck", own.name},
                {"opponent", opponent.name},
                {"opponent_class", opponent.class_name},
                {"own_class", own.class_name},
                {"wins", static_cast<std::int64_t>(i % 2)},
                {"losses", static_cast<std::int64_t>(1 - i % 2)},
                {"result", i % 2 == 0 ? "LOST" : "WON"},
                {"played_at", "2026-11-20"},
                {"played_at_utc", "2026-11-20T18:30:00+00:00"},
                {"patch", "35.2.0"},
                {"format", "Standard"},
                {"rank", "Diamond"},
                {"source", "hearthstone-local"},
                {"import_provider", "hearthstone"},
                {"history_eligible", true},
                {"mask_bits", real::REAL_MASK_BITS},
                {"card_universe_version", real::REAL_UNIVERSE_ID},
                {"mapping_sha256", real::real_registry()["mapping_sha256"]},
                {"own_mask", own.mask},
                {"opponent_mask", opponent.mask},
                {"import_data", Value::map({{"file", "Power.log"}, {"line", i}})},
            });
            // The importer's rows carry every field of a record.
            out.push_back(store::normalize_record(raw));
        }
        return out;
    }();
    return rows;
}

void BM_BulkImport(benchmark::State& state) {
    const std::vector<Value>& rows = import_rows();
    for (auto _ : state) {
        state.PauseTiming();
        lorvane::test::TempDir dir;
        auto local = std::make_unique<store::LocalStore>(dir.path() / "matches.sqlite3");
        state.ResumeTiming();
        for (std::size_t start = 0; start < rows.size(); start += STORE_BATCH) {
            const std::span<const Value> batch(rows.data() + start, std::min<std::size_t>(STORE_BATCH, rows.size() - start));
            benchmark::DoNotOptimize(local->save_imported_many(batch));
        }
        state.PauseTiming();
        local.reset();
        state.ResumeTiming();
    }
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(rows.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BulkImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void store_check(sqlite3* db, int result) {
    if (result != SQLITE_OK && result != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

void BM_BulkImportBaseline(benchmark::State& state) {
    const std::vector<Value>& rows = import_rows();
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const Value& row : rows) encoded.emplace_back(row["id"].as_string(), store::HistoryRecordCodec::encode(row));
    for (auto _ : state) {
        state.PauseTiming();
        lorvane::test::TempDir dir;
        {
            // The store's schema, as the store makes it.
            store::LocalStore schema(dir.path() / "matches.sqlite3");
        }
        sqlite3* db = nullptr;
        store_check(db, sqlite3_open((dir.path() / "matches.sqlite3").string().c_str(), &db));
        store_check(db, sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr));
        state.ResumeTiming();
        sqlite3_stmt* insert = nullptr;
        store_check(db, sqlite3_prepare_v2(db, "INSERT INTO records (id, body) VALUES (?, ?)", -1, &insert, nullptr));
        for (std::size_t start = 0; start < encoded.size(); start += STORE_BATCH) {
            store_check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
            const std::size_t end = std::min<std::size_t>(start + STORE_BATCH, encoded.size());
            for (std::size_t i = start; i < end; ++i) {
                sqlite3_bind_text(insert, 1, encoded[i].first.data(), static_cast<int>(encoded[i].first.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_text(insert, 2, encoded[i].second.data(), static_cast<int>(encoded[i].second.size()),
                                  SQLITE_STATIC);
                store_check(db, sqlite3_step(insert));
                sqlite3_reset(insert);
            }
            store_check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
        }
        sqlite3_finalize(insert);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(encoded.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BulkImportBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LiveCaptureCommit(benchmark::State& state) {
    lorvane::test::TempDir dir;
    store::LocalStore local(dir.path() / "matches.sqlite3");
    std::vector<Value> held;
    for (std::int64_t i = 0; i < 1000; ++i) held.push_back(lorvane::test::write_loop_capture(1000000 + i));
    local.save_imported_many(held);
    static std::int64_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Value capture = lorvane::test::write_loop_capture(next++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(local.enqueue_mask(capture));
    }
}
BENCHMARK(BM_LiveCaptureCommit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// --- Opening a data manager --------------------------------------------------
//
// - BM_ManagerOpen/N: a PersistentDataManager on a file of N stored records
//   (the bulk import's rows under new ids): the local store's open, every
//   record read and decoded, the first snapshot with its index.
// - BM_ManagerOpenBaseline/N: the same file through the sqlite3 C API,
//   SELECT body FROM records and parse_json of every body.
//
// Target: BM_ManagerOpen at most 2 × the baseline's time at both sizes. Each
// first runs once untimed, so both are measured on a heap that has already
// held the decoded file once.

// A file of n records, made once per size for the whole run.
std::filesystem::path stored_file(std::int64_t n) {
    static std::map<std::int64_t, std::unique_ptr<lorvane::test::TempDir>> dirs;
    auto& dir = dirs[n];
    if (!dir) {
        dir = std::make_unique<lorvane::test::TempDir>();
        const std::filesystem::path path = dir->path() / "matches.sqlite3";
        { store::LocalStore schema(path); }
        const std::vector<Value>& rows = import_rows();
        sqlite3* db = nullptr;
        store_check(db, sqlite3_open(path.string().c_str(), &db));
        sqlite3_stmt* insert = nullptr;
        store_check(db, sqlite3_prepare_v2(db, "INSERT INTO records (id, body) VALUES (?, ?)", -1, &insert, nullptr));
        store_check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
        for (std::int64_t i = 0; i < n; ++i) {
            MutableValue row = lorvane::thaw(rows[static_cast<std::size_t>(i) % rows.size()]);
            const std::string game_key = "bench-open|" + std::to_string(i);
            const std::string id = store::MatchIdentityResolver::hearthstone(game_key).record_id;
            row["id"] = id;
            row["game_key"] = game_key;
            const std::string body = store::HistoryRecordCodec::encode(lorvane::freeze(std::move(row)));
            sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            store_check(db, sqlite3_step(insert));
            sqlite3_reset(insert);
        }
        store_check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    return dir->path() / "matches.sqlite3";
}

void BM_ManagerOpen(benchmark::State& state) {
    const std::filesystem::path path = stored_file(state.range(0));
    { store::PersistentDataManager warm(path); }
    for (auto _ : state) {
        auto manager = std::make_unique<store::PersistentDataManager>(path);
        benchmark::DoNotOptimize(manager->snapshot()->all_records.size());
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ManagerOpen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Every body of the file, decoded with parse_json.
std::vector<Value> decode_bodies(const std::filesystem::path& path) {
    std::vector<Value> decoded;
    sqlite3* db = nullptr;
    store_check(db, sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* select = nullptr;
    store_check(db, sqlite3_prepare_v2(db, "SELECT body FROM records", -1, &select, nullptr));
    while (sqlite3_step(select) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        decoded.push_back(lorvane::parse_json(
            std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(select, 0)))));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return decoded;
}

void BM_ManagerOpenBaseline(benchmark::State& state) {
    const std::filesystem::path path = stored_file(state.range(0));
    (void)decode_bodies(path);
    for (auto _ : state) {
        std::vector<Value> decoded = decode_bodies(path);
        benchmark::DoNotOptimize(decoded.size());
        state.PauseTiming();
        decoded.clear();
        state.ResumeTiming();
    }
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ManagerOpenBaseline)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
