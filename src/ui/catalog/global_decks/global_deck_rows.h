#pragma once

// The Global decks page's deck row (the shared row with a recorded-results
// stat box in place of its score column) and archetype group (the shared
// group with a "Hide variants" link and room for the page's show-all
// button). GUI thread only.

#include <QPointer>
#include <QPushButton>
#include <QSize>

#include <vector>

#include "base/value.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/rows/recommendation_row_view.h"

class QVBoxLayout;
class QWidget;

namespace lorvane::ui {

// Row widths below this are compact.
inline constexpr int GLOBAL_ROW_COMPACT_WIDTH = 900;
inline constexpr int GLOBAL_ROW_HINT_WIDTH = 500;
inline constexpr int GLOBAL_ROW_HEIGHT = 94;
inline constexpr int GLOBAL_ROW_BADGE_HEIGHT = 104;

class GlobalDeckRow : public RecommendationRowView {
    Q_OBJECT

public:
    GlobalDeckRow(const advisor::RecommendationRowModel& model, cards::HearthstoneJsonCache& art_cache,
                  CardDataSignals* art_signals, CardPreview* preview, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    void present_anchor(const advisor::RecommendationAnchorModel& model) override;

    [[nodiscard]] QWidget* stat_box() const noexcept { return stat_box_; }
    // The stat line ("{games} games · {wins} W / {losses} L").
    [[nodiscard]] QLabel* stat_label() const noexcept { return crafting_label(); }
    [[nodiscard]] bool compact() const noexcept { return compact_; }
    // Sets the stat line and fits the stat box to it.
    void set_stat_text(const QString& text);
    // The shared row's selection (its style rules stay as they are).
    void set_list_selected(bool selected);
    [[nodiscard]] QString selection_style() const override;

    // What the page keeps with the row: the (data, visual) choice it shows,
    // and the model it was made from.
    Value choice;
    advisor::RecommendationRowModel made;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply_compact();

    QWidget* stat_box_ = nullptr;
    bool compact_ = false;
};

class GlobalDeckGroup : public RecommendationGroup {
    Q_OBJECT

public:
    GlobalDeckGroup(RecommendationRowView* main, QWidget* parent = nullptr, const QString& heading_text = QString());
    // The group makes its leader as its own child.
    GlobalDeckGroup(const MainRow& make_main, QWidget* parent);

    void set_expanded(bool expanded) override;
    [[nodiscard]] QSize sizeHint() const override;

    [[nodiscard]] QPushButton* hide_link() const noexcept { return hide_link_; }
    // Whether the submenu is meant to show.
    [[nodiscard]] bool submenu_shown() const;

    // Adds list rows to the submenu above the show-all button (at its end
    // without one); they count as the group's rows. The group takes them.
    void add_rows(const std::vector<RecommendationRowView*>& rows);
    // Puts the show-all button at the submenu's end.
    void set_more(QPushButton* button);

    // Set by the page: the group model, its show-all button (or nothing) and
    // whether its lists were built on a first opening.
    Value model;
    QPointer<QPushButton> more;
    bool opened_once = false;

private:
    void build();

    QPushButton* hide_link_ = nullptr;
};

}  // namespace lorvane::ui
