// The client settings on a real account file through the data manager, with
// damaged values seeded by the sqlite3 program, and the store tool's
// settings command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "engine/settings/client_settings.h"
#include "store/held_cache_writer.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::engine {
namespace {

// Compared byte for byte with what the tool prints, so key order, compact spacing and the closing
// newline count as much as the values; a changed default has to be changed here as well.
constexpr const char* DEFAULT_SETTINGS_LINE =
    R"({"recipe":{"influence":{"global_influence":3,"fealt_influence":3,"personal_influence":3},)"
    R"("enabled":{"global_influence":true,"fealt_influence":true,"personal_influence":true},)"
    R"("risk_acceptance":60,"recipe":"derazaz-v1","global_target":null,"recency_profile":"Balanced"},)"
    R"("capture":{"path":"","player":""},"history_periods":{"journal":"all","rank":"season"},)"
    R"("active_region":"UNKNOWN","guide_seen":false,"ledger_axes":{"decks":null,"opponents":null},)"
    R"("spy_preferences":{}})"
    "\n";

// GoogleTest builds a new fixture object for each test, so no test sees the account file of
// another.
class SettingsFileTest : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "matches.sqlite3"; }

    // Writes the body under the key with the sqlite3 program.
    void seed(const std::string& key, const std::string& body) const {
        // The statement does not create the cache table, so the file must have been opened through
        // the manager before seed is called. Key and body are pasted between single quotes and may
        // not hold one themselves.
        const lorvane::test::ProcessResult result = lorvane::test::run_process(
            {lorvane::test::program_on_path("sqlite3"), file().string(),
             "INSERT OR REPLACE INTO cache(key, body) VALUES ('" + key + "', '" + body + "')"});
        // An ASSERT returns from seed alone: after a failure here the calling test still runs on.
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }

    lorvane::test::TempDir dir;
};

TEST_F(SettingsFileTest, DamagedBodyReadsAsTheDefaultAndStaysUntilSaved) {
    store::PersistentDataManager manager(file());
    const auto cache = settings_cache(manager);
    const ClientSettingsRepository settings(*cache);
    seed("matchup_estimation", "{");
    // Valid JSON with one value of the wrong type: only path falls back and player survives,
    // whereas the cut-off body above gives a default for the whole recipe.
    seed("capture", R"({"path": 5, "player": "Bob#123"})");
    EXPECT_EQ(settings.recipe(), RecipeConfiguration());
    EXPECT_EQ(settings.capture(), CaptureSettings("", "Bob#123"));
    // The read rewrote nothing: the damaged body is still there.
    lorvane::test::expect_error<ValueError>([&] { (void)manager.cache("matchup_estimation"); },
                                   "Stored cache value is damaged: matchup_estimation");

    RecipeInputs inputs;
    inputs.risk_acceptance = 20;
    const RecipeConfiguration recipe = RecipeConfiguration::build(inputs);
    (void)settings.save_recipe(recipe);
    EXPECT_EQ(settings.recipe(), recipe);
    // The save replaced the damaged body, so the plain manager read that threw above now gives the
    // persisted form.
    EXPECT_EQ(manager.cache("matchup_estimation"), recipe.persisted());
}

// The folder does not exist before the first run. That run has to leave a database with a cache
// table in it, because the sqlite3 call after it only inserts rows.
TEST_F(SettingsFileTest, ToolPrintsTheSettingsOfAnAccountFolder) {
    const std::filesystem::path folder = dir.path() / "new-account";
    const lorvane::test::ProcessResult fresh = lorvane::test::run_test_tool({"store", "settings", folder.string()});
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(fresh.out, DEFAULT_SETTINGS_LINE);

    const lorvane::test::ProcessResult seeded = lorvane::test::run_process(
        {lorvane::test::program_on_path("sqlite3"), (folder / "matches.sqlite3").string(),
         R"(INSERT INTO cache(key, body) VALUES ('matchup_estimation', '{"risk":0}'), ('active_region', '"na"'))"});
    ASSERT_EQ(seeded.exit_code, 0) << seeded.err;
    const lorvane::test::ProcessResult read = lorvane::test::run_test_tool({"store", "settings", folder.string()});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const Value out = parse_json(read.out);
    // The tool prints values as the settings read them, not the stored bodies: a body with risk 0
    // comes out as risk_acceptance 80, and na as US.
    EXPECT_EQ(out["recipe"]["risk_acceptance"], Value(80));
    EXPECT_EQ(out["active_region"], Value("US"));
}

// Settings saved through a held cache writer are read back at once and are
// in the file once the writer ran.
TEST_F(SettingsFileTest, SavedThroughAHeldWriterReadBackAtOnceAndStoredLater) {
    const auto manager = std::make_shared<store::PersistentDataManager>(file());
    store::HeldCacheWriter writer(manager, "test settings");
    const auto cache = settings_cache(writer);
    const ClientSettingsRepository settings(*cache);
    (void)settings.save_history_periods(Value("7days"), Value("all"));
    settings.save_spy_preferences(Value::map({{"rank", "gold"}}));
    // Nothing has been flushed here yet, so these reads must also see values the writer still
    // holds.
    EXPECT_EQ(settings.history_periods(), HistoryPeriodSettings("7days", "all"));
    EXPECT_EQ(settings.spy_preferences(), Value::map({{"rank", "gold"}}));
    writer.flush();
    // A second manager on the same file knows nothing of the writer, so what it reads can only
    // have come from the database.
    store::PersistentDataManager reopened(file());
    const auto reopened_cache = settings_cache(reopened);
    const ClientSettingsRepository stored(*reopened_cache);
    EXPECT_EQ(stored.history_periods(), HistoryPeriodSettings("7days", "all"));
    EXPECT_EQ(stored.spy_preferences(), Value::map({{"rank", "gold"}}));
}

}  // namespace
}  // namespace lorvane::engine
