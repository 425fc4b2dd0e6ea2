#pragma once

// AdvisorEmptyJournal: the page of Captain Mira's log that stands in place of
// the deck list while nothing can be recommended: why the chart is empty,
// what to do next, and, when the cause lies in the recipe, the way to the
// Evidence Alchemy section. It renders an empty-state model and reports one
// intent. GUI thread only.

#include <QFrame>

#include "features/advisor/models/advisor_view_model.h"

class QLabel;

namespace lorvane::ui {

class VaultButton;

inline constexpr const char* ADVISOR_EMPTY_JOURNAL_NAME = "advisorEmptyJournal";
inline constexpr const char* ADVISOR_EMPTY_ALCHEMY_TEXT = "VISIT ALCHEMY";
inline constexpr const char* ADVISOR_EMPTY_JOURNAL_STYLE =
    "QFrame#advisorEmptyJournal{background:#0b1422;border:1px solid #554833;border-radius:14px;}"
    "QFrame#advisorEmptyJournal QLabel{background:transparent;border:0;color:#b8c5d7;}";

class AdvisorEmptyJournal : public QFrame {
    Q_OBJECT

public:
    // Starts with the story for no opponents, nothing blocked and sources on.
    explicit AdvisorEmptyJournal(QWidget* parent = nullptr);

    void set_context(bool has_opponents = false, bool blocked = false, bool sources_enabled = true);
    void set_model(const advisor::AdvisorEmptyModel& model);

    [[nodiscard]] QLabel* seal() const noexcept { return seal_; }
    [[nodiscard]] QLabel* expedition() const noexcept { return expedition_; }
    [[nodiscard]] QLabel* log_entry() const noexcept { return log_entry_; }
    [[nodiscard]] QLabel* eyebrow() const noexcept { return eyebrow_; }
    [[nodiscard]] QLabel* title() const noexcept { return title_; }
    [[nodiscard]] QLabel* story() const noexcept { return story_; }
    [[nodiscard]] QLabel* next_step() const noexcept { return next_step_; }
    [[nodiscard]] VaultButton* alchemy() const noexcept { return alchemy_; }
    [[nodiscard]] QWidget* seal_column() const noexcept { return seal_column_; }
    [[nodiscard]] QWidget* body_column() const noexcept { return body_column_; }

Q_SIGNALS:
    void alchemyRequested();

private:
    QWidget* seal_column_;
    QWidget* body_column_;
    QLabel* seal_;
    QLabel* expedition_;
    QLabel* log_entry_;
    QLabel* eyebrow_;
    QLabel* title_;
    QLabel* story_;
    QLabel* next_step_;
    VaultButton* alchemy_;
};

}  // namespace lorvane::ui
