#pragma once

// Best-against badges of a deck row: small round class icons, each naming an
// opponent against which the exact list has its best recorded win rate among
// its siblings. Hovering, focusing or clicking a badge opens a framed popover
// above it (below it when there is no room) with the opponent, the win rate
// and the exact-list record. One application-wide router follows the
// pointer, so the right popover stays open inside the scaled design canvas
// and under overlapping widgets, where enter and leave events are unreliable.

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <cstddef>
#include <string>
#include <vector>

#include "base/value.h"

class QLabel;

namespace lorvane::ui {

class BestAgainstPopup;

inline constexpr const char* BEST_AGAINST_EYEBROW = "BEST AGAINST";
inline constexpr const char* BEST_AGAINST_RECORD_TITLE = "Exact-list record";
inline constexpr const char* BEST_AGAINST_GLOBAL_SOURCE = "GLOBAL_RECORDED";
inline constexpr const char* BEST_AGAINST_GLOBAL_CAPTION = "Recorded Global win rate · selected rank and period";
inline constexpr const char* BEST_AGAINST_ESTIMATE_CAPTION = "Estimated win rate · same calculation as wheel";
inline constexpr int BEST_AGAINST_POPUP_WIDTH = 350;
inline constexpr int BEST_AGAINST_POLL_MS = 75;

// The win rate with one decimal ("62.5%" for 0.625); empty without one.
[[nodiscard]] std::string best_against_rate_text(const Value& record);
// "{games} games · {wins}W / {losses}L".
[[nodiscard]] std::string best_against_record_text(const Value& record);
[[nodiscard]] std::string best_against_caption(const Value& record);

class BestAgainstBadge : public QToolButton {
    Q_OBJECT

public:
    BestAgainstBadge(Value badge, QWidget* parent = nullptr);

    [[nodiscard]] const Value& badge() const noexcept { return badge_; }
    [[nodiscard]] const QPixmap& class_pixmap() const noexcept { return class_pixmap_; }
    [[nodiscard]] BestAgainstPopup* popup() const noexcept { return popup_; }
    [[nodiscard]] bool pointer_hover() const noexcept { return pointer_hover_; }
    // Set by the router while the pointer rests on the badge.
    void set_pointer_hover(bool hover) noexcept { pointer_hover_ = hover; }
    // Presents the popover next to the badge.
    void show_details();
    void hide_details();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Value badge_;
    QPixmap class_pixmap_;
    BestAgainstPopup* popup_ = nullptr;
    bool pointer_hover_ = false;
};

class BestAgainstPopup : public QFrame {
    Q_OBJECT

public:
    BestAgainstPopup(const Value& badge, QWidget* parent = nullptr);

    // Takes the anchor's icon, sizes itself, places itself and shows.
    void present(QWidget* anchor);
    // Places itself beside the anchor; moves only when the place changed.
    void reposition(QWidget* anchor);

    [[nodiscard]] int arrow_x() const noexcept { return arrow_x_; }
    [[nodiscard]] bool below() const noexcept { return below_; }
    [[nodiscard]] QLabel* icon_label() const noexcept { return icon_; }
    [[nodiscard]] QLabel* title_label() const noexcept { return title_; }
    [[nodiscard]] QLabel* rate_label() const noexcept { return rate_; }
    [[nodiscard]] QLabel* record_label() const noexcept { return record_; }
    [[nodiscard]] QLabel* caption_label() const noexcept { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* rate_ = nullptr;
    QLabel* record_ = nullptr;
    QLabel* caption_ = nullptr;
    int arrow_x_ = 40;
    bool below_ = false;
};

// One badge per record, side by side.
class BestAgainstStrip : public QWidget {
    Q_OBJECT

public:
    BestAgainstStrip(const Value& records, QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<BestAgainstBadge*>& badges() const noexcept { return badges_; }

private:
    std::vector<BestAgainstBadge*> badges_;
};

// The one pointer watcher of the application: keeps open the popover of the
// badge under the cursor, and no other.
class BadgeHoverRouter : public QObject {
    Q_OBJECT

public:
    explicit BadgeHoverRouter(QObject* parent = nullptr);

    void register_badge(BestAgainstBadge* badge);
    // Finds the badge under the cursor and keeps its popover alone open.
    void poll();

    [[nodiscard]] BestAgainstBadge* active() const noexcept { return active_.data(); }
    [[nodiscard]] bool poll_queued() const noexcept { return queued_; }
    // How many polls the events have scheduled so far.
    [[nodiscard]] std::size_t scheduled_polls() const noexcept { return scheduled_; }
    [[nodiscard]] bool timer_running() const noexcept { return timer_.isActive(); }
    [[nodiscard]] std::size_t badge_count() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    [[nodiscard]] BestAgainstBadge* target_at(const QPoint& cursor) const;

    std::vector<QPointer<BestAgainstBadge>> badges_;
    QPointer<BestAgainstBadge> active_;
    bool queued_ = false;
    std::size_t scheduled_ = 0;
    QTimer timer_;
};

// The application's router, made (and installed) on first use; null without
// an application object.
BadgeHoverRouter* badge_hover_router();

}  // namespace lorvane::ui
