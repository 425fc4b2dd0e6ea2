#pragma once

// A tab widget that repaints on a layout request only when the request moved
// its bar or its page stack. A plain tab widget repaints itself and the whole
// current page on every layout request it gets, and it gets one each time a
// layout anywhere in the current page is redone (a label's new text, a row
// shown or hidden); the page's own widgets repaint what they changed.

#include <QTabWidget>

class QEvent;
class QWidget;

namespace lorvane::ui {

class SettledTabWidget : public QTabWidget {
public:
    explicit SettledTabWidget(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};

}  // namespace lorvane::ui
