/*
 * Saves the recipe some time after an edit: the timer's callback reads the draft, persists it,
 * applies it to the store and then asks for a calculation.
 */
#include "features/advisor/controller/recipe_saving.h"

#include <utility>

#include "engine/estimation/recipe_state_store.h"

namespace lorvane::advisor {

RecipeSaver::RecipeSaver(RecipeSaverPort& port, runtime::EventLoop& loop, engine::ClientSettingsRepository settings,
                         std::shared_ptr<engine::RecipeStateStore> store)
    : port_(port), settings_(settings), store_(std::move(store)) {
    timer_ = loop.make_timer([this] { save(true); });
}

RecipeSaver::~RecipeSaver() = default;

std::shared_ptr<const engine::RecipeSnapshot> RecipeSaver::capture(
    const std::optional<engine::StatsBlendSettings>& settings, bool persist, const std::optional<RecipeDraft>& draft) {
    // A draft passed in is used as it is, so save derives the levels and the recipe from one
    // reading.
    const RecipeDraft current = draft ? *draft : port_.read_draft();
    // Without explicit settings, the influence already in the store is kept.
    const engine::StatsBlendSettings influence =
        settings ? *settings : store_->snapshot()->configuration.settings();
    const engine::RecipeConfiguration recipe = AdvisorRecipeViewModelBuilder::configuration(current, influence);
    if (persist) (void)settings_.save_recipe(recipe);
    return store_->apply(recipe);
}

void RecipeSaver::edited() {
    timer_->start(RECIPE_SAVE_DELAY, false);
}

bool RecipeSaver::pending() const {
    return timer_->active();
}

void RecipeSaver::save(bool recalculate) {
    // Stops a waiting timer, so a direct save is not followed by a second one for the same edit.
    timer_->stop();
    const RecipeDraft draft = port_.read_draft();
    const engine::StatsBlendSettings levels = {engine::influence_level(draft.source_levels[0]),
                                                 engine::influence_level(draft.source_levels[1]),
                                                 engine::influence_level(draft.source_levels[2])};
    (void)capture(levels, true, draft);
    // Comes after capture, so the store already holds the new recipe when the calculation is
    // requested.
    if (recalculate) port_.calculate();
    port_.reset_global_attempt();
}

}  // namespace lorvane::advisor
