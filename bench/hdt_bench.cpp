// The HDT history import's reading and committing.
//
// - BM_HdtReadJudge/<file>: the stream reader (snapshot copy included),
//   decoder and Bootstrap-0 cutoff as the import runs them (read and
//   decoded ahead on a second thread, HdtDecodedGames), then the canonical
//   conversion, /match body and validation of every game of the real
//   2017-2018 DefaultDeckStats.xml and, when LORVANE_HDT_BENCH_FILE names
//   one, of that file, against the build-240397 registry made once as
//   card-registry makes it. Bytes and items (games) per second;
//   bench/hdt-rate sets them against bench/hdt_baseline.py. Target: at
//   least 10 × the baseline's games/s.
// - BM_HdtMemory/k: the stream reader (snapshot copy included) and the
//   decoder as the import runs them (HdtDecodedGames) over one file holding
//   k copies of the games of the real 2017-2018 DefaultDeckStats.xml (about
//   41 MB at k = 100); each record is dropped as soon as it is made.
//   peak_rss_kib is the peak resident set after reset_peak_rss() at the
//   start. Target: the peak at k = 100 at most 16 MiB above k = 1.
// - BM_ImportCommit/n: n evaluated records with their audit rows, made one
//   at a time as the importer hands them, through MigrationImportWriter::commit
//   on a LocalStore without a data manager into a fresh file; beside it
//   (the counter baseline_records_per_second, same run, same rows)
//   save_imported_many in batches of 500. commit_rss_growth_kib is the peak
//   resident set during the commit less the resident set before it. Targets:
//   at most 3 × the baseline's time; at most 16 MiB of growth at both sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "capture/encoding/capture_encoder.h"
#include "contract/clock.h"
#include "contract/timestamps.h"
#include "peak_memory.h"
#include "recording_inputs.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/history_sources.h"
#include "store/imports/hdt/hdt_game_decoder.h"
#include "store/imports/hdt/hdt_game_prefetch.h"
#include "store/imports/hdt/hdt_xml_stream_reader.h"
#include "store/imports/import_writer.h"
#include "store/imports/migration_batches.h"
#include "store/local_store.h"
#include "store/records/record_identity.h"
#include "store/uploads/match_wire_payload.h"
#include "support/fixtures.h"

namespace {

using lorvane::Value;
namespace fs = std::filesystem;
namespace store = lorvane::store;

const fs::path& hdt_fixture() {
    static const fs::path path = lorvane::test::shared_fixture("hdt/2017-2018/DefaultDeckStats.xml");
    return path;
}

// A file of the fixture's games repeated k times inside its own document.
fs::path repeated_games(const fs::path& folder, std::int64_t copies) {
    const std::string xml = lorvane::test::read_file(hdt_fixture());
    const std::size_t first = xml.find("<Game>");
    const std::size_t last = xml.rfind("</Game>") + std::string_view("</Game>").size();
    const fs::path path = folder / ("DefaultDeckStats-" + std::to_string(copies) + ".xml");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << xml.substr(0, first);
    for (std::int64_t i = 0; i < copies; ++i) out << std::string_view(xml).substr(first, last - first);
    out << xml.substr(last);
    return path;
}

// As the import reads: games read and decoded ahead on a second thread.
std::int64_t read_and_decode(const fs::path& path) {
    const store::HdtGameDecoder decoder;
    const store::BootstrapCutoffFilter no_cutoff;
    std::int64_t games = 0;
    store::HdtDecodedGames stream(store::HdtXmlStreamReader().games(path), decoder, no_cutoff);
    while (auto game = stream.next()) {
        ++games;
        benchmark::DoNotOptimize(game->record);
        stream.recycle(std::move(*game));
    }
    return games;
}

void BM_HdtMemory(benchmark::State& state) {
    lorvane::test::TempDir dir;
    const fs::path path = repeated_games(dir.path(), state.range(0));
    const bool reset = lorvane::bench::reset_peak_rss();
    std::int64_t games = 0;
    for (auto _ : state) games += read_and_decode(path);
    state.counters["peak_rss_kib"] = static_cast<double>(lorvane::bench::peak_rss_kib());
    state.counters["peak_reset"] = reset ? 1 : 0;
    state.SetItemsProcessed(games);
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(path)) * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_HdtMemory)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An imported HDT record of index i as the reader makes it.
Value import_record(std::int64_t i) {
    char game_id[40];
    std::snprintf(game_id, sizeof game_id, "00000000-0000-4000-8000-%012lld", static_cast<long long>(i));
    const store::MatchIdentity identity = store::MatchIdentityResolver::hdt(game_id);
    std::vector<Value> cards;
    for (int c = 0; c < 15; ++c) cards.push_back(Value::map({{"id", "CARD_" + std::to_string(c)}, {"count", 2}}));
    return Value::map({
        {"id", identity.record_id},
        {"game_key", identity.game_key},
        {"source", "hdt-local"},
        {"import_provider", "hdt"},
        {"import_data", Value::map({{"game_id", identity.source_identity},
                                    {"game_mode", "Ranked"},
                                    {"game_type", "GT_RANKED"},
                                    {"build", "25770"},
                                    {"player_cards", Value::list(cards)},
                                    {"opponent_cards", Value::list({})},
                                    {"deck_name", ""},
                                    {"region", "US"},
                                    {"rank", "5"},
                                    {"star_level", 25}})},
        {"deck", "Priest"},
        {"opponent", "Druid"},
        {"own_class", "PRIEST"},
        {"opponent_class", "DRUID"},
        {"result", "WON"},
        {"wins", 1},
        {"losses", 0},
        {"played_at", "2018-08-10"},
        {"played_at_utc", "2018-08-10T02:35:51.930609+00:00"},
        {"patch", "HDT build 25770"},
        {"format", "Standard"},
        {"rank", "Gold"},
        {"rank_level", 6},
        {"incomplete", true},
        {"classification_status", "local-import"},
    });
}

Value audit_row(const Value& record) {
    return Value::map({{"id", record["id"]},           {"provider", "hdt"},
                       {"played_at", "2018-08-10"},    {"played_at_utc", record["played_at_utc"]},
                       {"own_class", "PRIEST"},        {"opponent_class", "DRUID"},
                       {"result", "WON"},              {"rank", "Gold"},
                       {"valid", true},                {"reason_code", "valid"},
                       {"reason", "Valid for patch 1."}, {"patch", "1"}});
}

using lorvane::bench::current_rss_kib;

void BM_ImportCommit(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    double commit_seconds = 0;
    double baseline_seconds = 0;
    double growth_kib = 0;
    for (auto _ : state) {
        lorvane::test::TempDir dir;
        {
            store::LocalStore local(dir.path() / "commit" / "matches.sqlite3");
            std::int64_t next = 0;
            const store::EvaluatedSource evaluated = [&]() -> std::optional<store::EvaluatedImport> {
                if (next >= n) return std::nullopt;
                const Value record = import_record(next++);
                return store::EvaluatedImport{record, audit_row(record), std::nullopt};
            };
            lorvane::bench::reset_peak_rss();
            const long before = current_rss_kib();
            const auto start = std::chrono::steady_clock::now();
            const auto counts = store::MigrationImportWriter(local).commit(store::MigrationBatchBuilder().build(evaluated));
            commit_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            growth_kib = std::max(growth_kib, static_cast<double>(lorvane::bench::peak_rss_kib() - before));
            if (counts.valid != n) state.SkipWithError("not every record was committed");
        }
        {
            store::LocalStore local(dir.path() / "baseline" / "matches.sqlite3");
            const auto start = std::chrono::steady_clock::now();
            for (std::int64_t first = 0; first < n; first += 500) {
                std::vector<Value> rows;
                for (std::int64_t i = first; i < std::min(n, first + 500); ++i) rows.push_back(import_record(i));
                local.save_imported_many(rows);
            }
            baseline_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["records_per_second"] = static_cast<double>(n) * runs / commit_seconds;
    state.counters["baseline_records_per_second"] = static_cast<double>(n) * runs / baseline_seconds;
    state.counters["time_vs_baseline"] = commit_seconds / baseline_seconds;
    state.counters["commit_rss_growth_kib"] = growth_kib;
    state.SetItemsProcessed(n * state.iterations());
}
BENCHMARK(BM_ImportCommit)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

struct Judge {
    Value registry = lorvane::bench::bench_registry();
    Value timeline;
    std::shared_ptr<const lorvane::capture::DetectedMatchEncoder> encoder =
        lorvane::capture::CaptureEncoder::from_registry(registry);
    std::optional<store::HistoricalMatchValidator> validator;
    store::BootstrapCutoffFilter cutoff = store::BootstrapCutoffFilter::parse("2014-01-01T00:00:00+00:00");
    const date::time_zone* zone = lorvane::contract::local_time_zone();

    Judge() {
        const Value entry = Value::map({{"patch_number", "1"},
                                        {"effective_at", "2014-01-01T00:00:00+00:00"},
                                        {"patch_type", "bootstrap"},
                                        {"card_count", registry["card_count"]},
                                        {"changed_positions", Value::list({})}});
        timeline = store::checked_import_timeline(
            registry, Value::map({{"ok", true},
                                  {"timeline", Value::map({{"universe_id", registry["universe_id"]},
                                                           {"collection_hash", registry["collection_hash"]},
                                                           {"mask_bits", registry["mask_bits"]},
                                                           {"bootstrap", entry},
                                                           {"patches", Value::list({})}})}}));
        validator.emplace(timeline);
    }

    // Reads and judges every game of the file; the accepted count.
    std::int64_t run(const fs::path& path, std::int64_t& games, double now) const {
        const store::HdtGameDecoder decoder;
        std::int64_t accepted = 0;
        store::HdtDecodedGames stream(store::HdtXmlStreamReader().games(path), decoder, cutoff);
        while (true) {
            std::optional<store::HdtDecodedGame> game;
            try {
                game = stream.next();
            } catch (const lorvane::Error&) {
                break;
            }
            if (!game) break;
            ++games;
            try {
                // The decoder's timestamp, the cutoff and decode, done ahead.
                if (game->failure) std::rethrow_exception(game->failure);
                if (game->before_cutoff) {
                    stream.recycle(std::move(*game));
                    continue;
                }
                const Value& record = game->record;
                store::ImportedMatchRecord judged =
                    store::judge_imported_match_record(record, registry, encoder, store::ImportedRecordForm::normalized,
                                                       lorvane::contract::SYSTEM_CLOCK, zone);
                if (!judged.record) {
                    benchmark::DoNotOptimize(judged.refusal);
                    stream.recycle(std::move(*game));
                    continue;
                }
                const Value& canonical = *judged.record;
                const Value payload = store::historical_match_payload(
                    canonical, store::build_match_wire_payload(canonical, registry, now));
                benchmark::DoNotOptimize(validator->validate(payload, now));
                ++accepted;
            } catch (const lorvane::Error&) {
            }
            stream.recycle(std::move(*game));
        }
        return accepted;
    }
};

void BM_HdtReadJudge(benchmark::State& state, fs::path path) {
    static const Judge judge;
    const double now = lorvane::contract::SYSTEM_CLOCK.wall_time();
    std::int64_t games = 0;
    std::int64_t per_pass = 0;
    for (auto _ : state) {
        std::int64_t pass = 0;
        benchmark::DoNotOptimize(judge.run(path, pass, now));
        games += pass;
        per_pass = pass;
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(path));
    state.SetItemsProcessed(games);
    state.SetBytesProcessed(size * static_cast<std::int64_t>(state.iterations()));
    state.counters["games"] = static_cast<double>(per_pass);
    state.counters["bytes"] = static_cast<double>(size);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_HdtReadJudge/DefaultDeckStats", BM_HdtReadJudge, hdt_fixture())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (const char* file = std::getenv("LORVANE_HDT_BENCH_FILE"); file != nullptr && *file != '\0') {
        benchmark::RegisterBenchmark("BM_HdtReadJudge/LORVANE_HDT_BENCH_FILE", BM_HdtReadJudge, fs::path(file))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
