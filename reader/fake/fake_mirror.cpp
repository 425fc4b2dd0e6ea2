// The mirror of builds without the game memory framework: it plays a scenario
// from the JSON file named by LORVANE_READER_FAKE_MIRROR, so the whole reader
// runs in tests. Without the variable no application is running, which is the
// truth on a machine without the game.
//
// Scenario members, named after the framework's and the system's operations:
//   "running_applications": [{"bundle_id", "pid", "cpu_type"}, ...]
//   "acquireTaskportRight": integer status (absent: 0)
//   "task_for_pid": true or false (absent: false)
//   "getLogSessionDir": text; "getAccountId": {"hi"}; "getMatchInfo":
//     {"localPlayer": {"standardMedalInfo": {"StarLevel", "LegendRank"}},
//     "gameType", "formatType"}; "getCollection": {"cards": [{"cardId" or
//     "cardId_hex", "count", "premium", "trial"}], "dust", "gold"}
//   "raise": the operation that throws
//   "call_log": a file that receives one line per call
// An absent or null getter answers nothing. A list (for every member but
// "running_applications") answers call by call, its last item repeating. An
// unreadable or malformed file makes the first call throw; a member of the
// wrong type makes its call throw.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "reader/backend.h"

namespace lorvane::reader {

namespace {

using nlohmann::json;

inline constexpr const char* FAKE_MIRROR_VARIABLE = "LORVANE_READER_FAKE_MIRROR";

class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::int64_t integer(const json& value, const char* what) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) throw ScenarioError(std::string(what) + " is out of range");
        return static_cast<std::int64_t>(u);
    }
    if (!value.is_number_integer()) throw ScenarioError(std::string(what) + " is not an integer");
    return value.get<std::int64_t>();
}

const json* member(const json& object, const char* key) {
    if (!object.is_object()) throw ScenarioError(std::string("not an object where ") + key + " was looked for");
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::int64_t> optional_integer(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return integer(*value, key);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw ScenarioError("cardId_hex is not hexadecimal");
}

std::string bytes_of_hex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw ScenarioError("cardId_hex has an odd length");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1])));
    }
    return bytes;
}

class FakeMirror final : public Mirror {
public:
    explicit FakeMirror(const char* scenario_path) {
        if (scenario_path == nullptr) {
            scenario_ = json::object();
            return;
        }
        try {
            std::ifstream file(scenario_path, std::ios::binary);
            if (!file) throw ScenarioError("cannot read the scenario");
            const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            scenario_ = json::parse(text);
            if (!scenario_.is_object()) throw ScenarioError("the scenario is not an object");
            if (const json* log = member(scenario_, "call_log")) call_log_ = log->get<std::string>();
            if (const json* raise = member(scenario_, "raise")) raise_ = raise->get<std::string>();
        } catch (...) {
            broken_ = true;
        }
    }

    std::vector<RunningApplication> running_applications() override {
        called("running_applications", "running_applications");
        std::vector<RunningApplication> applications;
        const json* list = member(scenario_, "running_applications");
        if (list == nullptr) return applications;
        for (const json& item : list->get_ref<const json::array_t&>()) {
            RunningApplication application;
            if (const json* id = member(item, "bundle_id")) application.bundle_id = id->get<std::string>();
            application.pid = static_cast<int>(optional_integer(item, "pid").value_or(0));
            application.cpu_type = optional_integer(item, "cpu_type").value_or(0);
            applications.push_back(std::move(application));
        }
        return applications;
    }

    int acquire_taskport_right() override {
        called("acquireTaskportRight", "acquireTaskportRight");
        const json* status = answer("acquireTaskportRight");
        return status == nullptr ? 0 : static_cast<int>(integer(*status, "acquireTaskportRight"));
    }

    bool task_port_granted(int pid) override {
        called("task_for_pid", "task_for_pid " + std::to_string(pid));
        const json* granted = answer("task_for_pid");
        return granted != nullptr && granted->get<bool>();
    }

    void init_mirror(int pid) override { called("initWithPID", "initWithPID " + std::to_string(pid)); }

    std::optional<std::string> log_session_dir() override {
        called("getLogSessionDir", "getLogSessionDir");
        const json* folder = answer("getLogSessionDir");
        if (folder == nullptr) return std::nullopt;
        return folder->get<std::string>();
    }

    std::optional<AccountId> account_id() override {
        called("getAccountId", "getAccountId");
        const json* account = answer("getAccountId");
        if (account == nullptr) return std::nullopt;
        AccountId id;
        if (const json* hi = member(*account, "hi")) {
            if (!hi->is_number_unsigned()) throw ScenarioError("hi is not an unsigned integer");
            id.hi = hi->get<std::uint64_t>();
        }
        return id;
    }

    std::optional<MatchInfo> match_info() override {
        called("getMatchInfo", "getMatchInfo");
        const json* info = answer("getMatchInfo");
        if (info == nullptr) return std::nullopt;
        MatchInfo match;
        if (const json* player = member(*info, "localPlayer")) {
            if (const json* medal = member(*player, "standardMedalInfo")) {
                match.standard_medal = Medal{optional_integer(*medal, "StarLevel"), optional_integer(*medal, "LegendRank")};
            }
        }
        match.game_type = optional_integer(*info, "gameType");
        match.format_type = optional_integer(*info, "formatType");
        return match;
    }

    std::optional<Collection> collection() override {
        called("getCollection", "getCollection");
        const json* given = answer("getCollection");
        if (given == nullptr) return std::nullopt;
        Collection collection;
        if (const json* cards = member(*given, "cards")) {
            for (const json& item : cards->get_ref<const json::array_t&>()) {
                CardObject card;
                if (const json* id = member(item, "cardId")) card.card_id = id->get<std::string>();
                if (const json* hex = member(item, "cardId_hex")) card.card_id = bytes_of_hex(hex->get<std::string>());
                card.count = optional_integer(item, "count");
                card.premium = optional_integer(item, "premium");
                card.trial = optional_integer(item, "trial");
                collection.cards.push_back(std::move(card));
            }
        }
        collection.dust = optional_integer(*given, "dust");
        collection.gold = optional_integer(*given, "gold");
        return collection;
    }

    // Recorded, never slept: a test sees the pauses without waiting for them.
    void sleep(std::chrono::milliseconds duration) override {
        called("sleep", "sleep " + std::to_string(duration.count()));
    }

private:
    // Every call: refuse a broken scenario, log the call, then raise when asked.
    void called(const std::string& operation, const std::string& line) {
        if (broken_) throw ScenarioError("the scenario is unreadable or malformed");
        if (!call_log_.empty()) {
            std::ofstream log(call_log_, std::ios::binary | std::ios::app);
            log << line << '\n';
            log.flush();
            if (!log) throw ScenarioError("cannot write the call log");
        }
        if (operation == raise_) throw ScenarioError("raised by the scenario: " + operation);
    }

    // The member's answer to this call, or nullptr for nothing.
    const json* answer(const std::string& key) {
        const std::size_t call = calls_[key]++;
        const json* value = member(scenario_, key.c_str());
        if (value == nullptr || !value->is_array()) return value;
        if (value->empty()) return nullptr;
        const json& item = (*value)[std::min(call, value->size() - 1)];
        return item.is_null() ? nullptr : &item;
    }

    json scenario_;
    bool broken_ = false;
    std::string call_log_;
    std::string raise_;
    std::map<std::string, std::size_t> calls_;
};

}  // namespace

std::unique_ptr<Mirror> make_platform_mirror() {
    return std::make_unique<FakeMirror>(std::getenv(FAKE_MIRROR_VARIABLE));
}

}  // namespace lorvane::reader
