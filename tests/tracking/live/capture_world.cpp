/*
 * Sets up the account database and card registry that the live capture tests work on, and makes
 * record inserts fail on demand. The registry comes from running the real test tool. Refusal is a
 * trigger in the database itself, so it also reaches the store's own connection, and it lasts
 * until it is dropped.
 */
#include "tracking/live/capture_world.h"

#include <stdexcept>

#include "base/json.h"
#include "store/database/sqlite.h"
#include "store/records/record_identity.h"
#include "support/process.h"

namespace lorvane::tracking::test_support {

const Value& capture_registry() {
    // Built on first use and then shared. If the tool fails, the exception leaves the static
    // uninitialised, and the next call runs the tool again.
    static const Value registry = [] {
        const auto list = lorvane::test::shared_fixture("cards/build-240397/cards.collectible.json").string();
        const auto made = lorvane::test::run_test_tool(
            {"card-registry", list, "--universe", "1", "--uid", "u-1", "--patch", "35.2.0.0"});
        if (made.exit_code != 0) throw std::runtime_error("card-registry failed: " + made.err);
        return parse_json(made.out);
    }();
    return registry;
}

std::string copy_record_id(int k) {
    return store::MatchIdentityResolver::hearthstone(lorvane::test::copy_game_key(k)).record_id;
}

CaptureWorld::CaptureWorld() : logs(dir.path() / "logs") {
    // The account folder has to exist before the manager opens a database inside it.
    std::filesystem::create_directories(database().parent_path());
    store = std::make_shared<store::PersistentDataManager>(database());
}

void CaptureWorld::use_registry() { (void)store->cache("card_universe_registry", capture_registry()); }

void CaptureWorld::refuse_inserts(const std::string& id) {
    store::Connection connection(database(), {.create = false});
    // Dropping the old trigger first lets a test call this again with another id, since a second
    // CREATE under the same name would fail.
    connection.exec("DROP TRIGGER IF EXISTS refuse_records");
    // Record ids are UUID text, safe to write into the statement.
    const std::string when = id.empty() ? std::string() : " WHEN NEW.id = '" + id + "'";
    connection.exec("CREATE TRIGGER refuse_records BEFORE INSERT ON records" + when +
                    " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
}

void CaptureWorld::allow_inserts() {
    store::Connection connection(database(), {.create = false});
    connection.exec("DROP TRIGGER IF EXISTS refuse_records");
}

std::vector<std::string> CaptureWorld::stored_ids() const {
    store::Connection connection(database(), {.create = false});
    // Sorted by id, not by copy number, so tests sort their expected ids before comparing.
    auto statement = connection.prepare("SELECT id FROM records ORDER BY id");
    std::vector<std::string> ids;
    while (statement.step()) ids.emplace_back(statement.column_text(0));
    return ids;
}

}  // namespace lorvane::tracking::test_support
