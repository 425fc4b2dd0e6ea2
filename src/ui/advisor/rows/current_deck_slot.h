#pragma once

// CurrentDeckSlot: the frame at the top of the recommendation list that
// holds the pinned current deck as one deck row, whose pin removes it.
// Hidden while there is no current deck. GUI thread only.

#include <QFrame>

#include <optional>

#include "base/value.h"

class QVBoxLayout;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class CardDataSignals;
class CardPreview;
class RecommendationRowView;
class TrackDeckButton;

inline constexpr const char* CURRENT_DECK_SLOT_NAME = "currentDeckSlot";
inline constexpr const char* CURRENT_DECK_NO_EVIDENCE = "Matchup evidence is not available for this exact list yet.";

class CurrentDeckSlot : public QFrame {
    Q_OBJECT

public:
    explicit CurrentDeckSlot(QWidget* parent = nullptr);

    // Replaces the row with one for the recommendation and visual; without a
    // visual the slot empties and hides.
    void set_deck(const Value& recommendation, const std::optional<Value>& visual,
                  cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals, CardPreview* preview);

    [[nodiscard]] RecommendationRowView* row() const noexcept { return row_; }
    [[nodiscard]] TrackDeckButton* clear_pin() const noexcept { return clear_; }

Q_SIGNALS:
    void cleared();

private:
    QVBoxLayout* box_;
    RecommendationRowView* row_ = nullptr;
    TrackDeckButton* clear_ = nullptr;
};

}  // namespace lorvane::ui
