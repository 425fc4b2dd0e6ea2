/*
 * Stores an import's upload parts in an SQLite file so that they survive a restart. Open creates
 * the file and tables, prepare fills them once, part reads one row, and split replaces a row by
 * two. The "ready" row is written in the same transaction as the parts, so its presence means that
 * the list is complete.
 */
#include "store/uploads/history_upload_plan.h"

#include <cctype>

#include "base/error.h"
#include "base/json.h"
#include "base/uuid.h"
#include "store/database/sqlite.h"

namespace lorvane::store {
namespace {

constexpr std::string_view PLAN_SCHEMA =
    "CREATE TABLE IF NOT EXISTS batches(idx INTEGER PRIMARY KEY, payload TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS metadata(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// Moving later parts up: first out of the way, then back one above.
constexpr std::int64_t SHIFT_OUT = 1000000000;
// One less than SHIFT_OUT, so going out and back moves an index up by exactly one.
constexpr std::int64_t SHIFT_BACK = 999999999;

std::string part_text(const std::vector<Value>& part) {
    return write_json(Value::list(part), JsonFormat::compact_ascii());
}

void insert_part(Connection& connection, std::int64_t index, const std::vector<Value>& part) {
    Statement statement = connection.prepare("INSERT INTO batches(idx, payload) VALUES(?, ?)");
    statement.bind(1, index).bind(2, part_text(part));
    statement.run();
}

}  // namespace

std::string canonical_import_id(std::string_view import_id) {
    // The id becomes a file name, so its shape is checked character by character before parsing.
    // Both letter cases end in the same text and so in the same file.
    bool strict = import_id.size() == 36;
    for (std::size_t i = 0; strict && i < import_id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // isxdigit is undefined for negative values, which a plain char above 127 can have.
        const auto c = static_cast<unsigned char>(import_id[i]);
        strict = hyphen ? c == '-' : std::isxdigit(c) != 0;
    }
    const auto bytes = strict ? parse_uuid(import_id) : std::nullopt;
    if (!bytes) throw ValueError(std::string(HISTORY_IMPORT_ID_NOT_UUID));
    return uuid_text(*bytes);
}

FrozenHistoryUploadPlanStore::FrozenHistoryUploadPlanStore(std::filesystem::path path, std::string import_id)
    : path_(std::move(path)), import_id_(std::move(import_id)) {}

FrozenHistoryUploadPlanStore::~FrozenHistoryUploadPlanStore() = default;

std::unique_ptr<FrozenHistoryUploadPlanStore> FrozenHistoryUploadPlanStore::open(const std::filesystem::path& root,
                                                                                 std::string_view import_id) {
    std::string id = canonical_import_id(import_id);
    const std::filesystem::path folder = root / HISTORY_UPLOADS_FOLDER;
    std::filesystem::create_directories(folder);
    std::unique_ptr<FrozenHistoryUploadPlanStore> plan(
        new FrozenHistoryUploadPlanStore(folder / (id + ".sqlite"), id));
    plan->connection_ = std::make_unique<Connection>(plan->path_);
    plan->connection_->exec(PLAN_SCHEMA);
    return plan;
}

bool FrozenHistoryUploadPlanStore::ready() {
    Statement statement = connection_->prepare("SELECT 1 FROM metadata WHERE key = 'ready'");
    return statement.step();
}

Value FrozenHistoryUploadPlanStore::prepare(const HistoryPartSource& parts, const MutableValue& counters) {
    {
        // The block ends the read statement before the transaction starts.
        Statement statement = connection_->prepare("SELECT value FROM metadata WHERE key = 'ready'");
        if (statement.step()) return parse_json(statement.column_text(0));
    }
    Transaction transaction(*connection_);
    // Indices start again at 0, and a row left over would collide with the primary key.
    connection_->exec("DELETE FROM batches");
    std::int64_t index = 0;
    while (std::optional<std::vector<Value>> part = parts()) insert_part(*connection_, index++, *part);
    // Must follow the loop, because pulling the parts can still change the counters.
    Value stored = freeze(counters);
    Statement statement = connection_->prepare("INSERT OR REPLACE INTO metadata(key, value) VALUES('ready', ?)");
    statement.bind(1, write_json(stored, JsonFormat::compact_ascii()));
    statement.run();
    transaction.commit();
    return stored;
}

std::optional<std::vector<Value>> FrozenHistoryUploadPlanStore::part(std::int64_t index) {
    Statement statement = connection_->prepare("SELECT payload FROM batches WHERE idx = ?");
    statement.bind(1, index);
    if (!statement.step()) return std::nullopt;
    const Value parsed = parse_json(statement.column_text(0));
    return parsed.items();
}

void FrozenHistoryUploadPlanStore::split(std::int64_t index, const std::vector<Value>& part) {
    // Rounds down: five matches become two and three. A part of one would give an empty first half
    // and the same match again, so callers need at least two.
    const auto half = static_cast<std::ptrdiff_t>(part.size() / 2);
    const std::vector<Value> first(part.begin(), part.begin() + half);
    const std::vector<Value> second(part.begin() + half, part.end());
    Transaction transaction(*connection_);
    {
        // SQLite checks the primary key row by row, so adding 1 directly could hit the next row.
        // Splitting index 2 with rows 3 and 4 behind it moves them to 1000000003 and 1000000004,
        // then back to 4 and 5, which leaves 3 free. This relies on ordinary indices staying below
        // SHIFT_OUT.
        Statement out = connection_->prepare("UPDATE batches SET idx = idx + ? WHERE idx > ?");
        out.bind(1, SHIFT_OUT).bind(2, index);
        out.run();
        Statement back = connection_->prepare("UPDATE batches SET idx = idx - ? WHERE idx >= ?");
        back.bind(1, SHIFT_BACK).bind(2, SHIFT_OUT);
        back.run();
        Statement replace = connection_->prepare("UPDATE batches SET payload = ? WHERE idx = ?");
        replace.bind(1, part_text(first)).bind(2, index);
        replace.run();
    }
    // Only possible after the shift, since index + 1 may have been taken until then.
    insert_part(*connection_, index + 1, second);
    transaction.commit();
}

}  // namespace lorvane::store
