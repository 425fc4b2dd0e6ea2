#pragma once

// AdvisorPage: the Advisor tab of the main window. It builds the section
// stack (its tab bar hidden) with "Recommendations" (the recommendations view
// with the captain's bridge) and "Evidence Alchemy" (the recipe controls),
// keeps the Advisor's three calculation channels, the recipe save debounce,
// the applied recipe's store and the settings file advisor_ui.ini, runs the
// recommendation calculation on the "advisor" channel and decides for each
// delivered result whether it is shown or calculated again.
//
// The recipe store sits in a RecipeSlot that the window makes before the
// page, so the window's lease table can read "settings" before the store
// exists; the page writes the saved recipe's store at construction.
//
// GUI thread only. The work function of a calculation reads only values
// captured here and frozen; it touches no widget.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/estimation/estimation_types.h"
#include "features/advisor/controller/advisor_selection.h"
#include "features/advisor/controller/deck_preferences.h"
#include "features/advisor/controller/variations.h"
#include "features/tournament/tournament_inputs.h"
#include "engine/estimation/recipe.h"
#include "runtime/atomic_shared_ptr.h"
#include "runtime/versions/dataset_registry.h"
#include "ui/advisor/held_ini_writer.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QSettings;
class QTabWidget;
class QTimer;

namespace lorvane::advisor {
class RecipeSaver;
}

namespace lorvane::engine {
class RecipeStateStore;
class TrackedDeckController;
}  // namespace lorvane::engine

namespace lorvane::ui {

class AdvisorRecipeView;
class AdvisorRecommendationsView;
class CaptainBridge;
class GlobalVotingInspector;
class LatestCalculation;
class LatestChannel;
class PatchSelector;
class RecommendationGroup;
class Window;

inline constexpr int ESTIMATION_SAVE_DELAY_MS = 220;
inline constexpr const char* ADVISOR_SECTION = "advisor";
inline constexpr const char* ADVISOR_VARIATIONS_SECTION = "advisor-variations";
inline constexpr const char* DECK_PREFERENCES_SECTION = "deck-preferences";
// The text after the count of the opponent wheel.
inline constexpr const char* ADVISOR_COUNT_SUFFIX = " recommendations";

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
    // The window outlives the page (the page is a widget of its page stack);
    // the recipe slot is the one the window's lease table reads.
    AdvisorPage(Window& window, std::shared_ptr<RecipeSlot> recipe_slot, QWidget* parent = nullptr);
    ~AdvisorPage() override;
    AdvisorPage(const AdvisorPage&) = delete;
    AdvisorPage& operator=(const AdvisorPage&) = delete;

    // The section stack: 0 Recommendations, 1 Evidence Alchemy (Spy Reports
    // is added later as 2).
    [[nodiscard]] QTabWidget* sections() const noexcept { return sections_; }
    // The recipe view's hidden rank status line.
    [[nodiscard]] QLabel* rank_status() const noexcept;
    [[nodiscard]] QScrollArea* recommendations_scroll() const noexcept { return recommendations_scroll_; }
    [[nodiscard]] QScrollArea* tuning_scroll() const noexcept { return tuning_scroll_; }
    [[nodiscard]] AdvisorRecommendationsView* advisor_view() const noexcept { return advisor_view_; }
    [[nodiscard]] AdvisorRecipeView* advisor_tuning() const noexcept { return advisor_tuning_; }
    [[nodiscard]] CaptainBridge* captain_bridge() const noexcept { return captain_bridge_; }
    [[nodiscard]] GlobalVotingInspector* global_voting() const noexcept;
    [[nodiscard]] PatchSelector* patch() const noexcept { return patch_; }
    [[nodiscard]] QPushButton* spy_reports() const noexcept { return spy_reports_; }
    // The hidden status holders.
    [[nodiscard]] QLabel* advisor_patch_status() const noexcept { return advisor_patch_status_; }
    [[nodiscard]] QLabel* advisor_calculation_status() const noexcept { return advisor_calculation_status_; }
    [[nodiscard]] QLabel* recency_values() const noexcept { return recency_values_; }
    [[nodiscard]] QLabel* global_hint() const noexcept;
    [[nodiscard]] QLabel* feedback() const noexcept;
    [[nodiscard]] LatestCalculation* advisor_calculation() const noexcept { return advisor_calculation_; }
    [[nodiscard]] LatestCalculation* variation_calculation() const noexcept;
    [[nodiscard]] LatestCalculation* deck_preferences_calculation() const noexcept;
    // The Qt-free halves of the deck preferences and the variations.
    [[nodiscard]] advisor::DeckPreferencesController& deck_preferences() const noexcept { return *deck_preferences_; }
    [[nodiscard]] advisor::VariationController& variations() const noexcept { return *variations_; }
    // Single-shot, 220 ms: the recipe saver's debounce.
    [[nodiscard]] QTimer* estimation_save_timer() const noexcept { return estimation_save_timer_; }
    [[nodiscard]] QSettings& advisor_ui() const noexcept { return *advisor_ui_; }
    // The collection filter's writer to advisor_ui.ini; the window's stop
    // waits for it.
    [[nodiscard]] const std::shared_ptr<HeldIniWriter>& budget_writes() const noexcept { return budget_writes_; }
    // The panel sizes the view's body was built with.
    [[nodiscard]] const QList<int>& panel_sizes() const noexcept { return panel_sizes_; }
    [[nodiscard]] const std::optional<Value>& current_tracked_deck() const noexcept;

    [[nodiscard]] const std::shared_ptr<RecipeSlot>& recipe_slot() const noexcept { return recipe_slot_; }
    // Null before the first blend settings are written.
    [[nodiscard]] std::shared_ptr<engine::RecipeStateStore> recipe_state() const { return recipe_slot_->store.load(); }
    // The applied recipe's influence settings; none before the store exists.
    [[nodiscard]] std::optional<engine::StatsBlendSettings> blend_settings() const;
    // The first write makes the recipe store: the saved recipe with these
    // settings, on the window's registry. Later writes replace the settings.
    void set_blend_settings(const engine::StatsBlendSettings& settings);

    // The last accepted result (after the playable policy) and its rows.
    [[nodiscard]] const Value& result() const noexcept { return result_; }
    [[nodiscard]] const Value& top() const noexcept { return top_; }
    [[nodiscard]] bool render_pending() const noexcept { return render_pending_; }
    [[nodiscard]] bool derived_source_pending() const noexcept { return derived_source_pending_; }
    void set_tournament_evidence_pending(bool pending) noexcept { tournament_evidence_pending_ = pending; }
    // The applied "advisor" query, or null before the first calculation.
    [[nodiscard]] Value applied_query() const;
    // The applied query's rank context selector form of the current context.
    [[nodiscard]] Value rank_context() const;

    // Starts a fresh recommendation calculation.
    void calculate();
    // The player edited the recipe: withdraw the running calculation and
    // (re)start the save debounce.
    void _advisor_inputs_changed();
    // The "advisor" channel's delivery.
    void _advisor_calculated(const Value& value, const QString& error);
    // Puts the accepted result on screen.
    void _render_advisor_result();
    // Hands the Tournament Lab its catalog and the result's matchup matrix.
    void _refresh_tournament();
    // Downloads the current Global publication on the account lane.
    void load_global();
    // Stops the debounce, stores and applies the controls' recipe; calculates
    // when asked; lets the next account sync load Global data at once.
    void save_estimation_settings(bool recalculate = true);
    [[nodiscard]] bool recipe_save_pending() const;
    // Applies the controls' recipe (with the applied levels unless given).
    std::shared_ptr<const engine::RecipeSnapshot> _capture_recipe_state(
        const std::optional<engine::StatsBlendSettings>& settings = std::nullopt, bool persist = false);
    void _select_latest_advisor_patch();
    void _update_recipe_tooltip();
    // A recalculation on behalf of the derived views: queued once, never
    // while a current "advisor" request runs.
    void _request_derived_sources();
    void _calculate_derived_sources();
    // The empty result: nothing accepted, a render pending.
    void reset_result();

    // Selection. A row outside `top` selects nothing and closes every group.
    void show_matchups(int row, bool expand = true);
    void _select_advisor_archetype(int row);
    void _show_advisor_choice(const Value& recommendation, const Value& visual);
    void _refresh_opponent_mix(const Value& distribution);
    // Null selects nothing.
    void _set_wheel_selection(const Value& selected);
    // The opponent's class key, empty for none.
    [[nodiscard]] std::string _opponent_class(const std::string& name);
    void _copy_selected_deck();
    void _advisor_code_copied(const std::string& kind, const std::string& name);
    void _resize_mix_panel();
    void _advisor_split_moved();
    void _set_advisor_card_layout(const QString& mode);

    // Exact-list variations of a group, in the background.
    void _load_advisor_variations(int row, RecommendationGroup* group);
    [[nodiscard]] Value _advisor_variation_scope();
    void _advisor_variations_calculated(const Value& choices, const QString& error);
    void _select_advisor_variation(const Value& choice, const Value& visual);

    // Deck preferences and the current deck.
    [[nodiscard]] bool _deck_preferences_view();
    void _deck_preferences_ready(const Value& value, const QString& error);
    void _deck_preferences_outdated();
    void _set_deck_budget(const std::string& mode);
    void _refresh_deck_preferences();
    void _track_this_deck(const Value& payload);
    void _clear_tracked_deck();
    void _refresh_track_buttons();
    void _select_current_advisor_deck(const Value& recommendation, const Value& visual);
    void _update_advisor_collection();
    void _update_selected_collection();
    [[nodiscard]] advisor::AdvisorChoices _budget_variations(const advisor::AdvisorChoices& choices);
    [[nodiscard]] Value _advisor_visual(const Value& recommendation);
    // The owned-collection payload the rows are checked against (null when
    // none is known) and the owned-card metadata.
    [[nodiscard]] Value owned_collection() const;
    [[nodiscard]] Value owned_metadata() const;
    [[nodiscard]] std::int64_t deck_preferences_revision() const noexcept;

    // Closes the three channels and stops the save debounce; once only.
    void close_calculations();
    [[nodiscard]] bool calculations_closed() const noexcept { return closed_; }

private:
    class SaverPort;
    class SaverLoop;
    class DeckPort;
    class PreferencesPort;
    class VariationsPort;

    void build_toolbar();
    void build_tuning();
    void build_sections();
    void wire_view();
    void wire_results();
    void build_deck_controllers();
    [[nodiscard]] bool inactive() const;
    [[nodiscard]] cards::DeckCollectionStatus row_status(const Value& visual);
    [[nodiscard]] const cards::DeckCollectionStatus& collection_status(const Value& visual, const Value& snapshot,
                                                                     const Value& metadata);
    [[nodiscard]] std::int64_t group_token(RecommendationGroup* group);
    [[nodiscard]] RecommendationGroup* group_of(std::int64_t token) const;
    void write_status(std::string_view calculation, std::optional<std::string_view> feedback);

    Window& window_;
    std::shared_ptr<RecipeSlot> recipe_slot_;
    engine::RecipeConfiguration saved_recipe_;
    QTabWidget* sections_ = nullptr;
    QScrollArea* recommendations_scroll_ = nullptr;
    QScrollArea* tuning_scroll_ = nullptr;
    QWidget* alchemy_ = nullptr;  // the Evidence Alchemy section: filter row and tuning scroll
    AdvisorRecommendationsView* advisor_view_ = nullptr;
    AdvisorRecipeView* advisor_tuning_ = nullptr;
    CaptainBridge* captain_bridge_ = nullptr;
    PatchSelector* patch_ = nullptr;
    QPushButton* spy_reports_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QLabel* advisor_patch_status_ = nullptr;
    QLabel* advisor_calculation_status_ = nullptr;
    QLabel* recency_values_ = nullptr;
    LatestCalculation* advisor_calculation_ = nullptr;
    std::unique_ptr<LatestChannel> variation_channel_;
    std::unique_ptr<LatestChannel> deck_channel_;
    QTimer* estimation_save_timer_ = nullptr;
    std::unique_ptr<QSettings> advisor_ui_;
    std::shared_ptr<HeldIniWriter> budget_writes_;
    QList<int> panel_sizes_;
    std::unique_ptr<SaverPort> saver_port_;
    std::unique_ptr<SaverLoop> saver_loop_;
    std::unique_ptr<advisor::RecipeSaver> saver_;
    std::unique_ptr<DeckPort> deck_port_;
    std::unique_ptr<engine::TrackedDeckController> tracked_deck_;
    std::unique_ptr<PreferencesPort> preferences_port_;
    std::unique_ptr<VariationsPort> variations_port_;
    std::unique_ptr<advisor::DeckPreferencesController> deck_preferences_;
    std::unique_ptr<advisor::VariationController> variations_;
    Value result_;
    Value top_;
    bool render_pending_ = false;
    bool derived_source_pending_ = false;
    bool tournament_evidence_pending_ = false;
    // The Tournament Lab's deck pool, built again only for a new registry or
    // metadata.
    tournament::TournamentCatalogCache tournament_catalogs_;
    bool closed_ = false;

    std::int64_t next_group_token_ = 0;
    // List statuses against the collection and metadata held here.
    struct StatusEntry {
        Value cards;
        bool has_code = false;
        cards::DeckCollectionStatus status;
    };
    Value status_snapshot_;
    Value status_metadata_;
    std::vector<StatusEntry> status_cache_;
};

}  // namespace lorvane::ui
