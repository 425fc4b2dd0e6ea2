#pragma once

// RecommendedDecks: the ranked deck list of the Advisor, reused with its own
// group kinds by the Global decks page and a fealted player's deck list. One
// scroll viewport stacks real row widgets at the heights they report, below
// an optional pinned prefix (the current-deck slot), with a current row that
// Up and Down move. RecommendationGroup: one entry of the list, a main deck
// row over a collapsible panel of exact-list variation rows. Both report
// selection and intents as signals only. GUI thread only.

#include <QScrollArea>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "base/value.h"
#include "features/advisor/models/advisor_view_model.h"

class QLabel;
class QVBoxLayout;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class CardDataSignals;
class CardPreview;
class RecommendationRowView;

inline constexpr const char* DECK_VARIATIONS_HEADING = "TOP 3 VARIATIONS";
inline constexpr const char* DECK_VARIATIONS_NAME = "miraVariations";
inline constexpr const char* DECK_VARIATIONS_STYLE =
    "QWidget#miraVariations{background:rgba(13,26,37,145);border-left:1px solid #806a42;border-radius:8px;}";
inline constexpr const char* DECK_VARIATIONS_HEADING_STYLE =
    "background:transparent;color:#d5bc83;font-size:10px;letter-spacing:1px;border:0;";
inline constexpr int DECK_GROUP_WIDTH = 400;
// The vertical margin kept around a row that the keyboard made current.
inline constexpr int DECK_LIST_SCROLL_MARGIN = 8;

class RecommendationGroup : public QWidget {
    Q_OBJECT

public:
    // The group takes the main row as its child.
    explicit RecommendationGroup(RecommendationRowView* main, QWidget* parent = nullptr,
                                 const QString& heading = QString::fromLatin1(DECK_VARIATIONS_HEADING));
    ~RecommendationGroup() override;

    // `choices` is a sequence of (recommendation, visual) pairs, as the
    // engine hands its exact lists.
    void set_variations(const Value& choices, cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                        CardPreview* popup, const QString& card_layout);
    // Replaces the variation rows; an empty list leaves the group loaded
    // with no rows.
    void set_variation_models(const std::vector<advisor::AdvisorVariantModel>& variants,
                              cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                              CardPreview* popup, const QString& card_layout);
    // The panel shows only while expanded and holding variation rows.
    virtual void set_expanded(bool expanded);
    void set_main_visible(bool visible);
    // Fixes the height to the size hint's and reports it.
    void refresh_height();
    [[nodiscard]] QSize sizeHint() const override;

    [[nodiscard]] RecommendationRowView* main() const noexcept { return main_; }
    [[nodiscard]] const std::vector<RecommendationRowView*>& variation_rows() const noexcept { return variation_rows_; }
    [[nodiscard]] bool loaded() const noexcept { return loaded_; }
    [[nodiscard]] bool expanded() const noexcept { return expanded_; }
    [[nodiscard]] bool main_visible() const noexcept { return main_visible_; }
    [[nodiscard]] QWidget* submenu() const noexcept { return submenu_; }
    [[nodiscard]] QVBoxLayout* submenu_layout() const noexcept { return submenu_layout_; }
    [[nodiscard]] QLabel* heading() const noexcept { return heading_; }

    // Set by the page controller: the loaded choices by exact-list identity
    // (identity to a (choice, visual) pair), and the scope they were loaded in.
    Value advisor_choices = Value::map({});
    std::optional<Value> affinity_scope;

Q_SIGNALS:
    void preferredHeightChanged(int height);
    // The row model's recommendation and visual, as lorvane::Value.
    void variationSelected(QVariant recommendation, QVariant visual);
    void collectionRequested();
    void dustRequested(lorvane::ui::RecommendationRowView* row);
    void copied(QString deck_code);

protected:
    // The group makes its main row itself, as its child from the start (a
    // row moved into a styled group is styled all over again).
    using MainRow = std::function<RecommendationRowView*(QWidget* group)>;
    RecommendationGroup(const MainRow& make_main, QWidget* parent, const QString& heading);

    // Whether the variation panel is meant to show (not whether it is on screen).
    [[nodiscard]] bool panel_shown() const;

    RecommendationRowView* main_;
    std::vector<RecommendationRowView*> variation_rows_;
    bool loaded_ = false;
    bool expanded_ = false;
    bool main_visible_ = true;
    QWidget* submenu_;
    QVBoxLayout* submenu_layout_;
    QLabel* heading_;
};

class RecommendedDecks : public QScrollArea {
    Q_OBJECT

public:
    explicit RecommendedDecks(QWidget* parent = nullptr);
    ~RecommendedDecks() override;

    // Appends the group before the trailing stretch and follows its height.
    void addGroup(RecommendationGroup* group);
    // The widget pinned above every group.
    void set_prefix(QWidget* widget);
    // Hides every group and deletes it later; the prefix and stretch stay.
    void clear();
    // The same, except that the groups `keep` accepts are only hidden and
    // taken out, in list order, for their owner to add again or delete.
    [[nodiscard]] std::vector<RecommendationGroup*> clear_keeping(
        const std::function<bool(const RecommendationGroup&)>& keep);
    // Puts the same groups in this order; none is hidden or shown. The order
    // must hold each group of the list once.
    void reorder(const std::vector<RecommendationGroup*>& order);
    [[nodiscard]] int currentRow() const noexcept { return current_; }
    // An index outside the groups means no current row.
    void setCurrentRow(int row);
    // No row is current any more (currentRowChanged(-1) when one was); the
    // groups stay where they are.
    void forget_current();

    [[nodiscard]] int count() const noexcept { return static_cast<int>(groups_.size()); }
    // Null outside the groups.
    [[nodiscard]] RecommendationGroup* group(int row) const;
    [[nodiscard]] const std::vector<RecommendationGroup*>& groups() const noexcept { return groups_; }
    [[nodiscard]] QWidget* content() const noexcept { return content_; }
    [[nodiscard]] QVBoxLayout* rows_layout() const noexcept { return rows_layout_; }
    [[nodiscard]] QWidget* prefix() const noexcept { return prefix_; }

Q_SIGNALS:
    void currentRowChanged(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refit();

    QWidget* content_;
    QVBoxLayout* rows_layout_;
    QWidget* prefix_ = nullptr;
    std::vector<RecommendationGroup*> groups_;
    int current_ = -1;
};

}  // namespace lorvane::ui
