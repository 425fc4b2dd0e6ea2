// "history-journal": the journal as the window shows it over the 2018 HDT
// history, a day selected and one match card open.
// "import-debug": the import debug journal after a real import of that file
// into a temporary account.
// "rank-timeline": the Bronze to Diamond chart over the 2019-2023 HDT
// history with its first point hovered.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "features/history/field_text.h"
#include "features/history/history_view_model.h"
#include "features/history/import_audit_view_model.h"
#include "store/imports/hdt/hdt_history.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "tool/screenshots.h"
#include "ui/history/import_debug/import_audit_view.h"
#include "ui/history/journal/history_view.h"
#include "ui/history/rank_timeline/rank_timeline_view.h"
#include "ui/theme/style.h"

namespace {

using lorvane::Value;
namespace hist = lorvane::history;
namespace lui = lorvane::ui;

// Parses the fixture anew on each call and keeps only the records. The journal and the rank chart
// read their history here, while the import shot hands its file to a child process instead.
std::vector<Value> journal_shot_records(const char* name) {
    return lorvane::store::read_hdt_history(lorvane::test::shared_fixture(name).string()).records;
}

// A host in the Match History tab's navy behind a widget.
std::unique_ptr<QWidget> journal_shot_host(QWidget* content, const char* name, int margin = 18) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QString::fromUtf8(name));
    host->setAttribute(Qt::WA_StyledBackground);
    // The selector names the host by its object name, so the navy background is not inherited by
    // the widgets inside it.
    host->setStyleSheet(QStringLiteral("QWidget#%1{background:#0b1523;}").arg(QString::fromUtf8(name)));
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(margin, margin, margin, margin);
    // Adding the content to the layout makes it a child of the host, so callers pass a widget from
    // plain new and the returned pointer frees both.
    layout->addWidget(content);
    host->setFixedSize(1600, 900);
    return host;
}

std::unique_ptr<QWidget> make_history_journal_shot(lorvane::tool::ScreenshotContext&) {
    auto* view = new lui::HistoryView();
    const std::vector<Value> records = journal_shot_records("hdt/2018/DeckStats.xml");
    view->set_records(records, {});
    // The day with the most matches, so that the pager shows.
    std::string busiest;
    std::size_t most = 0;
    for (const auto& [key, day] : view->groups()) {
        // The strict comparison keeps the first of equally full days: sizes 3, 7, 7 choose the
        // second group. Without any groups the key stays empty and no day is opened.
        if (day.size() > most) {
            most = day.size();
            busiest = key;
        }
    }
    if (!busiest.empty()) view->open_day(busiest);
    // Read after open_day, so these are the rows the view's filter leaves at that point.
    const std::vector<Value> rows = view->filtered_records();
    std::vector<hist::ClassPair> classes;
    for (const Value& row : rows) {
        // One pair per row in the same order, so that classes[i] belongs to rows[i].
        classes.emplace_back(hist::field_text(row["own_class"]), hist::field_text(row["opponent_class"]));
    }
    view->render_page(hist::HistoryViewModelBuilder::page(rows, {}, classes, 0, 1));
    // Opens the second entry of the page just rendered; with fewer than two entries all cards stay
    // as they are.
    if (view->entry_ids().size() > 1) view->entry_widgets().at(view->entry_ids()[1])->set_expanded(true);
    return journal_shot_host(view, "historyJournalShot", 0);
}

std::unique_ptr<QWidget> make_import_debug_shot(lorvane::tool::ScreenshotContext& context) {
    namespace fs = std::filesystem;
    // The link names the running executable, so both steps below run this same tool as child
    // processes. It exists on Linux only, and read_symlink throws elsewhere.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path registry = context.profile_root / "import-debug-registry.json";
    const lorvane::test::ProcessResult made = lorvane::test::run_process(
        {self.string(), "card-registry",
         lorvane::test::shared_fixture("cards/build-240397/cards.collectible.json").string(), "--universe", "1",
         "--uid", "", "--patch", "1"});
    // A failed child ends the shot with its error output in the exception, instead of going on to
    // picture an import that never happened.
    if (made.exit_code != 0) throw lorvane::StateError("card-registry failed: " + made.err);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import child opens it.
    std::ofstream(registry) << made.out;
    const fs::path account = context.profile_root / "import-debug-account";
    const lorvane::test::ProcessResult done = lorvane::test::run_process(
        {self.string(), "import", "commit", account.string(),
         lorvane::test::shared_fixture("hdt/2018/DeckStats.xml").string(), "--registry", registry.string()});
    if (done.exit_code != 0) throw lorvane::StateError("import commit failed: " + done.err);
    auto* view = new lui::ImportAuditView();
    {
        // The import child has already exited when its database is opened here, and the block
        // closes the database again once the view has been rendered.
        const lorvane::store::PersistentDataManager manager(account / "matches.sqlite3");
        view->render(hist::build_import_audit_model(manager.history_audit(true)));
    }
    // Under the window's own style sheet, as the Match History tab shows it.
    auto host = journal_shot_host(view, "importDebugShot");
    // setStyleSheet replaces the old sheet, so the host's own rule is appended to keep its navy
    // background.
    host->setStyleSheet(lui::application_style_sheet() + host->styleSheet());
    return host;
}

// Hovers the chart from showEvent rather than the constructor, because the pointer position
// depends on chart points that exist only after the chart has its final size and has been painted.
class RankTimelineShot : public QWidget {
public:
    RankTimelineShot() {
        setObjectName(QStringLiteral("rankTimelineShot"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#rankTimelineShot{background:#0b1523;}"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(40, 40, 40, 40);
        chart_ = new lui::RankTimelineView(this);
        layout->addWidget(chart_);
        chart_->set_league("Bronze\u2013Diamond");
        chart_->set_window("all");
        chart_->set_records(journal_shot_records("hdt/2019-2023/DeckStats.xml"));
        setFixedSize(1600, 900);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Applies the layout now instead of waiting for a posted event. The chart then has its
        // real size, 1520 x 820 inside the 40 pixel margins, before it is measured.
        layout()->activate();
        // Lay the points out once, then hover the third.
        QImage scratch(chart_->size(), QImage::Format_ARGB32_Premultiplied);
        // The image is thrown away; the painting is wanted for the screen_points it leaves behind,
        // which are read next.
        chart_->render(&scratch);
        // Index 2 needs at least three points; a shorter history is shown without a hover.
        if (chart_->screen_points().size() > 2) {
            const hist::ChartPoint point = chart_->screen_points()[2];
            const QPointF at(point.x, point.y);
            QMouseEvent move(QEvent::MouseMove, at, chart_->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            // sendEvent delivers at once, so the event may live on the stack and the hover is in
            // place when showEvent returns.
            QApplication::sendEvent(chart_, &move);
        }
    }

private:
    // Owned by this widget as its Qt parent, so it is not deleted here.
    lui::RankTimelineView* chart_ = nullptr;
};

std::unique_ptr<QWidget> make_rank_timeline_shot(lorvane::tool::ScreenshotContext&) {
    return std::make_unique<RankTimelineShot>();
}

}  // namespace

LORVANE_SCREENSHOT("history-journal", make_history_journal_shot);
LORVANE_SCREENSHOT("import-debug", make_import_debug_shot);
LORVANE_SCREENSHOT("rank-timeline", make_rank_timeline_shot);
