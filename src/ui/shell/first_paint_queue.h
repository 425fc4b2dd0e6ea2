#pragma once

// FirstPaintQueue: the main window's work that its first picture does not
// need (tables of pages not in view, the 0 ms steps of construction, the
// first-use guide), run in the order it was added, one step per turn of the
// event loop, once the window's first paint is done. A window that is not
// on screen when the loop first turns (a window nobody showed) runs the
// steps at once instead, all in that first turn, as the plain 0 ms steps
// they stand for would run; a shown window whose paint does not come within
// a second runs them then. Steps added after the queue has run go to the
// next turn of the loop.

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <string>

class QTimer;
class QWidget;

namespace lorvane::ui {

// How long a shown window's queue waits for the first paint.
inline constexpr int FIRST_PAINT_WAIT_MS = 1000;

class FirstPaintQueue final : public QObject {
public:
    // `window` is the one whose visibility counts; `painted` the widget
    // whose first paint releases the queue (the canvas's viewport).
    FirstPaintQueue(QWidget& window, QWidget* painted);

    // Appends a step; `where` names it in error reports.
    void add(std::string where, std::function<void()> step);
    // True once the steps have started to run.
    [[nodiscard]] bool released() const noexcept { return released_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Step {
        std::string where;
        std::function<void()> run;
    };

    void first_turn();
    void release();
    void run_next();

    QWidget& window_;
    QPointer<QWidget> painted_;
    QTimer* wait_ = nullptr;
    std::deque<Step> steps_;
    bool released_ = false;
    bool running_ = false;
};

}  // namespace lorvane::ui
