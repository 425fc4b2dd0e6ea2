#pragma once

// Counts the times a widget is put on the screen (its Show events), for the
// start-up dialogs that must stay hidden while they may finish on their own.

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace lorvane::test {

class ShowCounter final : public QObject {
public:
    explicit ShowCounter(QWidget& widget) { widget.installEventFilter(this); }
    [[nodiscard]] int shows() const noexcept { return shows_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows_;
        return false;
    }

private:
    int shows_ = 0;
};

}  // namespace lorvane::test
