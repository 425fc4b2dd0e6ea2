#pragma once

// Where a tab widget's pages live. A page made there from the start joins
// the tab widget without being moved: moving a built page restyles every
// widget in it once more.

class QTabWidget;
class QWidget;

namespace lorvane::ui {

// The tab widget's own page stack, which takes its pages as children; the
// tab widget itself should it have none (null for a null tab widget).
[[nodiscard]] QWidget* tab_page_parent(QTabWidget* tabs);

}  // namespace lorvane::ui
