#pragma once

// LineupStrip: one side of the Tournament Lab's ban planner as a row of
// slots: each deck with its class icon, name and class (or "BANNED" for the
// banned slot), a remove button, and numbered empty slots up to the format's
// size. The slots are rebuilt by every render. GUI thread only.

#include <QColor>
#include <QFrame>
#include <QString>

#include <optional>

#include "features/tournament/conquest.h"

class QHBoxLayout;
class QLabel;

namespace lorvane::ui {

inline constexpr int LINEUP_STRIP_HEIGHT = 100;

class LineupStrip : public QFrame {
    Q_OBJECT

public:
    LineupStrip(const QString& caption, const QColor& accent, QWidget* parent = nullptr);

    // Rebuilds the slots: the lineup's decks first, then empty slots up to
    // `size`; the banned slot (if any) is marked.
    void render(const tournament::Lineup& lineup, int size, std::optional<std::size_t> banned = std::nullopt);

    [[nodiscard]] QLabel* caption() const noexcept { return caption_; }
    // The slot frames, in order.
    [[nodiscard]] QList<QFrame*> slots_shown() const;

Q_SIGNALS:
    void removeRequested(QString key);

private:
    QColor accent_;
    QLabel* caption_ = nullptr;
    QHBoxLayout* row_ = nullptr;
};

}  // namespace lorvane::ui
