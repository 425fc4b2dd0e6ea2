#pragma once

// The roster of one player's decks ("Player decks"): every archetype of the
// profile on the shared deck row, ranked, qualified decks first and the others
// behind a toggle; an archetype opens onto the exact lists played, and the
// record panel shows the opponents of the selected archetype or exact list on
// the record wheel with a class legend. It emits intents only. GUI thread
// only; the resolver is called synchronously.

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/fealt/directory/fealt_view_model.h"
#include "ui/advisor/list/recommended_decks.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class CardDataSignals;
class CardPreview;
class PlayerRecordWheel;
class RecommendationRowView;

// The visual of a deck or exact list ({"cards", "deck_code", "class_name",
// "anchor"}); a null answer means no cards and no code.
using DeckVisualResolver = std::function<Value(const Value& deck)>;

inline constexpr const char* ROSTER_PLAYED_LISTS_HEADING = "ALL PLAYED LISTS";
inline constexpr const char* ROSTER_NO_SELECTION = "Select an archetype or played list";
inline constexpr const char* ROSTER_EMPTY = "No decks are available for this player.";
inline constexpr const char* ROSTER_NONE_QUALIFIED = "No decks with 20+ games and a win rate above 50% yet.";
inline constexpr int ROSTER_ROW_HEIGHT = 96;
inline constexpr int ROSTER_SEPARATOR_MARGIN = 40;

// Repaints the widget and, when the window shows through a graphics proxy of
// the scaled canvas, the widget's area of that proxy.
void repaint_through_canvas(QWidget* widget);

class PlayerDeckGroup : public RecommendationGroup {
    Q_OBJECT

public:
    PlayerDeckGroup(RecommendationRowView* main, Value deck, QWidget* parent = nullptr);

    // Appends an exact-list row (remembering its mask) to the hidden panel.
    void add_variant_row(RecommendationRowView* row, const Value& mask);
    void mark_loaded() noexcept { loaded_ = true; }
    void set_expanded(bool expanded) override;
    [[nodiscard]] QSize sizeHint() const override;

    [[nodiscard]] const std::vector<Value>& variant_masks() const noexcept { return masks_; }
    [[nodiscard]] std::pair<std::string, std::string> key() const { return fealt::fealt_group_key(deck); }

    // The archetype deck the group shows; replaced by an unchanged render.
    Value deck;
    // The rank in the list, counted across the qualified and other decks.
    std::int64_t position = 0;

private:
    std::vector<Value> masks_;
};

class PlayerDeckScrollList : public QScrollArea {
    Q_OBJECT

public:
    explicit PlayerDeckScrollList(QWidget* parent = nullptr);

    [[nodiscard]] QWidget* content() const noexcept { return content_; }
    [[nodiscard]] QVBoxLayout* content_layout() const noexcept { return content_layout_; }
    // Takes every item out, hides it and deletes it later.
    void clear();
    void add_row(QWidget* row);
    // Fixes the content's minimum height from the layout so that the scroll
    // range is right at once.
    void finish_rows();
    // Installs the wheel and key filter on the row and every widget inside it.
    void watch_row(QWidget* row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool wheel(QWheelEvent* event);

    QWidget* content_;
    QVBoxLayout* content_layout_;
};

class FealtPlayerDeckList : public QWidget {
    Q_OBJECT

public:
    explicit FealtPlayerDeckList(QWidget* parent = nullptr);
    ~FealtPlayerDeckList() override;

    // The cache, carrier and popup outlive the roster. Rows are made only
    // once a cache is set; the next render rebuilds.
    void set_resources(cards::HearthstoneJsonCache* art_cache, CardDataSignals* art_signals, CardPreview* popup,
                       DeckVisualResolver resolver);
    void render(const Value& data, const QString& player_name);
    // Emits deckRequested for a deck of the shown profile (qualified first,
    // then the others, shown or not); nothing outside.
    void select_deck_index(int index);

    [[nodiscard]] PlayerDeckScrollList* list() const noexcept { return list_; }
    [[nodiscard]] QScrollArea* summary_scroll() const noexcept { return summary_scroll_; }
    [[nodiscard]] const Value& data() const noexcept { return data_; }
    [[nodiscard]] const std::vector<PlayerDeckGroup*>& groups() const noexcept { return groups_; }
    [[nodiscard]] QPushButton* more_button() const { return more_button_.data(); }
    [[nodiscard]] QWidget* separator() const { return separator_.data(); }
    [[nodiscard]] QLabel* title() const noexcept { return title_; }
    [[nodiscard]] QLabel* subtitle() const noexcept { return subtitle_; }
    [[nodiscard]] QLabel* caption() const noexcept { return caption_; }
    [[nodiscard]] QLabel* empty_note() const noexcept { return empty_note_; }
    [[nodiscard]] QLabel* record_note() const noexcept { return record_note_; }
    [[nodiscard]] QPushButton* back_button() const noexcept { return back_; }
    [[nodiscard]] PlayerRecordWheel* wheel() const noexcept { return wheel_; }
    [[nodiscard]] QVBoxLayout* legend() const noexcept { return legend_; }
    [[nodiscard]] bool show_unqualified() const noexcept { return show_unqualified_; }
    [[nodiscard]] const std::set<std::pair<std::string, std::string>>& expanded_archetypes() const noexcept {
        return expanded_;
    }

Q_SIGNALS:
    void backRequested();
    void anchorRequested(QString player_id);
    void deckRequested(QString deck_name);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct RenderSignature {
        fealt::FealtDeckScope scope;
        Value data_source;
        Value status;
        bool expanded = false;
        Value records;
        std::vector<Value> visuals;
        friend bool operator==(const RenderSignature&, const RenderSignature&) = default;
    };
    using GroupKey = std::pair<std::string, std::string>;
    struct Selection {
        GroupKey key;
        std::optional<Value> mask;
        friend bool operator==(const Selection&, const Selection&) = default;
    };
    struct OpponentsSignature {
        std::optional<Selection> selection;
        Value games;
        Value winrate;
        Value wins;
        Value losses;
        Value matchups;
        friend bool operator==(const OpponentsSignature&, const OpponentsSignature&) = default;
    };

    [[nodiscard]] Value visual_of(const Value& deck) const;
    void rebuild(const fealt::FealtDeckListModel& model, const Value& data);
    void add_extra_section(const fealt::FealtDeckListModel& model);
    RecommendationRowView* make_row(const Value& deck, const Value& visual, std::int64_t position,
                                    QWidget* parent);
    void toggle_group(PlayerDeckGroup* group, std::optional<bool> open, bool select);
    void select(PlayerDeckGroup* group, const std::optional<Value>& mask);
    void restore_selection();
    void show_record(const Value& deck, const QString& caption);
    void toggle_other_decks();
    void clear_legend();

    cards::HearthstoneJsonCache* art_cache_ = nullptr;
    CardDataSignals* art_signals_ = nullptr;
    CardPreview* popup_ = nullptr;
    DeckVisualResolver resolver_;

    Value data_;
    QString player_name_;
    std::vector<PlayerDeckGroup*> groups_;
    std::set<GroupKey> expanded_;
    std::optional<Selection> selection_;
    bool show_unqualified_ = false;
    std::optional<fealt::FealtDeckScope> view_scope_;
    std::optional<RenderSignature> signature_;
    std::optional<OpponentsSignature> opponents_signature_;
    QPointer<QPushButton> more_button_;
    QPointer<QWidget> separator_;

    QPushButton* back_;
    QLabel* title_;
    QLabel* subtitle_;
    QScrollArea* summary_scroll_;
    QWidget* record_panel_;
    QLabel* caption_;
    PlayerRecordWheel* wheel_;
    QVBoxLayout* legend_;
    QLabel* record_note_;
    PlayerDeckScrollList* list_;
    QLabel* empty_note_;
};

}  // namespace lorvane::ui
