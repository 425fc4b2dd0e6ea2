// The one-time history upload: one import per account and card universe,
// started, sent in batches and finished; its state is kept in the state
// folder (history-import.json) and the matches of every batch in
// history-imports.jsonl.

#include <string>

#include "base/json.h"
#include "base/uuid.h"
#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"
#include "devserver/sample_kit.h"

namespace lorvane::devserver {

namespace {

constexpr const char* IMPORT_RECORD = "history-import.json";
// Told to the client in the start answer; the batch route does not measure batches against it.
constexpr std::int64_t IMPORT_TARGET_BYTES = 80000;

// The record before any upload. The two flags then move from start true, resume false to start
// false, resume true while an import is open, and to both false once it is finished.
Value import_fresh() {
    return Value::map({{"can_start", true}, {"can_resume", false}, {"universe_uid", SAMPLE_UNIVERSE_UID}});
}

// Used means that the import can be neither started nor resumed. An open import also has can_start
// false, so can_resume has to be tested too.
bool import_used(const Value& status) {
    return status["can_start"] == Value(false) && !(status["can_resume"] == Value(true));
}

// The import the body names, when it is the one that is open; else the
// refusal.
std::optional<test::Answer> refuse_import(const Value& status, const std::optional<Value>& body) {
    // This check comes first because the next one dereferences the body. Callers rely on it as
    // well: once nothing is refused, they read the body without testing it again.
    if (!body) return error_answer(400, "INVALID_JSON", "The body is not a JSON object");
    // A matching id is not enough. A finished import keeps its id in the record, and only
    // can_resume being false turns away later batches or a second finish.
    if (!((*body)["import_id"] == status["import_id"]) || !(status["can_resume"] == Value(true))) {
        return error_answer(404, "IMPORT_NOT_FOUND", "No open history import with that id");
    }
    return std::nullopt;
}

}  // namespace

void add_import_routes(const RouteAdder& add, DevState& state) {
    add("GET", "/imports/hdt/status", [&state](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        return value_answer(state.record(IMPORT_RECORD, import_fresh()));
    });
    add("POST", "/imports/hdt/start", [&state](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        // The body only has to be an object; none of its fields is read.
        if (!body_object(request)) return error_answer(400, "INVALID_JSON", "The body is not a JSON object");
        const DevSampleKit* kit = state.kit();
        // The start answer needs the kit's timeline, so this is the one import route that cannot
        // work without a kit.
        if (kit == nullptr) return error_answer(503, "IMPORT_UNAVAILABLE", "No card universe is published");
        const Value status = state.record(IMPORT_RECORD, import_fresh());
        if (import_used(status)) {
            return value_answer(
                Value::map({{"error", Value::map({{"code", "IMPORT_ALREADY_USED"},
                                                  {"message", "The history upload of this universe is used"},
                                                  {"details", Value::map({{"universe_uid", SAMPLE_UNIVERSE_UID}})}})}}),
                409);
        }
        // A resumable import is named again.
        const std::string id = status["can_resume"] == Value(true) && status["import_id"].is_string()
                                   ? status["import_id"].as_string()
                                   : uuid4();
        // Saved before the answer goes out, so the first batch already finds its id in the record.
        // Starting again while the import is open writes the same id back, which makes a repeated
        // start harmless to batches already sent.
        state.set_record(IMPORT_RECORD, Value::map({{"can_start", false},
                                                    {"can_resume", true},
                                                    {"universe_uid", SAMPLE_UNIVERSE_UID},
                                                    {"import_id", id}}));
        return value_answer(Value::map({{"import_id", id},
                                        {"universe_uid", SAMPLE_UNIVERSE_UID},
                                        {"timeline", kit->timeline()},
                                        {"target_bytes", IMPORT_TARGET_BYTES}}));
    });
    add("POST", "/imports/hdt/batch", [&state](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        const std::optional<Value> body = body_object(request);
        if (auto refused = refuse_import(state.record(IMPORT_RECORD, import_fresh()), body)) return *refused;
        const Value& matches = (*body)["matches"];
        // The index must be an integer but is not compared with earlier ones, so a batch sent
        // twice is appended twice. An empty list is accepted too.
        if (!matches.is_list() || !(*body)["batch_index"].is_int()) {
            return error_answer(400, "INVALID_BATCH", "A batch needs its batch_index and a list of matches");
        }
        // The whole body is kept, so each line carries its import_id and batch_index beside the
        // matches.
        state.append_line("history-imports.jsonl", write_json(*body, JsonFormat::compact()));
        // Matches are counted, not examined one by one: a list of 25 answers accepted 25 and
        // rejected 0.
        return value_answer(Value::map({{"ok", true}, {"accepted", static_cast<std::int64_t>(matches.size())},
                                        {"rejected", 0}}));
    });
    add("POST", "/imports/hdt/finish", [&state](const test::LoggedRequest& request) {
        if (auto refused = refuse_unsigned(request, state)) return *refused;
        const std::optional<Value> body = body_object(request);
        const Value status = state.record(IMPORT_RECORD, import_fresh());
        if (auto refused = refuse_import(status, body)) return *refused;
        // Both flags false is what import_used looks for, so the next start gets the 409. The id
        // is carried over from the status read above, since this record replaces the former one.
        state.set_record(IMPORT_RECORD, Value::map({{"can_start", false},
                                                    {"can_resume", false},
                                                    {"universe_uid", SAMPLE_UNIVERSE_UID},
                                                    {"import_id", status["import_id"]}}));
        return value_answer(Value::map({{"ok", true}, {"status", "queued"}}));
    });
}

}  // namespace lorvane::devserver
