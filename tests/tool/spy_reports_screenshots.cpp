// The Spy Reports page over the small Observer sample:
// "spy-reports-page": a synchronous page at 1400 x 800 in Europe's Top 100
// zone over the last 24 hours: the brand, the compact voyage map, the region
// and figures, the chart controls with the refresh icon and the line chart
// with its curves and legend.
// "spy-reports": the main window presenting the page as Advisor section 2
// with the sample committed and its result shown.
// "spy-reports-catalog": the opponent catalog after the filters opened with
// "hunter" searched and one row selected, moved into a plain 560 x 510 host.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "base/error.h"
#include "base/value.h"
#include "features/observer/observer_query.h"
#include "features/observer/observer_sample.h"
#include "tool/screenshots.h"
#include "tool/window_screenshot.h"
#include "ui/observer/moonlight_layout.h"
#include "ui/observer/observer_controller.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/observer_view.h"
#include "ui/shell/window.h"

namespace {

namespace ui = lorvane::ui;
namespace observer = lorvane::observer;

std::unique_ptr<ui::ObserverPage> spy_shot_page() {
    auto page = std::make_unique<ui::ObserverPage>();
    page->set_region(lorvane::Value("EU"));
    page->select_rank_zone(observer::RANK_ZONES[4].selection());
    page->duration->setCurrentIndex(2);
    page->set_artifact(lorvane::test::observer_sample());
    return page;
}

std::unique_ptr<QWidget> make_spy_reports_page(lorvane::tool::ScreenshotContext&) {
    auto page = spy_shot_page();
    page->setFixedSize(1400, 800);
    return page;
}

// Holds the page (hidden) and shows its catalog as a plain child.
class SpyCatalogShotHost : public QWidget {
public:
    SpyCatalogShotHost() : page_(spy_shot_page()) {
        setFixedSize(560, 510);
        page_->resize(1400, 800);
        page_->show();
        ui::show_filters(*page_);
        page_->search->setText(QStringLiteral("hunter"));
        for (int line = 0; line < page_->table->rowCount(); ++line) {
            if (page_->table->isRowHidden(line)) continue;
            page_->table->selectRow(line);
            break;
        }
        page_->hide();
        // The host takes the page's name and style sheet, so the catalog
        // looks as it does inside the page.
        setObjectName(QStringLiteral("page"));
        setStyleSheet(page_->styleSheet() + QStringLiteral("QWidget#page{background:#06121d;}"));
        QWidget* catalog = page_->catalog;
        catalog->setParent(this, Qt::Widget);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(catalog);
        catalog->show();
    }

private:
    std::unique_ptr<ui::ObserverPage> page_;
};

std::unique_ptr<QWidget> make_spy_reports_window(lorvane::tool::ScreenshotContext& context) {
    using lorvane::Value;
    auto window = lorvane::tool::make_sample_main_window(context);
    window->show_spy_reports();
    ui::ObserverView* page = window->observer_page();
    // The window's first Observer load answers from the development
    // server; the sample is committed after it.
    QElapsedTimer loading;
    loading.start();
    while (page->status->text().isEmpty() && loading.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    page->set_region(Value("EU"));
    page->select_rank_zone(observer::RANK_ZONES[4].selection());
    page->duration->setCurrentIndex(2);
    page->set_artifact(lorvane::test::observer_sample());
    // The page calculates on its channel's worker; wait (bounded) for it.
    QElapsedTimer waited;
    waited.start();
    while (!page->state().view_model && !page->state().pending_view_model && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return window;
}

std::unique_ptr<QWidget> make_spy_reports_catalog(lorvane::tool::ScreenshotContext&) {
    return std::make_unique<SpyCatalogShotHost>();
}

}  // namespace

LORVANE_SCREENSHOT("spy-reports-page", make_spy_reports_page);
LORVANE_SCREENSHOT("spy-reports", make_spy_reports_window);
LORVANE_SCREENSHOT("spy-reports-catalog", make_spy_reports_catalog);
