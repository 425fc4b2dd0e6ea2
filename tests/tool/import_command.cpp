// import hdt FILE --registry REGISTRY.json [--bootstrap ISO] [--now ISO]
//   walks the games of one HDT file in document order with the real stream
//   reader, decoder and cutoff (no de-duplication) and judges each decoded
//   record as the tracker import does, against a one-entry timeline of the
//   registry (bootstrap "1" at --bootstrap, default 2014-01-01T00:00:00+00:00).
//   One compact JSON line per game, then the summary
//   {"games","accepted","refused":{reason:count},"file_error"}.
// import commit ACCOUNT-DIR FILE --registry REGISTRY.json [--hold-ms N] [--peak-rss yes]
//   reads the file with read_hdt_history, stages every record with the
//   accepted audit row of the bootstrap entry and commits through the data
//   manager of ACCOUNT-DIR/matches.sqlite3; the checkpoint function prints
//   "checkpoint", sleeps N ms and answers the source's checkpoint. Prints the
//   counts; with --peak-rss, then {"peak_rss_kib":N}, the peak resident set
//   of this process image (VmHWM), which a parent's memory never inflates.
// import hearthstone PATH [--since ISO]
//   reads the saved log sessions of an install folder, its Logs folder or one
//   session folder with read_hearthstone_history (the cutoff --since) and
//   prints one compact JSON line {"files","scanned_games",
//   "skipped_before_bootstrap","incomplete_games","errors","records"}, each
//   record {"id","game_key","played_at_utc","result","own_class",
//   "opponent_class","own_hero_id","opponent_hero_id","deck","region","patch",
//   "player_deckstring","opponent_cards":[[id,count],...]}, newest first.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "base/json_append.h"
#include "base/text.h"
#include "capture/encoding/capture_encoder.h"
#include "contract/timestamps.h"
#include "store/imports/hdt/hdt_game_decoder.h"
#include "store/imports/hdt/hdt_game_prefetch.h"
#include "store/imports/hdt/hdt_history.h"
#include "store/imports/hdt/hdt_xml_stream_reader.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/history_sources.h"
#include "store/imports/import_audit.h"
#include "store/imports/import_checkpoints.h"
#include "store/imports/migration_batches.h"
#include "store/imports/saved_logs/hearthstone_history.h"
#include "store/persistent_data.h"
#include "store/uploads/match_wire_payload.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;
namespace store = lorvane::store;

constexpr std::string_view DEFAULT_BOOTSTRAP = "2014-01-01T00:00:00+00:00";

int import_usage() {
    std::cerr << "usage: import hdt FILE --registry REGISTRY.json [--bootstrap ISO] [--now ISO]\n"
                 "       import commit ACCOUNT-DIR FILE --registry REGISTRY.json [--hold-ms N] [--peak-rss yes]\n"
                 "       import hearthstone PATH [--since ISO]\n";
    return 2;
}

Value import_read_json_file(const std::string& path) {
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::FileError("Cannot read " + path + ": " + std::strerror(file.error));
    return lorvane::parse_json(file.bytes);
}

// The registry's one-entry timeline, checked as the import loader checks it.
Value bootstrap_timeline(const Value& registry, std::string_view bootstrap) {
    const Value timeline = Value::map({
        {"universe_id", registry["universe_id"]},
        {"collection_hash", registry["collection_hash"]},
        {"mask_bits", registry["mask_bits"]},
        {"bootstrap", Value::map({{"patch_number", "1"},
                                  {"effective_at", std::string(bootstrap)},
                                  {"patch_type", "bootstrap"},
                                  {"card_count", registry["card_count"]},
                                  {"changed_positions", Value::list({})}})},
        {"patches", Value::list({})},
    });
    return store::checked_import_timeline(registry, Value::map({{"ok", true}, {"timeline", timeline}}));
}

double epoch_seconds(lorvane::UtcTime instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

Value card_pairs(const Value& cards) {
    Value::Items pairs;
    if (cards.is_sequence()) {
        for (const Value& card : cards.items()) pairs.push_back(Value::list({card["id"], card["count"]}));
    }
    return Value::list(std::move(pairs));
}

// The one compact format of the game lines (never destroyed: lines may be
// written while the process ends).
const lorvane::JsonFormat& import_compact_format() {
    static const lorvane::JsonFormat& compact = *new lorvane::JsonFormat(lorvane::JsonFormat::compact());
    return compact;
}

// A card id written as JSON: ids of letters, digits and underscores as
// they are, any other through the writer.
void append_card_field(std::string& line, const Value& value, const lorvane::JsonFormat& compact) {
    if (value.is_string()) {
        const std::string& text = value.as_string();
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (plain) {
            line += '"';
            line += text;
            line += '"';
            return;
        }
    } else if (value.is_int()) {
        char digits[24];
        const auto written = std::to_chars(std::begin(digits), std::end(digits), value.as_int());
        line.append(digits, written.ptr);
        return;
    }
    lorvane::append_json(line, value, compact);
}

// A member of a card's map: the entry at `usual` when it has that key (the
// decoder writes "id" then "count"), else the lookup's answer.
const Value& card_member(const Value& card, std::string_view key, std::size_t usual) {
    if (card.is_map()) {
        const auto& entries = card.as_map().entries();
        if (usual < entries.size() && entries[usual].first == key) return entries[usual].second;
    }
    return card[key];
}

// `[id,count]` of a card whose id is a short plain text and whose count is an
// integer, after `lead`, in one piece; false for any other card.
bool append_plain_card_pair(std::string& line, std::string_view lead, const Value& id, const Value& count) {
    if (!id.is_string() || !count.is_int()) return false;
    const std::string& text = id.as_string();
    char pair[96];
    if (text.size() > sizeof pair - lead.size() - 28) return false;
    char* at = std::copy(lead.begin(), lead.end(), pair);
    *at++ = '"';
    for (const char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
        *at++ = c;
    }
    *at++ = '"';
    *at++ = ',';
    at = std::to_chars(at, std::end(pair), count.as_int()).ptr;
    *at++ = ']';
    line.append(pair, at);
    return true;
}

// write_json(card_pairs(cards)) appended to the line, without the pairs as values.
void append_card_pairs(std::string& line, const Value& cards) {
    const lorvane::JsonFormat& compact = import_compact_format();
    line += '[';
    if (cards.is_sequence()) {
        bool first = true;
        for (const Value& card : cards.items()) {
            const std::string_view lead = first ? "[" : ",[";
            first = false;
            const Value& id = card_member(card, "id", 0);
            const Value& count = card_member(card, "count", 1);
            if (append_plain_card_pair(line, lead, id, count)) continue;
            line += lead;
            append_card_field(line, id, compact);
            line += ',';
            append_card_field(line, count, compact);
            line += ']';
        }
    }
    line += ']';
}

// One member of the line's map: `key` is the member's name as JSON with its
// separator (",\"name\":"), written as the compact writer writes it.
void append_line_member(std::string& line, std::string_view key, const Value& value) {
    line += key;
    lorvane::append_json(line, value, import_compact_format());
}

void append_line_text(std::string& line, std::string_view key, std::string_view text) {
    line += key;
    lorvane::append_json_text(line, text, import_compact_format());
}

// The per-game line: the reader's fields of the record (null when absent),
// then the judgement; the compact JSON of one map, written member by member
// in its order, each value through the writer.
std::string game_line(std::int64_t ordinal, const std::string& game_id, const Value* record,
                      const std::optional<std::string>& played_at_utc, std::string_view decision,
                      std::string_view reason, const Value& error, const Value& patch_number) {
    static const Value& empty = *new Value(Value::map({}));
    const Value& r = record != nullptr ? *record : empty;
    const Value& data = r["import_data"];
    std::string line;
    line.reserve(2048);
    line += "{\"ordinal\":";
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), ordinal);
    line.append(digits, written.ptr);
    append_line_text(line, ",\"game_id\":", game_id);
    append_line_member(line, ",\"id\":", r["id"]);
    if (record == nullptr && played_at_utc) {
        append_line_text(line, ",\"played_at_utc\":", *played_at_utc);
        append_line_text(line, ",\"played_at\":", std::string_view(*played_at_utc).substr(0, 10));
    } else {
        append_line_member(line, ",\"played_at_utc\":", r["played_at_utc"]);
        append_line_member(line, ",\"played_at\":", r["played_at"]);
    }
    append_line_member(line, ",\"result\":", r["result"]);
    append_line_member(line, ",\"wins\":", r["wins"]);
    append_line_member(line, ",\"losses\":", r["losses"]);
    append_line_member(line, ",\"game_mode\":", data["game_mode"]);
    append_line_member(line, ",\"game_type\":", data["game_type"]);
    append_line_member(line, ",\"format\":", r["format"]);
    append_line_member(line, ",\"region\":", data["region"]);
    append_line_member(line, ",\"rank_text\":", data["rank"]);
    append_line_member(line, ",\"star_level\":", data["star_level"]);
    append_line_member(line, ",\"rank\":", r["rank"]);
    append_line_member(line, ",\"legend_rank\":", r["legend_rank"]);
    append_line_member(line, ",\"rank_level\":", r["rank_level"]);
    append_line_member(line, ",\"build\":", data["build"]);
    append_line_member(line, ",\"patch\":", r["patch"]);
    append_line_member(line, ",\"deck_name\":", data["deck_name"]);
    append_line_member(line, ",\"deck\":", r["deck"]);
    append_line_member(line, ",\"opponent\":", r["opponent"]);
    append_line_member(line, ",\"own_class\":", r["own_class"]);
    append_line_member(line, ",\"opponent_class\":", r["opponent_class"]);
    line += ",\"player_cards\":";
    if (record != nullptr) {
        append_card_pairs(line, data["player_cards"]);
    } else {
        line += "null";
    }
    line += ",\"opponent_cards\":";
    if (record != nullptr) {
        append_card_pairs(line, data["opponent_cards"]);
    } else {
        line += "null";
    }
    append_line_text(line, ",\"decision\":", decision);
    append_line_text(line, ",\"reason\":", reason);
    append_line_member(line, ",\"error\":", error);
    append_line_member(line, ",\"patch_number\":", patch_number);
    line += '}';
    return line;
}

// Loads the shipped card catalog (CaptureEncoder::default_catalog) on a
// thread of its own; the encoder then finds it made, or waits for it. A
// catalog that cannot load is left unmade here and fails again, with its own
// error, when the encoder asks for it. Without a thread the encoder loads it.
std::jthread start_import_catalog_load() {
    try {
        return std::jthread([] {
            try {
                (void)lorvane::capture::CaptureEncoder::default_catalog();
            } catch (...) {
                // Raised again in its place.
            }
        });
    } catch (const std::system_error&) {
        return {};
    }
}

// The game lines on standard output, gathered and written 64 KiB at a time;
// what is gathered goes out before anything else is written there, and when
// the command ends, also through an exception.
class ImportLineOutput {
public:
    // Standard output's own buffer as large (nothing is written there before).
    ImportLineOutput() {
        std::setvbuf(stdout, nullptr, _IOFBF, CHUNK);
        pending_.reserve(CHUNK + 4096);
    }
    ImportLineOutput(const ImportLineOutput&) = delete;
    ImportLineOutput& operator=(const ImportLineOutput&) = delete;
    ~ImportLineOutput() { flush(); }

    void line(const std::string& text) {
        pending_ += text;
        pending_ += '\n';
        if (pending_.size() >= CHUNK) flush();
    }
    void flush() {
        if (pending_.empty()) return;
        std::cout.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
        pending_.clear();
    }

private:
    static constexpr std::size_t CHUNK = std::size_t{1} << 16;
    std::string pending_;
};

// Hands a decoded game back to its reading thread when the loop is done with it.
struct ImportRecycled {
    ImportRecycled(store::HdtDecodedGames& from, store::HdtDecodedGame& done) : games(from), game(done) {}
    store::HdtDecodedGames& games;
    store::HdtDecodedGame& game;
    ImportRecycled(const ImportRecycled&) = delete;
    ImportRecycled& operator=(const ImportRecycled&) = delete;
    ~ImportRecycled() { games.recycle(std::move(game)); }
};

int run_hdt(const lorvane::tool::Args& args) {
    if (args.size() < 2) return import_usage();
    const std::filesystem::path file = args[1];
    std::optional<std::string> registry_path;
    std::string bootstrap(DEFAULT_BOOTSTRAP);
    std::optional<std::string> now_text;
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return import_usage();
        if (args[i] == "--registry") {
            registry_path = args[i + 1];
        } else if (args[i] == "--bootstrap") {
            bootstrap = args[i + 1];
        } else if (args[i] == "--now") {
            now_text = args[i + 1];
        } else {
            return import_usage();
        }
    }
    if (!registry_path) return import_usage();
    if (!std::filesystem::is_regular_file(file)) {
        throw lorvane::FileError("Cannot open " + file.string() + ": " + std::strerror(ENOENT));
    }
    // The shipped card catalog, the largest part of the start, loads on a
    // thread of its own while the registry is read and the timeline checked.
    const std::jthread catalog_loader = start_import_catalog_load();
    // The games are read and decoded on their own thread from here on, while
    // the registry, the card catalog and the timeline load. (A cutoff or a
    // decoder that cannot be made here fails again, in its place, below.)
    std::optional<store::BootstrapCutoffFilter> early_cutoff;
    std::optional<store::HdtGameDecoder> early_decoder;
    std::optional<store::HdtDecodedGames> stream;
    try {
        early_cutoff = store::BootstrapCutoffFilter::parse(bootstrap);
        early_decoder.emplace();
        stream.emplace(store::HdtXmlStreamReader().games(file), *early_decoder, *early_cutoff);
    } catch (const std::exception&) {
        stream.reset();
    }
    const Value registry = import_read_json_file(*registry_path);
    // The timeline, its validator and the audit rows' builder are made while
    // the catalog still loads; a failure among them is raised after the
    // encoder is made, where it was raised before the catalog moved to its
    // own thread (a registry the encoder refuses still fails as the encoder
    // says).
    Value timeline;
    std::optional<store::HistoricalMatchValidator> validator_slot;
    std::optional<store::HistoryAuditBuilder> audits_slot;
    std::exception_ptr setup_failure;
    try {
        timeline = bootstrap_timeline(registry, bootstrap);
        validator_slot.emplace(timeline);
        audits_slot.emplace(registry, timeline);
    } catch (...) {
        setup_failure = std::current_exception();
    }
    // The registry's universe is indexed too before the encoder waits for the catalog.
    auto universe = lorvane::capture::CaptureEncoder::prepare_universe(registry);
    const auto encoder = lorvane::capture::CaptureEncoder::from_registry(registry, std::move(universe));
    if (setup_failure) std::rethrow_exception(setup_failure);
    const store::HistoricalMatchValidator& validator = *validator_slot;
    const store::HistoryAuditBuilder& audits = *audits_slot;
    const store::BootstrapCutoffFilter cutoff = store::BootstrapCutoffFilter::parse(bootstrap);
    const double now = now_text ? epoch_seconds(lorvane::parse_iso_time(*now_text).instant())
                                : lorvane::contract::SYSTEM_CLOCK.wall_time();
    if (!stream) {
        early_cutoff = cutoff;
        early_decoder.emplace();
        stream.emplace(store::HdtXmlStreamReader().games(file), *early_decoder, *early_cutoff);
    }
    const std::string name = file.filename().string();

    // The host's zone, found once (as the decoder finds it).
    const date::time_zone* const zone = lorvane::contract::local_time_zone();
    std::int64_t games = 0;
    std::int64_t accepted = 0;
    std::map<std::string, std::int64_t> refused;
    Value file_error;
    ImportLineOutput output;
    const auto print = [&output](const Value& line) {
        output.flush();
        std::cout << lorvane::write_json(line, lorvane::JsonFormat::compact()) << '\n';
    };
    const auto print_line = [&output](const std::string& line) { output.line(line); };
    try {
        while (std::optional<store::HdtDecodedGame> decoded = stream->next()) {
            const ImportRecycled recycled(*stream, *decoded);
            ++games;
            const store::RawHdtGame* game = &decoded->raw;
            const store::HdtNode& node = *game->node;
            const std::string game_id = store::HdtGameDecoder::direct_text(node, "GameId", store::HDT_UNKNOWN_GAME);
            std::optional<lorvane::UtcTime> start;
            const Value& record = decoded->record;
            try {
                // decoder->timestamp(node), the cutoff and decoder->decode, done ahead.
                start = decoded->start;
                if (decoded->failure) std::rethrow_exception(decoded->failure);
                if (decoded->before_cutoff) {
                    ++refused["before_bootstrap"];
                    print_line(game_line(game->ordinal, game_id, nullptr, lorvane::iso_utc_text(*start), "skipped",
                                    "before_bootstrap", Value(), Value()));
                    continue;
                }
            } catch (const lorvane::Error& e) {
                ++refused["parser_error"];
                const std::string line = name + " / " + game_id + ": " + e.what();
                print_line(game_line(game->ordinal, game_id, nullptr,
                                start ? std::optional<std::string>(lorvane::iso_utc_text(*start)) : std::nullopt,
                                "error", "parser_error", line, Value()));
                continue;
            }
            std::optional<Value> canonical;
            std::optional<Value> payload;
            const auto refuse = [&](std::string_view error) {
                const Value row = audits.rejected(record, error, canonical ? &*canonical : nullptr,
                                                  payload ? &*payload : nullptr, now);
                const std::string reason = row["reason_code"].as_string();
                ++refused[reason];
                print_line(game_line(game->ordinal, game_id, &record, std::nullopt, "refused", reason, Value(error),
                                     Value()));
            };
            try {
                // The decoder's record is normalised already.
                store::ImportedMatchRecord judged = store::judge_imported_match_record(
                    record, registry, encoder, store::ImportedRecordForm::normalized, lorvane::contract::SYSTEM_CLOCK, zone);
                if (!judged.record) {
                    refuse(judged.refusal);
                    continue;
                }
                canonical = std::move(judged.record);
                payload = store::historical_match_payload(
                    *canonical, store::build_match_wire_payload(*canonical, registry, now));
                const Value entry = validator.validate(*payload, now);
                ++accepted;
                print_line(game_line(game->ordinal, game_id, &record, std::nullopt, "accepted", "valid", Value(),
                                entry["patch_number"]));
            } catch (const lorvane::Error& e) {
                refuse(e.what());
            }
        }
    } catch (const lorvane::Error& e) {
        file_error = name + ": " + e.what();
    }
    std::vector<Value::Entry> counts;
    for (const auto& [reason, count] : refused) counts.emplace_back(reason, count);
    print(Value::map({{"games", games},
                      {"accepted", accepted},
                      {"refused", Value::map(std::move(counts))},
                      {"file_error", file_error}}));
    return 0;
}

// VmHWM of /proc/self/status in KiB (0 when it cannot be read). Unlike the
// rusage peak it belongs to this process image alone: the memory of the
// process that started us is not counted.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

int run_commit(const lorvane::tool::Args& args) {
    if (args.size() < 3) return import_usage();
    const std::filesystem::path account = args[1];
    const std::string file = args[2];
    std::optional<std::string> registry_path;
    std::int64_t hold_ms = 0;
    bool peak_rss = false;
    for (std::size_t i = 3; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return import_usage();
        if (args[i] == "--registry") {
            registry_path = args[i + 1];
        } else if (args[i] == "--peak-rss") {
            if (args[i + 1] != "yes") return import_usage();
            peak_rss = true;
        } else if (args[i] == "--hold-ms") {
            const auto value = lorvane::read_int(Value(args[i + 1]));
            if (!value || *value < 0) return import_usage();
            hold_ms = *value;
        } else {
            return import_usage();
        }
    }
    if (!registry_path) return import_usage();
    const Value registry = import_read_json_file(*registry_path);
    const Value timeline = bootstrap_timeline(registry, DEFAULT_BOOTSTRAP);
    const store::HistoryAuditBuilder audits(registry, timeline);
    store::PersistentDataManager manager(account / "matches.sqlite3");
    const store::HdtSourceReport report = store::read_hdt_history(file);

    std::size_t next = 0;
    const store::EvaluatedSource evaluated = [&]() -> std::optional<store::EvaluatedImport> {
        if (next >= report.records.size()) return std::nullopt;
        const Value& record = report.records[next++];
        return store::EvaluatedImport{record, audits.accepted(record, timeline["bootstrap"]), std::nullopt};
    };
    const auto evaluated_count = static_cast<std::int64_t>(report.records.size());
    const std::string key = store::migration_key("hdt", file, store::checkpoint_universe(registry));
    const std::function<std::optional<store::MigrationCheckpoint>()> checkpoint = [&] {
        std::cout << "checkpoint\n" << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        return std::optional<store::MigrationCheckpoint>(store::MigrationCheckpoint{
            key, Value::map({{"completed", true},
                             {"report", Value::map({{"provider", "hdt"}, {"evaluated", evaluated_count}})}})});
    };
    const store::MigrationImportCounts counts = manager.apply_history_import_batches(
        store::MigrationBatchBuilder(store::MigrationBudget(500)).build(evaluated), checkpoint);
    std::cout << lorvane::write_json(counts.to_value(), lorvane::JsonFormat::compact()) << '\n';
    if (peak_rss) std::cout << R"({"peak_rss_kib":)" << peak_rss_kib() << "}\n";
    return 0;
}

Value saved_log_line(const Value& record) {
    const Value& data = record["import_data"];
    return Value::map({
        {"id", record["id"]},
        {"game_key", record["game_key"]},
        {"played_at_utc", record["played_at_utc"]},
        {"result", record["result"]},
        {"own_class", record["own_class"]},
        {"opponent_class", record["opponent_class"]},
        {"own_hero_id", record["own_hero_id"]},
        {"opponent_hero_id", record["opponent_hero_id"]},
        {"deck", record["deck"]},
        {"region", data["region"]},
        {"patch", record["patch"]},
        {"player_deckstring", data["player_deckstring"]},
        {"opponent_cards", card_pairs(data["opponent_cards"])},
    });
}

int run_hearthstone(const lorvane::tool::Args& args) {
    if (args.size() != 2 && args.size() != 4) return import_usage();
    std::optional<std::string> since;
    if (args.size() == 4) {
        if (args[2] != "--since") return import_usage();
        since = args[3];
    }
    const store::SavedLogSourceReport report = store::read_hearthstone_history(args[1], since);
    Value::Items records;
    for (const Value& record : report.records) records.push_back(saved_log_line(record));
    const Value source = report.to_value();
    const Value line = Value::map({
        {"files", source["files"]},
        {"scanned_games", report.scanned_games},
        {"skipped_before_bootstrap", report.skipped_before_bootstrap},
        {"incomplete_games", report.incomplete_games},
        {"errors", source["errors"]},
        {"records", Value::list(std::move(records))},
    });
    std::cout << lorvane::write_json(line, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

int import_command(const lorvane::tool::Args& args) {
    if (args.empty()) return import_usage();
    if (args[0] == "hdt") return run_hdt(args);
    if (args[0] == "commit") return run_commit(args);
    if (args[0] == "hearthstone") return run_hearthstone(args);
    return import_usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("import", import_command);
