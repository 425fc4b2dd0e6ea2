#pragma once

// AdvisorPage: the Advisor tab in its plain form. It holds the section stack
// (its tab bar hidden) with the empty "Recommendations" and "Evidence
// Alchemy" sections, each in its scroll area, the rank status line, the
// Advisor's three calculation channels, the recipe save debounce and the
// applied recipe's store.
//
// The recipe store sits in a RecipeSlot that the window makes before the
// page, so the window's lease table can read "settings" before the store
// exists; a lease of "settings" is possible once the first blend settings
// are written (the page writes the saved recipe's at construction).

#include <QWidget>

#include <memory>
#include <optional>

#include "engine/estimation/estimation_types.h"
#include "engine/estimation/recipe.h"
#include "runtime/atomic_shared_ptr.h"
#include "runtime/versions/dataset_registry.h"

class QLabel;
class QScrollArea;
class QTabWidget;
class QTimer;

namespace lorvane::engine {
class RecipeStateStore;
}

namespace lorvane::runtime {
class CalculationResultGate;
class ResultBuffer;
}  // namespace lorvane::runtime

namespace lorvane::ui {

class LatestCalculation;

inline constexpr int ESTIMATION_SAVE_DELAY_MS = 220;
inline constexpr const char* ADVISOR_SECTION = "advisor";
inline constexpr const char* ADVISOR_VARIATIONS_SECTION = "advisor-variations";
inline constexpr const char* DECK_PREFERENCES_SECTION = "deck-preferences";

// Where the applied recipe's store lives once it is made; shared by the page
// (the writer, GUI thread) and the lease reader (any thread).
struct RecipeSlot {
    runtime::AtomicSharedPtr<engine::RecipeStateStore> store;
};

// The lease reader of "settings" over a slot: the store's current snapshot,
// null while the slot is empty.
[[nodiscard]] runtime::SourceReader recipe_lease_reader(std::shared_ptr<const RecipeSlot> slot);

class AdvisorPage : public QWidget {
    Q_OBJECT

public:
    struct Setup {
        // The saved recipe; its influence settings become the first blend
        // settings, which makes the recipe store with this recipe.
        engine::RecipeConfiguration saved_recipe;
        std::shared_ptr<runtime::DatasetVersionRegistry> versions;
        std::shared_ptr<runtime::ResultBuffer> results;
        std::shared_ptr<const runtime::CalculationResultGate> gate;
        // Null: the page makes its own.
        std::shared_ptr<RecipeSlot> recipe_slot;
    };

    explicit AdvisorPage(Setup setup, QWidget* parent = nullptr);
    ~AdvisorPage() override;
    AdvisorPage(const AdvisorPage&) = delete;
    AdvisorPage& operator=(const AdvisorPage&) = delete;

    // The section stack: 0 Recommendations, 1 Evidence Alchemy (Spy Reports
    // is added later as 2).
    [[nodiscard]] QTabWidget* sections() const noexcept { return sections_; }
    [[nodiscard]] QLabel* rank_status() const noexcept { return rank_status_; }
    [[nodiscard]] QScrollArea* recommendations_scroll() const noexcept { return recommendations_scroll_; }
    [[nodiscard]] QScrollArea* tuning_scroll() const noexcept { return tuning_scroll_; }
    // The recommendation list; empty in this form.
    [[nodiscard]] QScrollArea* rankings() const noexcept { return rankings_; }
    [[nodiscard]] LatestCalculation* advisor_calculation() const noexcept { return advisor_calculation_; }
    [[nodiscard]] LatestCalculation* variation_calculation() const noexcept { return variation_calculation_; }
    [[nodiscard]] LatestCalculation* deck_preferences_calculation() const noexcept {
        return deck_preferences_calculation_;
    }
    // Single-shot, 220 ms, stopped; nothing is saved in this form.
    [[nodiscard]] QTimer* estimation_save_timer() const noexcept { return estimation_save_timer_; }

    [[nodiscard]] const std::shared_ptr<RecipeSlot>& recipe_slot() const noexcept { return recipe_slot_; }
    // Null before the first blend settings are written.
    [[nodiscard]] std::shared_ptr<engine::RecipeStateStore> recipe_state() const { return recipe_slot_->store.load(); }
    // The applied recipe's influence settings; none before the store exists.
    [[nodiscard]] std::optional<engine::StatsBlendSettings> blend_settings() const;
    // The first write makes the recipe store: the saved recipe with these
    // settings, on the page's registry. Later writes replace the settings.
    void set_blend_settings(const engine::StatsBlendSettings& settings);

    // Closes the three channels and stops the save debounce; once only.
    void close_calculations();
    [[nodiscard]] bool calculations_closed() const noexcept { return closed_; }

private:
    engine::RecipeConfiguration saved_recipe_;
    std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    std::shared_ptr<RecipeSlot> recipe_slot_;
    QTabWidget* sections_ = nullptr;
    QLabel* rank_status_ = nullptr;
    QScrollArea* recommendations_scroll_ = nullptr;
    QScrollArea* tuning_scroll_ = nullptr;
    QScrollArea* rankings_ = nullptr;
    LatestCalculation* advisor_calculation_ = nullptr;
    LatestCalculation* variation_calculation_ = nullptr;
    LatestCalculation* deck_preferences_calculation_ = nullptr;
    QTimer* estimation_save_timer_ = nullptr;
    bool closed_ = false;
};

}  // namespace lorvane::ui
