#pragma once

// The painted pieces of the Global decks page: the compass rose and its
// 48 x 48 emblem, the atlas background, the row of class buttons that follows
// a class drop-down, the opponent legend beside the record wheel and the
// record wheel under the page's name.

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <string>
#include <vector>

#include "features/advisor/models/player_record_model.h"
#include "ui/advisor/wheel/player_record_wheel.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPainter;
class QVBoxLayout;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class CanvasSelect;

// A compass rose: a ring of 0.65 r, eight spokes of length r and a hub of
// 0.12 r, 0.8 pixels wide in `colour`, unfilled.
void compass(QPainter& painter, QPointF centre, qreal r, const QColor& colour);

// The page's whole background: the night gradient, the faint orbits and
// meridians and a large rose in the bottom-right corner.
void paint_atlas(QWidget& widget, QPainter& painter);

class AtlasCompass : public QWidget {
    Q_OBJECT

public:
    explicit AtlasCompass(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One checkable button per key of a class drop-down ("all" first, then the
// classes with their icons); exactly one is checked while the drop-down
// holds a key that has a button.
class GlobalClassFilter : public QWidget {
    Q_OBJECT

public:
    explicit GlobalClassFilter(CanvasSelect* select, QWidget* parent = nullptr);

    // Checks the button of the drop-down's current key.
    void sync();

    [[nodiscard]] const std::vector<std::pair<std::string, QAbstractButton*>>& buttons() const noexcept {
        return buttons_;
    }
    [[nodiscard]] QButtonGroup* group() const noexcept { return group_; }

private:
    CanvasSelect* select_;
    QButtonGroup* group_;
    std::vector<std::pair<std::string, QAbstractButton*>> buttons_;
};

// A message, or one row per opponent of a record wheel model.
class GlobalOpponentLegend : public QWidget {
    Q_OBJECT

public:
    explicit GlobalOpponentLegend(QWidget* parent = nullptr);

    // Removes every opponent row; the message shows only when not empty.
    void setText(const QString& message);
    [[nodiscard]] QString text() const;
    void set_rows(const advisor::PlayerWheelModel& model, cards::HearthstoneJsonCache* art_cache = nullptr);

    [[nodiscard]] QLabel* message() const noexcept { return message_; }
    [[nodiscard]] const std::vector<QWidget*>& rows() const noexcept { return rows_; }

private:
    void clear_rows();

    QVBoxLayout* layout_;
    QLabel* message_;
    std::vector<QWidget*> rows_;
};

// The shared record wheel, as the Global decks page names it.
class GlobalRecordWheel : public PlayerRecordWheel {
    Q_OBJECT

public:
    explicit GlobalRecordWheel(QWidget* parent = nullptr);
};

}  // namespace lorvane::ui
