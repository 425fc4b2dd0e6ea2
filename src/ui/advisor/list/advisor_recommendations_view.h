#pragma once

// AdvisorRecommendationsView: the Advisor's "Recommendations" section. Top to
// bottom: whatever the page controller adds first (the captain's bridge), a
// splitter with the opponent-mix panel (glass wheel and legend) beside the
// ranked deck list, and, in its place while nothing can be recommended, the
// empty-state journal. It keeps no domain state: it builds its widgets from
// immutable models, keeps only which rows are highlighted and which exact
// list is active, and answers every user action with a signal. The page
// controller, the context help and the tour reach 24 of its widgets by name
// (ADVISOR_WIDGET_PORTS). GUI thread only.

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/advisor/models/advisor_view_model.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class AdvisorEmptyJournal;
class AdvisorHero;
class CardDataSignals;
class CardPreview;
class ClassIconLabel;
class CurrentDeckSlot;
class DeckBudgetFilter;
class FarmScoreBar;
class HelpButton;
class PremiumDonutView;
class RecommendationGroup;
class RecommendationRowView;
class RecommendedDecks;

inline constexpr const char* ADVISOR_WIDGETS_BUILT = "Advisor widgets already built";
inline constexpr const char* ADVISOR_WIDGETS_MISSING = "Advisor widgets are not built yet";
inline constexpr const char* ADVISOR_SPLIT_TOOLTIP = "Drag to resize the wheel and deck panels";
inline constexpr const char* ADVISOR_MIX_TITLE = "Opponent mix";
inline constexpr const char* ADVISOR_MIX_HELP =
    "Personal and available Observer counts, weighted by Phi in 30-minute intervals over the last seven days. "
    "The Advisor uses this mix to weight each deck\u2019s matchup estimates.";
inline constexpr const char* ADVISOR_ADVANTAGE_TITLE = "Statistical advantage";
inline constexpr const char* ADVISOR_ADVANTAGE_HELP =
    "Estimated win rate against the opponent wheel, minus 50%. Common opponents carry more weight.";
inline constexpr const char* ADVISOR_MIX_TEXTURE = "opponent_mix_glass.png";
inline constexpr const char* ADVISOR_CARD_LAYOUT_AUTO = "Auto";
inline constexpr std::array<const char*, 3> ADVISOR_CARD_LAYOUTS{"Auto", "1 row", "2 rows"};

// The widgets the page controller mirrors, in its order; `mix_legend` names
// the legend's layout.
inline constexpr std::array<std::string_view, 24> ADVISOR_WIDGET_PORTS{
    "advisor_hero",        "hero_class_icon",   "hero_deck_name",     "hero_summary",
    "hero_farm_value",     "hero_farm_bar",     "hero_farm_tier",     "hero_collection_summary",
    "hero_copy_button",    "advisor_split",     "mix_panel",          "mix_help",
    "mix_donut",           "mix_details",       "mix_legend",         "mix_scroll",
    "card_layout",         "deck_budget_filter", "current_deck_slot", "deck_budget_empty",
    "rankings",            "recommendation_count", "advisor_empty",   "edge_summary"};

// The frame of the opponent-mix panel, which reports its resizes.
class AdvisorMixPanel : public QFrame {
    Q_OBJECT

public:
    explicit AdvisorMixPanel(QWidget* parent = nullptr);

Q_SIGNALS:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class AdvisorRecommendationsView : public QWidget {
    Q_OBJECT

public:
    // The shell's factories by default (ui/shell/widget_factory.h).
    using LabelFactory = std::function<QLabel*(const QString& text, const QString& style, QWidget* parent)>;
    using ButtonFactory =
        std::function<QPushButton*(const QString& text, std::function<void()> callback, bool primary, QWidget* parent)>;

    // The art cache, its signal carrier and the window's one card preview
    // outlive the view.
    AdvisorRecommendationsView(cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                               CardPreview* popup, LabelFactory label_factory = {},
                               ButtonFactory button_factory = {}, QWidget* parent = nullptr);
    ~AdvisorRecommendationsView() override;
    AdvisorRecommendationsView(const AdvisorRecommendationsView&) = delete;
    AdvisorRecommendationsView& operator=(const AdvisorRecommendationsView&) = delete;

    // Appends a widget above the body (before build_body).
    void add_captain(QWidget* widget);
    // Builds the body once; a second call is a StateError and changes nothing.
    // An unknown layout text reads "Auto".
    void build_body(const QString& layout = QString::fromLatin1(ADVISOR_CARD_LAYOUT_AUTO),
                    const QList<int>& sizes = {300, 900}, const QString& budget = QStringLiteral("all"));
    [[nodiscard]] bool built() const noexcept { return built_; }

    [[nodiscard]] advisor::AdvisorSelectionState selection_state() const;
    // Rebuilds every row and group without emitting rowSelected; a group
    // unchanged since it was made presents a row model of the same shape in
    // place.
    void set_model(const advisor::AdvisorPageModel& model);
    void restore_row(const advisor::AdvisorPageModel& model);
    void restore_scroll(const advisor::AdvisorPageModel& model);
    void present_hero(const advisor::AdvisorHeroModel& model, bool empty = false);
    void present_wheel(const advisor::OpponentWheelModel& model, const std::vector<advisor::AdvisorLegendRow>& legend,
                       const QString& count_text);
    void present_wheel_selection(const advisor::OpponentWheelModel& model);
    // Keeps the lines while the rows are the last ones.
    void present_legend(const std::vector<advisor::AdvisorLegendRow>& rows);
    // Rebuilds the pinned current-deck row; its click carries this pair.
    void present_current(const Value& recommendation, const std::optional<Value>& visual);
    // Main and variation rows; the current-deck row keeps one card row.
    void apply_card_layout(const QString& mode);
    void highlight_main(int index);
    void expand_group(int index, bool expanded);
    void highlight_exact(const std::string& identity);
    void highlight_current();
    void clear_rows(bool silent = true);
    void resize_mix_panel();

    // The exact list shown in detail: (recommendation, visual).
    [[nodiscard]] const std::optional<std::pair<Value, Value>>& active_choice() const noexcept { return active_choice_; }
    void set_active_choice(std::optional<std::pair<Value, Value>> choice) { active_choice_ = std::move(choice); }
    [[nodiscard]] const std::vector<RecommendationRowView*>& ranking_widgets() const noexcept { return ranking_widgets_; }
    [[nodiscard]] const std::vector<RecommendationGroup*>& ranking_groups() const noexcept { return ranking_groups_; }
    [[nodiscard]] const std::vector<advisor::AdvisorLegendRow>& legend_rows() const noexcept { return legend_rows_; }

    // The widget (or for "mix_legend" the layout) of a port name; null for
    // another name or before build_body.
    [[nodiscard]] QObject* port(std::string_view name) const;

    [[nodiscard]] AdvisorHero* advisor_hero() const noexcept { return advisor_hero_; }
    [[nodiscard]] ClassIconLabel* hero_class_icon() const noexcept { return hero_class_icon_; }
    [[nodiscard]] QLabel* hero_deck_name() const noexcept { return hero_deck_name_; }
    [[nodiscard]] QLabel* hero_summary() const noexcept { return hero_summary_; }
    [[nodiscard]] QLabel* hero_farm_value() const noexcept { return hero_farm_value_; }
    [[nodiscard]] FarmScoreBar* hero_farm_bar() const noexcept { return hero_farm_bar_; }
    [[nodiscard]] QLabel* hero_farm_tier() const noexcept { return hero_farm_tier_.get(); }
    [[nodiscard]] QLabel* hero_collection_summary() const noexcept { return hero_collection_summary_; }
    [[nodiscard]] QPushButton* hero_copy_button() const noexcept { return hero_copy_button_; }
    [[nodiscard]] HelpButton* hero_advantage_help() const noexcept { return hero_advantage_help_; }
    [[nodiscard]] QSplitter* advisor_split() const noexcept { return advisor_split_; }
    [[nodiscard]] AdvisorMixPanel* mix_panel() const noexcept { return mix_panel_; }
    [[nodiscard]] HelpButton* mix_help() const noexcept { return mix_help_; }
    [[nodiscard]] PremiumDonutView* mix_donut() const noexcept { return mix_donut_; }
    [[nodiscard]] QWidget* mix_details() const noexcept { return mix_details_; }
    [[nodiscard]] QVBoxLayout* mix_legend() const noexcept { return mix_legend_; }
    [[nodiscard]] QScrollArea* mix_scroll() const noexcept { return mix_scroll_; }
    [[nodiscard]] QComboBox* card_layout() const noexcept { return card_layout_; }
    [[nodiscard]] DeckBudgetFilter* deck_budget_filter() const noexcept { return deck_budget_filter_; }
    [[nodiscard]] CurrentDeckSlot* current_deck_slot() const noexcept { return current_deck_slot_; }
    [[nodiscard]] QLabel* deck_budget_empty() const noexcept { return deck_budget_empty_; }
    [[nodiscard]] RecommendedDecks* rankings() const noexcept { return rankings_; }
    [[nodiscard]] QLabel* recommendation_count() const noexcept { return recommendation_count_; }
    [[nodiscard]] AdvisorEmptyJournal* advisor_empty() const noexcept { return advisor_empty_; }
    [[nodiscard]] QLabel* edge_summary() const noexcept { return edge_summary_.get(); }

Q_SIGNALS:
    void archetypeSelected(int row);
    void rowSelected(int row);
    void variantSelected(QVariant recommendation, QVariant visual);
    void currentSelected(QVariant recommendation, QVariant visual);
    void collectionRequested();
    void dustRequested(lorvane::ui::RecommendationRowView* row);
    void codeCopied(QString kind, QString name);
    void copyRequested();
    void currentCleared();
    void budgetChanged(QString mode);
    void cardLayoutChanged(QString mode);
    void mixSizesChanged(QList<int> sizes);
    void alchemyRequested();

private:
    void require_body() const;
    void build_hero();
    void build_mix_panel();
    void build_ranking_column(const QString& budget);
    void relay_row(RecommendationRowView* row);
    [[nodiscard]] QString row_card_layout() const;
    // What a ranking group was made from: its row model and the row's
    // colours as made.
    struct RankingMade {
        RecommendationGroup* group = nullptr;
        advisor::RecommendationRowModel model;
        QColor base;
        QColor accent;
    };
    // Whether nothing has changed the group and its main row since they were
    // made, so that a row model of the same shape may take them again.
    [[nodiscard]] static bool ranking_as_made(const RankingMade& made);
    void wire_ranking(RecommendationRowView* row, RecommendationGroup* group, int index);
    // A kept group's main row without its last listeners, showing the model.
    RecommendationRowView* retake_ranking(RecommendationGroup* group, const advisor::AdvisorGroupModel& group_model);
    void keep_ranking(RecommendationRowView* row, RecommendationGroup* group,
                      const advisor::AdvisorGroupModel& group_model);
    // The next model shown by the groups where they are; false (nothing
    // changed) unless every group can take its row model in place.
    bool present_in_place(const advisor::AdvisorPageModel& model);

    cards::HearthstoneJsonCache& art_cache_;
    CardDataSignals* art_signals_;
    CardPreview* popup_;
    LabelFactory label_;
    ButtonFactory button_;
    QVBoxLayout* page_layout_;
    bool built_ = false;
    bool resizing_ = false;

    std::vector<RecommendationRowView*> ranking_widgets_;
    std::vector<RecommendationGroup*> ranking_groups_;
    std::vector<RankingMade> ranking_made_;
    // Groups that left the list as they were made, hidden, newest last: a
    // later model with a row of the same shape takes one again (a ranking
    // that comes back after a filter, region or rank change).
    std::vector<RankingMade> ranking_spare_;
    std::optional<std::pair<Value, Value>> active_choice_;
    std::vector<advisor::AdvisorLegendRow> legend_rows_;

    AdvisorHero* advisor_hero_ = nullptr;
    ClassIconLabel* hero_class_icon_ = nullptr;
    QLabel* hero_deck_name_ = nullptr;
    QLabel* hero_summary_ = nullptr;
    QLabel* hero_farm_value_ = nullptr;
    FarmScoreBar* hero_farm_bar_ = nullptr;
    std::unique_ptr<QLabel> hero_farm_tier_;
    QLabel* hero_collection_summary_ = nullptr;
    QPushButton* hero_copy_button_ = nullptr;
    HelpButton* hero_advantage_help_ = nullptr;
    QSplitter* advisor_split_ = nullptr;
    AdvisorMixPanel* mix_panel_ = nullptr;
    HelpButton* mix_help_ = nullptr;
    PremiumDonutView* mix_donut_ = nullptr;
    QWidget* mix_details_ = nullptr;
    QVBoxLayout* mix_legend_ = nullptr;
    QScrollArea* mix_scroll_ = nullptr;
    QComboBox* card_layout_ = nullptr;
    DeckBudgetFilter* deck_budget_filter_ = nullptr;
    CurrentDeckSlot* current_deck_slot_ = nullptr;
    QLabel* deck_budget_empty_ = nullptr;
    RecommendedDecks* rankings_ = nullptr;
    QLabel* recommendation_count_ = nullptr;
    AdvisorEmptyJournal* advisor_empty_ = nullptr;
    std::unique_ptr<QLabel> edge_summary_;
};

}  // namespace lorvane::ui
