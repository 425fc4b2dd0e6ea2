#pragma once

// ApplicationTour: the guided tour over the main window. A dim layer covers
// the whole window with a rounded spotlight cut out around the control the
// step is about, and Captain Mira's briefing card beside it with Back, Next
// and a progress strip. Each step first navigates the window, then finds its
// control (or the step's fallback) on the scaled design canvas; a 60 ms
// timer keeps spotlight and card on it while the window resizes or the
// layout changes. The layer takes every mouse press, so nothing below can be
// clicked until the tour ends.

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "features/help/tour_content.h"

class QEvent;
class QLabel;
class QPushButton;
class QShortcut;
class QTimer;
class QToolButton;

namespace lorvane::ui {

class HelpHost;
class BriefingCardCache;

struct TourStep {
    std::string key;
    QString title;
    QString body;
    std::function<QWidget*()> target;
    std::function<void()> enter;
    std::function<QWidget*()> fallback;
    QString empty_body;
};

// The card's picture header: the panorama scaled to cover it over a navy
// base, with a left-to-right shade for the text.
class BriefingArt : public QWidget {
    Q_OBJECT

public:
    explicit BriefingArt(QPixmap picture, QWidget* parent = nullptr);

    [[nodiscard]] const QPixmap& picture() const noexcept { return picture_; }
    [[nodiscard]] const QPixmap& scaled() const noexcept { return scaled_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    QPixmap scaled_;
    QPixmap composed_;
};

// One lesson: its symbol in a rounded box, then headline over detail.
class LessonRow : public QWidget {
    Q_OBJECT

public:
    explicit LessonRow(QWidget* parent = nullptr);

    void set_lesson(const help::tour::Lesson& lesson, bool compact);
    [[nodiscard]] QLabel* symbol() const noexcept { return symbol_; }
    [[nodiscard]] QLabel* headline() const noexcept { return headline_; }
    [[nodiscard]] QLabel* detail() const noexcept { return detail_; }

private:
    QLabel* symbol_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* detail_ = nullptr;
};

// The 82 x 12 strip of one segment per step.
class BriefingProgress : public QWidget {
    Q_OBJECT

public:
    explicit BriefingProgress(QWidget* parent = nullptr);

    void set_progress(int index, int total);
    [[nodiscard]] int index() const noexcept { return index_; }
    [[nodiscard]] int total() const noexcept { return total_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_ = 0;
    int total_ = 1;
};

class ApplicationTour : public QWidget {
    Q_OBJECT

public:
    // A child of the host window (not of its canvas), hidden and inactive.
    ApplicationTour(HelpHost& host, std::vector<TourStep> steps);

    // Starts at the first step; while active only raises the overlay.
    void start();
    // The next step, or ends the tour completed on the last one.
    void next();
    void back();
    // Ends an active tour: hides it, hands the window the focus and emits
    // finished once.
    void finish(bool completed);
    // Follows the target: spotlight, card content and card place.
    void reposition();
    // The widget's rectangle in overlay pixels; empty when it is missing,
    // hidden or outside the window.
    [[nodiscard]] QRectF target_rect(QWidget* target) const;

    [[nodiscard]] bool active() const noexcept { return active_; }
    [[nodiscard]] int index() const noexcept { return index_; }
    [[nodiscard]] const std::vector<TourStep>& steps() const noexcept { return steps_; }
    [[nodiscard]] const QRectF& spotlight() const noexcept { return spotlight_; }
    [[nodiscard]] QWidget* target_widget() const { return target_widget_; }
    [[nodiscard]] bool compact() const noexcept { return signature_ && std::get<2>(*signature_); }
    [[nodiscard]] bool uses_fallback() const noexcept { return signature_ && std::get<1>(*signature_); }
    // How often the card's content has been laid out.
    [[nodiscard]] int layout_count() const noexcept { return layout_count_; }
    [[nodiscard]] QTimer* position_timer() const noexcept { return timer_; }

    [[nodiscard]] QFrame* card() const noexcept { return card_; }
    [[nodiscard]] BriefingArt* header() const noexcept { return header_; }
    [[nodiscard]] QLabel* counter() const noexcept { return counter_; }
    [[nodiscard]] QToolButton* close_button() const noexcept { return close_; }
    [[nodiscard]] QLabel* title() const noexcept { return title_; }
    [[nodiscard]] QLabel* body() const noexcept { return body_; }
    [[nodiscard]] LessonRow* lesson(int i) const { return lessons_.at(static_cast<std::size_t>(i)); }
    [[nodiscard]] QLabel* note() const noexcept { return note_; }
    [[nodiscard]] QPushButton* back_button() const noexcept { return back_; }
    [[nodiscard]] BriefingProgress* progress() const noexcept { return progress_; }
    [[nodiscard]] QPushButton* next_button() const noexcept { return next_; }

Q_SIGNALS:
    void finished(bool completed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Anything but a paint on the card or its children drops the card's
    // cached picture.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_card();
    void show_step();
    // The step's target, or its fallback when that is missing or hidden.
    [[nodiscard]] QWidget* resolve_target(bool& fallback) const;
    void lay_out_content(bool fallback, bool compact);

    HelpHost& host_;
    std::vector<TourStep> steps_;
    int index_ = 0;
    bool active_ = false;
    QRectF spotlight_;
    QRectF painted_spotlight_;
    QPointer<QWidget> target_widget_;
    std::optional<std::tuple<std::string, bool, bool>> signature_;
    int layout_count_ = 0;
    int card_height_ = 0;
    int card_height_width_ = -1;
    QTimer* timer_ = nullptr;

    QFrame* card_ = nullptr;
    BriefingCardCache* card_cache_ = nullptr;
    BriefingArt* header_ = nullptr;
    QLabel* counter_ = nullptr;
    QToolButton* close_ = nullptr;
    QLabel* speaker_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    std::array<LessonRow*, 2> lessons_{};
    QLabel* note_ = nullptr;
    QPushButton* back_ = nullptr;
    BriefingProgress* progress_ = nullptr;
    QPushButton* next_ = nullptr;
};

}  // namespace lorvane::ui
