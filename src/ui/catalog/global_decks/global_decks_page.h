#pragma once

// GlobalDecksPage: the window's "Global decks" tab. It groups the exact lists
// of the Global publication by archetype for a minimum rank and period (on
// the shared scheduler, through its "catalog-votes" channel), lists the
// groups with their best and remaining lists, and shows the selected list's
// opponents on a record wheel with a legend. It owns the device's catalog
// editions. GUI thread only; the grouping runs on read-only copies.

#include <QPointer>
#include <QString>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/extended_entries.h"
#include "features/catalog/global_decks/global_decks_filters.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "features/catalog/global_decks/global_decks_model.h"
#include "ui/catalog/catalog_page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;

namespace lorvane::ui {

class AtlasCompass;
class CanvasSelect;
class GlobalClassFilter;
class GlobalDeckGroup;
class GlobalDeckRow;
class GlobalOpponentLegend;
class GlobalRecordWheel;
class KeptBackground;
class RecommendedDecks;

// At this page width and wider the class buttons replace the class selector.
inline constexpr int GLOBAL_DECKS_BUTTONS_WIDTH = 1390;
inline constexpr int GLOBAL_DECKS_SEARCH_DEBOUNCE_MS = 100;
// A rebuild makes at most this many new groups in its own turn of the event
// loop (about what one screen of the list shows); the rest follow in the
// next turns, in the list's order, one per turn: making a group's rows is
// what keeps the window from answering.
inline constexpr std::size_t GLOBAL_DECKS_GROUPS_PER_TURN = 6;
inline constexpr std::size_t GLOBAL_DECKS_GROUPS_PER_LATER_TURN = 1;
inline constexpr const char* GLOBAL_DECKS_REQUEST_SECTION = "global-decks";

class GlobalDecksPage final : public CatalogPage {
    Q_OBJECT

public:
    explicit GlobalDecksPage(CatalogPageOptions options, QWidget* parent = nullptr);
    ~GlobalDecksPage() override;
    GlobalDecksPage(const GlobalDecksPage&) = delete;
    GlobalDecksPage& operator=(const GlobalDecksPage&) = delete;

    void set_registry(const Value& registry) override;
    void reset() override;
    void set_global_snapshot(const Value& snapshot,
                             const std::optional<runtime::CalculationContext>& context = std::nullopt) override;
    void set_local_evidence(const LocalEvidenceInputs& inputs) override;
    void set_recipe(const Value& result, ExactQuery exact_query = {}) override;
    void set_deck_publication(const Value& payload) override;
    bool open_global_deck(const Value& request) override;
    ArchetypeOpening open_archetype(const std::string& class_key, const std::string& name) override;
    void select_class(const std::string& class_key) override;
    void render_matchup() override;
    void open_latest_book() override;
    void close_calculations() override;
    [[nodiscard]] Value editions() const override;
    void set_editions(const Value& editions) override;
    [[nodiscard]] std::string global_rank() const override;
    void set_global_rank(const std::string& rank_key) override;
    [[nodiscard]] LatestCalculation* vote_calculation() const override { return channel_; }
    [[nodiscard]] engine::CatalogEditionStore& edition_store() const override;
    [[nodiscard]] QWidget* deck_panel() const override;

    [[nodiscard]] const std::shared_ptr<EditionSlot>& edition_slot() const noexcept { return edition_slot_; }
    [[nodiscard]] bool calculations_closed() const noexcept { return closed_; }
    [[nodiscard]] bool dirty() const noexcept { return dirty_; }
    [[nodiscard]] const Value& global_snapshot() const noexcept { return snapshot_; }
    [[nodiscard]] const Value& published_catalog() const noexcept { return published_; }
    [[nodiscard]] const std::optional<std::string>& selected_identity() const noexcept { return selected_; }
    [[nodiscard]] const std::optional<catalog::PendingNavigation>& pending_navigation() const noexcept {
        return pending_;
    }
    [[nodiscard]] catalog::GlobalDecksFilters filters() const;
    // Rebuilds the list from the last groups (what the search debounce runs).
    void rebuild_list() { render_groups(); }

    // The widgets, for the window and tests.
    [[nodiscard]] RecommendedDecks* deck_list() const noexcept { return deck_panel_; }
    [[nodiscard]] QLabel* summary() const noexcept { return summary_; }
    [[nodiscard]] QLabel* wheel_title() const noexcept { return wheel_title_; }
    [[nodiscard]] GlobalRecordWheel* wheel() const noexcept { return wheel_; }
    [[nodiscard]] GlobalOpponentLegend* legend() const noexcept { return legend_; }
    [[nodiscard]] QLineEdit* search() const noexcept { return search_; }
    [[nodiscard]] CanvasSelect* class_select() const noexcept { return class_select_; }
    [[nodiscard]] GlobalClassFilter* class_buttons() const noexcept { return class_buttons_; }
    [[nodiscard]] CanvasSelect* rank_select() const noexcept { return rank_select_; }
    [[nodiscard]] CanvasSelect* period_select() const noexcept { return period_select_; }
    [[nodiscard]] CanvasSelect* archetype() const noexcept { return archetype_; }
    [[nodiscard]] QTimer* search_timer() const noexcept { return search_timer_; }
    [[nodiscard]] const KeptBackground& atlas() const noexcept { return *atlas_; }
    [[nodiscard]] const std::vector<GlobalDeckGroup*>& groups() const noexcept { return group_widgets_; }
    // Whether a rebuild still has groups to place in the next turns.
    [[nodiscard]] bool placing() const noexcept { return !pending_groups_.empty(); }
    // Every row built since the last rebuild (leaders and opened lists).
    [[nodiscard]] std::vector<GlobalDeckRow*> rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build_layout();
    void connect_controls();
    void write_filters();
    void filters_changed_recalculate();
    void accept_result(const Value& model, const QString& error);
    void render_groups();
    // Shows new figures of the groups already placed, in the new order,
    // without hiding them; false (and nothing done) when the groups or a
    // leader's shape differ.
    bool present_in_place(const Value& filtered);
    // Places the groups still waiting, at most `budget` new ones; true when
    // the last was placed by this call.
    bool place_pending_groups(std::size_t budget);
    // Places every group still waiting at once.
    void flush_pending_groups();
    // The deck list's vertical scroll bar policy.
    void set_list_bar(Qt::ScrollBarPolicy policy);
    void set_summary(const Value& filtered);
    GlobalDeckRow* make_row(const Value& choice, bool badges, QWidget* parent);
    [[nodiscard]] advisor::RecommendationRowModel row_model(const Value& choice, bool badges) const;
    [[nodiscard]] static QString row_stat_text(const Value& choice);
    [[nodiscard]] static std::string group_key(const Value& group);
    void retire_parked_groups();
    void open_group(GlobalDeckGroup* group);
    void show_all(GlobalDeckGroup* group);
    void select_list(const Value& choice);
    void clear_selection();
    void highlight_rows();
    bool complete_navigation();
    void save_exact_entries(const Value& payload);
    void clear_groups();
    void apply_width();
    void select_key(CanvasSelect* select, const std::string& key);
    void archetype_chosen(int index);

    CatalogPageOptions options_;
    std::shared_ptr<EditionSlot> edition_slot_;
    // The edition of the last registry, kept while its inputs stay equal.
    engine::ResolverEditionCache registry_edition_;
    LatestCalculation* channel_ = nullptr;

    Value snapshot_ = Value::map({});
    Value published_ = Value::map({});
    // The exact lists of the publication last saved, decoded again only for other inputs.
    engine::ExtendedEntriesMemo exact_entries_;
    Value group_model_ = Value::list({});
    std::optional<Value> rendered_;
    std::optional<std::string> selected_;
    // The data of the list the wheel and legend show (none when cleared).
    std::optional<Value> shown_data_;
    std::optional<catalog::PendingNavigation> pending_;
    bool dirty_ = true;
    bool closed_ = false;
    // Set while the page moves its own selectors.
    bool quiet_ = false;

    std::vector<GlobalDeckGroup*> group_widgets_;
    std::vector<QPointer<GlobalDeckRow>> rows_;
    // Groups the filter or search left out, hidden, by group key: shown again
    // as they are while the model keeps their key and their leader's shape.
    std::map<std::string, QPointer<GlobalDeckGroup>> parked_;
    // A rebuild places its first new groups at once and the rest a few per
    // turn of the event loop, in the list's order: each with the widget it
    // keeps, if any.
    struct PendingGroup {
        Value group;
        QPointer<GlobalDeckGroup> kept;
    };
    std::deque<PendingGroup> pending_groups_;
    Value pending_expanded_ = Value::list({});
    Value pending_shown_all_ = Value::list({});
    // The rebuild's selection (none when not a deck choice) and scroll.
    Value pending_choice_;
    int pending_scroll_ = 0;
    QTimer* place_timer_ = nullptr;

    std::unique_ptr<KeptBackground> atlas_;
    AtlasCompass* compass_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QLineEdit* search_ = nullptr;
    GlobalClassFilter* class_buttons_ = nullptr;
    CanvasSelect* class_select_ = nullptr;
    CanvasSelect* rank_select_ = nullptr;
    CanvasSelect* period_select_ = nullptr;
    CanvasSelect* archetype_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QLabel* wheel_title_ = nullptr;
    GlobalRecordWheel* wheel_ = nullptr;
    GlobalOpponentLegend* legend_ = nullptr;
    QScrollArea* legend_scroll_ = nullptr;
    RecommendedDecks* deck_panel_ = nullptr;
    QTimer* search_timer_ = nullptr;
};

}  // namespace lorvane::ui
