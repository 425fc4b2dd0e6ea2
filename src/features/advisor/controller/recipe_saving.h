#pragma once

// RecipeSaver: how the Advisor's recipe controls become the applied recipe
// and the stored one. An edit only (re)starts a 220 ms single-shot timer;
// the save at its timeout reads the controls' draft, stores the recipe with
// the draft's influence levels, applies it and recalculates, so edits close
// together cost one save and one calculation. Any other application keeps
// the applied levels and takes switches, risk, Global target and recency
// profile from the controls. Runs on the loop's thread.

#include <chrono>
#include <memory>
#include <optional>

#include "engine/estimation/estimation_types.h"
#include "engine/estimation/recipe.h"
#include "engine/settings/client_settings.h"
#include "features/advisor/models/recipe_view_model.h"
#include "runtime/event_loop.h"

namespace lorvane::engine {
class RecipeStateStore;
}

namespace lorvane::advisor {

inline constexpr std::chrono::milliseconds RECIPE_SAVE_DELAY{220};

// What the saver asks of the page.
class RecipeSaverPort {
public:
    virtual ~RecipeSaverPort() = default;
    RecipeSaverPort() = default;
    RecipeSaverPort(const RecipeSaverPort&) = delete;
    RecipeSaverPort& operator=(const RecipeSaverPort&) = delete;

    // The recipe controls' current draft.
    [[nodiscard]] virtual RecipeDraft read_draft() const = 0;
    // Starts a fresh recommendation calculation.
    virtual void calculate() = 0;
    // Lets the next account sync load Global data at once.
    virtual void reset_global_attempt() = 0;
};

class RecipeSaver {
public:
    // The store must not be null; the port and loop outlive the saver.
    RecipeSaver(RecipeSaverPort& port, runtime::EventLoop& loop, engine::ClientSettingsRepository settings,
                std::shared_ptr<engine::RecipeStateStore> store);
    ~RecipeSaver();
    RecipeSaver(const RecipeSaver&) = delete;
    RecipeSaver& operator=(const RecipeSaver&) = delete;

    // Applies a draft (the controls' current one when none is given) with the
    // influence settings (the applied recipe's when none are given), storing
    // it first when persisting. The store publishes only a changed recipe.
    // Returns the store's snapshot after applying.
    std::shared_ptr<const engine::RecipeSnapshot> capture(
        const std::optional<engine::StatsBlendSettings>& settings = std::nullopt, bool persist = false,
        const std::optional<RecipeDraft>& draft = std::nullopt);

    // A recipe edit: (re)starts the save timer.
    void edited();
    // True while the save timer runs.
    [[nodiscard]] bool pending() const;
    // Stops the timer, then applies and stores the draft with its own levels;
    // calculates when asked; resets the Global attempt every time.
    void save(bool recalculate = true);

    [[nodiscard]] const std::shared_ptr<engine::RecipeStateStore>& store() const noexcept { return store_; }

private:
    RecipeSaverPort& port_;
    engine::ClientSettingsRepository settings_;
    std::shared_ptr<engine::RecipeStateStore> store_;
    std::unique_ptr<runtime::LoopTimer> timer_;
};

}  // namespace lorvane::advisor
