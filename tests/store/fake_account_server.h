#pragma once

// The account server's /match endpoint on HTTPS over loopback for the upload
// tests: it keeps every body it accepted by "client_match_id", answers a
// receipt echoing the id ("duplicate" true when it already held it), and
// follows a per-test script of answers first. It also serves the history
// import endpoints (/imports/hdt/*): start names the same import id until
// finish, every part received is kept under its index, and status answers
// what the test set.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/uuid.h"
#include "base/value.h"
#include "support/loopback_server.h"
#include "support/test_pki.h"

namespace lorvane::test {

class FakeAccountServer {
public:
    // One scripted answer: given the posted body and whether the server held
    // its id before, the answer to send. `keep` tells whether the server now
    // holds the body (it processed it, whatever reached the client).
    struct Step {
        std::function<Answer(const Value& body, bool held)> answer;
        bool keep = false;
    };

    explicit FakeAccountServer(const ServerCertificate& certificate) : server_(certificate) {
        server_.handle("POST", "/match", [this](const LoggedRequest& request) { return answer(request); });
        for (const char* path : {"/imports/hdt/start", "/imports/hdt/batch", "/imports/hdt/finish",
                                 "/imports/hdt/r2-ticket", "/imports/hdt/r2-confirm", "/imports/hdt/r2-finish"}) {
            server_.handle("POST", path, [this, path](const LoggedRequest& request) {
                return history_answer(path, request);
            });
        }
        server_.handle("GET", "/imports/hdt/status", [this](const LoggedRequest&) {
            std::lock_guard lock(mutex_);
            return json_answer(history_status_);
        });
    }

    // The serving thread writes the members below: it is stopped and joined
    // before any of them is destroyed.
    ~FakeAccountServer() { server_.stop(); }
    FakeAccountServer(const FakeAccountServer&) = delete;
    FakeAccountServer& operator=(const FakeAccountServer&) = delete;

    // --- history import ------------------------------------------------------

    // Fields of every start answer besides "import_id" (universe_uid,
    // timeline, transport, target_bytes).
    void history_start_fields(Value fields) {
        std::lock_guard lock(mutex_);
        start_fields_ = std::move(fields);
    }
    // The answer of GET /imports/hdt/status (an empty object until set).
    void history_status(Value answer) {
        std::lock_guard lock(mutex_);
        history_status_ = std::move(answer);
    }
    // The import id the next start names when no import is open.
    void history_next_import_id(std::string id) {
        std::lock_guard lock(mutex_);
        next_import_id_ = std::move(id);
    }
    // Scripted answers of one history path, used up before the default ones.
    void history_script(const std::string& path, std::vector<Step> steps) {
        std::lock_guard lock(mutex_);
        auto& queue = history_steps_[path];
        queue.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    }
    // Called on the server's thread with each history request's path and
    // body before it is answered (it may block).
    void on_history(std::function<void(const std::string& path, const Value& body)> hook) {
        std::lock_guard lock(mutex_);
        history_hook_ = std::move(hook);
    }
    // The r2-ticket answer for a ticket request body.
    void history_ticket(std::function<Value(const Value& body)> ticket) {
        std::lock_guard lock(mutex_);
        ticket_ = std::move(ticket);
    }
    // The "matches" of each batch received (compact JSON), per index, every
    // time it came.
    [[nodiscard]] std::map<std::int64_t, std::vector<std::string>> history_parts() const {
        std::lock_guard lock(mutex_);
        return parts_;
    }
    // The history requests as (path, body) in arrival order.
    [[nodiscard]] std::vector<std::pair<std::string, Value>> history_requests() const {
        std::lock_guard lock(mutex_);
        return history_log_;
    }
    [[nodiscard]] std::vector<std::string> history_paths() const {
        std::vector<std::string> out;
        for (const auto& [path, body] : history_requests()) out.push_back(path);
        return out;
    }

    [[nodiscard]] LoopbackServer& server() noexcept { return server_; }
    [[nodiscard]] std::string origin() const { return server_.url(""); }

    // Steps are used up in order, one per request; with none left the
    // server answers a receipt.
    void script(std::vector<Step> steps) {
        std::lock_guard lock(mutex_);
        steps_.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    }
    // Called with each posted body before it is answered.
    void on_request(std::function<void(const Value& body)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    // Receipt fields added to every echoed receipt (for example the archetypes).
    void receipt_fields(Value fields) {
        std::lock_guard lock(mutex_);
        receipt_fields_ = std::move(fields);
    }

    [[nodiscard]] std::map<std::string, Value> held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // Every /match body received, in order.
    [[nodiscard]] std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const LoggedRequest& request : server_.requests()) {
            if (request.target == "/match") out.push_back(request.body);
        }
        return out;
    }

    // The receipt the server would send for a body.
    [[nodiscard]] static Answer receipt(const Value& body, bool held, const Value& extra = Value::map({})) {
        std::vector<Value::Entry> fields{{"ok", true}, {"client_match_id", body["client_match_id"]}, {"duplicate", held}};
        if (extra.is_map()) {
            for (const auto& entry : extra.as_map()) fields.push_back(entry);
        }
        return Answer{.body = write_json(Value::map(std::move(fields))), .content_type = "application/json"};
    }
    [[nodiscard]] static Step status(int code, std::string body = {}, HeaderList headers = {}) {
        return {[code, body, headers](const Value&, bool) {
                    return Answer{.status = code, .headers = headers, .body = body, .content_type = "application/json"};
                },
                false};
    }
    [[nodiscard]] static Step echo(Value extra = Value::map({})) {
        return {[extra](const Value& body, bool held) { return receipt(body, held, extra); }, true};
    }
    // No answer within the time: the client's time-out passes first.
    [[nodiscard]] static Step silence(std::chrono::milliseconds time) {
        return {[time](const Value&, bool) { return Answer{.delay = time}; }, false};
    }
    // The body is taken and kept, then the connection dies before the answer.
    [[nodiscard]] static Step dropped() {
        return {[](const Value&, bool) { return Answer{.drop_connection = true}; }, true};
    }
    [[nodiscard]] static Step raw(std::string body) {
        return {[body](const Value&, bool) { return Answer{.body = body, .content_type = "application/json"}; },
                false};
    }

private:
    static Answer json_answer(const Value& body) {
        return Answer{.body = write_json(body), .content_type = "application/json"};
    }

    Answer history_answer(const std::string& path, const LoggedRequest& request) {
        Value body;
        try {
            body = parse_json(request.body);
        } catch (const std::exception&) {
            return Answer{.status = 400, .body = R"({"error":{"code":"BAD_JSON","message":"Bad JSON"}})"};
        }
        std::function<void(const std::string&, const Value&)> hook;
        {
            std::lock_guard lock(mutex_);
            history_log_.emplace_back(path, body);
            hook = history_hook_;
        }
        if (hook) hook(path, body);
        std::lock_guard lock(mutex_);
        auto& queue = history_steps_[path];
        if (!queue.empty()) {
            Step step = std::move(queue.front());
            queue.pop_front();
            return step.answer(body, false);
        }
        if (path == "/imports/hdt/start") {
            if (open_import_.empty()) open_import_ = next_import_id_.empty() ? uuid4() : next_import_id_;
            std::vector<Value::Entry> fields{{"ok", true}, {"import_id", open_import_}};
            if (start_fields_.is_map()) {
                for (const auto& entry : start_fields_.as_map()) fields.push_back(entry);
            }
            return json_answer(Value::map(std::move(fields)));
        }
        if (path == "/imports/hdt/batch") {
            parts_[body["batch_index"].as_int()].push_back(write_json(body["matches"], JsonFormat::compact()));
            return json_answer(Value::map({{"ok", true}, {"rejected", 0}}));
        }
        if (path == "/imports/hdt/r2-ticket") {
            return json_answer(ticket_ ? ticket_(body) : Value::map({{"already_uploaded", true}}));
        }
        if (path == "/imports/hdt/r2-confirm") return json_answer(Value::map({{"ok", true}, {"rejected", 0}}));
        open_import_.clear();
        return json_answer(Value::map({{"ok", true}}));
    }

    Answer answer(const LoggedRequest& request) {
        Value body;
        try {
            body = parse_json(request.body);
        } catch (const std::exception&) {
            return Answer{.status = 400, .body = R"({"error":{"code":"BAD_JSON","message":"Bad JSON"}})"};
        }
        std::function<void(const Value&)> hook;
        Step step;
        bool scripted = false;
        {
            std::lock_guard lock(mutex_);
            hook = hook_;
            if (!steps_.empty()) {
                step = std::move(steps_.front());
                steps_.pop_front();
                scripted = true;
            }
        }
        if (hook) hook(body);
        std::lock_guard lock(mutex_);
        const std::string id = body["client_match_id"].is_string() ? body["client_match_id"].as_string() : "";
        const bool held = held_.contains(id);
        const Answer answer = scripted ? step.answer(body, held) : receipt(body, held, receipt_fields_);
        if (!scripted || step.keep) held_.emplace(id, body);
        return answer;
    }

    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::deque<Step> steps_;
    std::function<void(const Value&)> hook_;
    Value receipt_fields_ = Value::map({});
    std::map<std::string, Value> held_;
    Value start_fields_ = Value::map({});
    Value history_status_ = Value::map({});
    std::string next_import_id_;
    std::string open_import_;
    std::map<std::string, std::deque<Step>> history_steps_;
    std::function<void(const std::string&, const Value&)> history_hook_;
    std::function<Value(const Value&)> ticket_;
    std::map<std::int64_t, std::vector<std::string>> parts_;
    std::vector<std::pair<std::string, Value>> history_log_;
};

}  // namespace lorvane::test
