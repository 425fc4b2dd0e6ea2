#pragma once

// DeckBudgetFilter: the drop-down of the Advisor's collection filter ("All
// decks", "Ready to play", "Within my dust"), whose items carry their mode.
// Items the collection cannot serve yet are disabled with a hint.

#include <QComboBox>
#include <QString>

namespace lorvane::ui {

inline constexpr const char* DECK_BUDGET_FILTER_NAME = "deckBudgetFilter";

class DeckBudgetFilter : public QComboBox {
    Q_OBJECT

public:
    // An unknown initial mode selects "All decks".
    explicit DeckBudgetFilter(const QString& initial_mode, QWidget* parent = nullptr);

    // Enables "Ready to play" for a known collection and "Within my dust" for
    // a known one with a dust balance; the current item stays.
    void set_collection_available(bool known, bool has_dust);
    [[nodiscard]] QString mode() const;

Q_SIGNALS:
    void changed(QString mode);
};

}  // namespace lorvane::ui
