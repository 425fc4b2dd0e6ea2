// The recipe save of the Advisor: edits debounced on a hand-run loop's
// virtual clock, the recipe stored in a real account store on a temporary
// SQLite file and applied to a real recipe store on its own registry.
#include "features/advisor/controller/recipe_saving.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/value.h"
#include "engine/estimation/recipe_state_store.h"
#include "engine/settings/client_settings.h"
#include "runtime/versions/dataset_registry.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/manual_event_loop.h"

namespace lorvane::advisor {
namespace {

using namespace std::chrono_literals;

// The account store's settings cache, counting the recipe writes that reach it.
class SaverCountingCache final : public engine::SettingsCache {
public:
    // Takes over the real cache and forwards to it, so a recipe written here still reaches the
    // account store.
    explicit SaverCountingCache(std::unique_ptr<engine::SettingsCache> inner) : inner_(std::move(inner)) {}
    Value read(std::string_view key) override { return inner_->read(key); }
    void write(std::string_view key, const Value& value) override {
        // Counted before it is forwarded, so a write that throws further down would count too.
        // Writes of other keys pass through uncounted.
        if (key == engine::MATCHUP_ESTIMATION_KEY) ++recipe_writes;
        inner_->write(key, value);
    }
    int recipe_writes = 0;

private:
    std::unique_ptr<engine::SettingsCache> inner_;
};

struct SaverWorld final : RecipeSaverPort {
    // Members are built in declaration order, whatever the order of this list. The path needs
    // places, cache needs manager, store needs cache and versions, and saver comes last because it
    // takes the world as its port together with loop, cache and store. Moving a member above one
    // it uses would hand over an object not yet built.
    SaverWorld()
        : manager(places.path() / "matches.sqlite3"),
          cache(engine::settings_cache(manager)),
          store(std::make_shared<engine::RecipeStateStore>(engine::ClientSettingsRepository(cache).recipe(), versions)),
          saver(*this, loop, engine::ClientSettingsRepository(cache), store) {}

    [[nodiscard]] RecipeDraft read_draft() const override { return draft; }
    void calculate() override { ++calculations; }
    void reset_global_attempt() override { ++global_resets; }

    // Reads from the manager and not through the counting cache, so it shows what arrived in the
    // account store.
    [[nodiscard]] Value stored() const { return manager.cache(engine::MATCHUP_ESTIMATION_KEY); }
    [[nodiscard]] std::int64_t settings_revision() const { return store->snapshot()->revision; }

    test::TempDir places;
    store::PersistentDataManager manager;
    SaverCountingCache cache;
    std::shared_ptr<runtime::DatasetVersionRegistry> versions =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/saver");
    std::shared_ptr<engine::RecipeStateStore> store;
    test::ManualEventLoop loop;
    RecipeDraft draft;
    int calculations = 0;
    int global_resets = 0;
    RecipeSaver saver;
};

TEST(RecipeSaver, EditsCloseTogetherSaveAndCalculateOnce) {
    SaverWorld world;
    world.draft.source_levels[2] = 5;
    world.saver.edited();
    world.loop.advance(100ms);
    world.draft.enabled_sources[0] = false;
    world.saver.edited();
    // The second edit restarts the wait. This is 319 ms after the first edit, yet nothing is
    // saved: the delay of 220 ms runs from the last edit.
    world.loop.advance(219ms);
    EXPECT_TRUE(world.saver.pending());
    EXPECT_EQ(world.cache.recipe_writes, 0);
    EXPECT_EQ(world.calculations, 0);

    // The 220th millisecond after the second edit. One write carries both edits, the level and the
    // disabled source.
    world.loop.advance(1ms);
    EXPECT_FALSE(world.saver.pending());
    EXPECT_EQ(world.cache.recipe_writes, 1);
    EXPECT_EQ(world.calculations, 1);
    EXPECT_EQ(world.global_resets, 1);
    const Value stored = world.stored();
    EXPECT_EQ(stored["influence"]["personal_influence"], Value(5));
    EXPECT_EQ(stored["enabled"][engine::SOURCE_KEYS[0]], Value(false));
    // The stored and the applied recipe must agree after a save. Comparing the whole persisted
    // form also covers the fields that were not edited.
    EXPECT_EQ(world.store->snapshot()->configuration.persisted(), stored);

    // Far beyond another 220 ms: a timer that armed itself again would show up as a second write.
    world.loop.advance(1000ms);
    EXPECT_EQ(world.cache.recipe_writes, 1);
    EXPECT_EQ(world.calculations, 1);
}

TEST(RecipeSaver, ImmediateSavesStopTheTimer) {
    // A switch to the Recommendations section 100 ms after an edit saves and
    // calculates at once; a calculation from elsewhere or closing saves
    // without calculating.
    for (const bool recalculate : {true, false}) {
        // A new world for each pass, so the counters start at zero.
        SaverWorld world;
        world.draft.risk_level = 2;
        world.saver.edited();
        world.loop.advance(100ms);
        world.saver.save(recalculate);
        EXPECT_FALSE(world.saver.pending());
        EXPECT_EQ(world.cache.recipe_writes, 1);
        EXPECT_EQ(world.calculations, recalculate ? 1 : 0);
        // The reset belongs to the save and not to the calculation: it is 1 for recalculate false
        // as well.
        EXPECT_EQ(world.global_resets, 1);
        // Level 2 is stored as 40; the capture test below gets 100 from level 5, also 20 per
        // level.
        EXPECT_EQ(world.stored()["risk_acceptance"], Value(40));
        EXPECT_EQ(world.store->snapshot()->configuration.risk_acceptance(), 40);
        // The edit's timer would have been due 120 ms after the save. Going past that shows it was
        // stopped, and the empty schedule shows nothing else is waiting.
        world.loop.advance(1000ms);
        EXPECT_EQ(world.cache.recipe_writes, 1);
        EXPECT_EQ(world.calculations, recalculate ? 1 : 0);
        EXPECT_EQ(world.loop.scheduled(), 0U);
    }
}

TEST(RecipeSaver, AnUnchangedRecipePublishesNothingButStillCalculates) {
    SaverWorld world;
    world.saver.save();
    // Taken after the first save, so whatever that one publishes does not count; the second save
    // has the same draft.
    const std::int64_t revision = world.settings_revision();
    const auto vector = world.versions->vector();
    world.saver.save();
    EXPECT_EQ(world.settings_revision(), revision);
    EXPECT_EQ(world.versions->vector(), vector);
    // Both saves calculate and reset, though the second published nothing.
    EXPECT_EQ(world.calculations, 2);
    EXPECT_EQ(world.global_resets, 2);

    world.draft.recency_profile = "Conservative";
    world.saver.save(false);
    EXPECT_GT(world.settings_revision(), revision);
    EXPECT_EQ(world.store->snapshot()->configuration.recency_profile(), "Conservative");
}

TEST(RecipeSaver, CaptureWithoutSavingKeepsTheAppliedLevels) {
    SaverWorld world;
    // A copy of the applied levels, to compare with after the draft has moved away from them.
    const engine::StatsBlendSettings applied = world.store->snapshot()->configuration.settings();
    const Value before = world.stored();
    world.draft.source_levels = {5, 1, 2};
    world.draft.enabled_sources = {true, false, true};
    world.draft.global_target = "Top 300";
    world.draft.recency_profile = "Adaptiv";
    world.draft.risk_level = 5;

    // Capture mixes two sources: the levels come from the applied recipe, the other fields from
    // the draft. The snapshot is held in a local because recipe refers into it.
    const auto snapshot = world.saver.capture();
    const engine::RecipeConfiguration& recipe = snapshot->configuration;
    EXPECT_EQ(recipe.settings(), applied);
    EXPECT_EQ(recipe.enabled(), engine::enabled_map({true, false, true}));
    EXPECT_EQ(recipe.global_target(), std::optional<std::string>("Top 300"));
    EXPECT_EQ(recipe.recency_profile(), "Adaptiv");
    EXPECT_EQ(recipe.risk_acceptance(), 100);
    EXPECT_EQ(world.cache.recipe_writes, 0);
    EXPECT_EQ(world.stored(), before);
    EXPECT_EQ(world.calculations, 0);

    // The levels reach the applied recipe only through a save.
    world.saver.save(false);
    // The draft's 5, 1, 2 now arrive as VERY_HIGH, VERY_LOW, LOW, in the same order.
    EXPECT_EQ(world.store->snapshot()->configuration.settings(),
              (engine::StatsBlendSettings{engine::InfluenceLevel::VERY_HIGH, engine::InfluenceLevel::VERY_LOW,
                                          engine::InfluenceLevel::LOW}));
    EXPECT_EQ(world.stored()["influence"]["fealt_influence"], Value(1));
}

}  // namespace
}  // namespace lorvane::advisor
