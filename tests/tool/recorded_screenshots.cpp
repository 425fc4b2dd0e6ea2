// "recorded-ledger-matrix": the Global Stats ledger's matrix over the
// real-size Global field (bronze to platinum, expansion) with a selected cell.
// "recorded-stats-table": the dense matrix above the detail list, both over
// the recorded results of a real HDT history file.
// "ledger-timeline": a daily matchup timeline with a day without games and a
// missing day, above a comparison of the windows "24h", "3 days" and
// "Expansion".
// "stats-hero": the recorded totals banner over the same HDT results.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <date/tz.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/classifier/classification_evidence.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "store/imports/hdt/hdt_history.h"
#include "support/fixtures.h"
#include "tool/screenshots.h"
#include "ui/history/recorded/recorded_timeline.h"
#include "ui/history/recorded/stats_scene.h"

namespace {

lorvane::engine::ResultRows recorded_shot_hdt_rows() {
    const lorvane::store::HdtSourceReport report =
        lorvane::store::read_hdt_history(lorvane::test::shared_fixture("hdt/2018/DeckStats.xml").string(),
                                         std::nullopt, date::locate_zone("UTC"));
    // The decoded games carry their labels but no classification yet, so
    // every one counts as a recorded result.
    return lorvane::engine::aggregate(
        report.records, "", "", "", 0, std::chrono::sys_days{},
        [](const lorvane::Value&) -> std::optional<std::string> {
            return std::string(lorvane::cards::EVIDENCE_RECORDED);
        },
        [](const lorvane::Value&) { return true; });
}

std::unique_ptr<QWidget> recorded_shot_backdrop(const char* name) {
    auto widget = std::make_unique<QWidget>();
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet(QStringLiteral("QWidget#%1{background:#0b1826;}").arg(QString::fromLatin1(name)));
    return widget;
}

QLabel* recorded_shot_caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color:#d7bc83;font-family:'Bahnschrift';font-size:15px;font-weight:bold;"));
    return label;
}

std::unique_ptr<QWidget> make_recorded_ledger_shot(lorvane::tool::ScreenshotContext&) {
    const lorvane::Value snapshot = lorvane::test::real_meta_inputs()["global_snapshot"];
    auto ledger = std::make_unique<lorvane::ui::LedgerMatrix>();
    ledger->set_rows(lorvane::engine::global_matchups(snapshot, "bronze_platinum", "expansion"));
    ledger->setCurrentCell(1, 2);
    return ledger;
}

std::unique_ptr<QWidget> make_recorded_tables_shot(lorvane::tool::ScreenshotContext&) {
    auto widget = recorded_shot_backdrop("recordedTablesShot");
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(10);
    const auto presentation = lorvane::history::recorded_presentation(recorded_shot_hdt_rows());
    auto* dense = new lorvane::ui::StatsTable(true);
    dense->set_motion(false);
    dense->set_matrix_model(lorvane::history::recorded_matrix_model(*presentation), presentation);
    dense->setCurrentCell(0, 0);
    auto* detail = new lorvane::ui::StatsTable(false);
    detail->set_motion(false);
    detail->set_detail_model(presentation);
    layout->addWidget(recorded_shot_caption(QStringLiteral("Matchup map")));
    layout->addWidget(dense, 1);
    layout->addWidget(recorded_shot_caption(QStringLiteral("Recorded matchup results")));
    layout->addWidget(detail, 1);
    return widget;
}

std::unique_ptr<QWidget> make_ledger_timeline_shot(lorvane::tool::ScreenshotContext&) {
    auto widget = recorded_shot_backdrop("ledgerTimelineShot");
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(60, 40, 60, 40);
    layout->setSpacing(16);
    auto* daily = new lorvane::ui::LedgerTimeline;
    daily->set_points({{"2024-06-01", 6, 4},
                       {"2024-06-02", 3, 5},
                       {"2024-06-03", 7, 2},
                       {"2024-06-04", 0, 0},
                       {"2024-06-05", 4, 4},
                       {"2024-06-06", 5, 1},
                       {"2024-06-08", 2, 6},
                       {"2024-06-09", 5, 5}});
    auto* windows = new lorvane::ui::LedgerTimeline;
    windows->set_points({{"24h", 14, 11}, {"3 days", 52, 47}, {"Expansion", 611, 540}}, "windows");
    layout->addWidget(recorded_shot_caption(QStringLiteral("Daily results")));
    layout->addWidget(daily, 1);
    layout->addWidget(recorded_shot_caption(QStringLiteral("Window comparison")));
    layout->addWidget(windows, 1);
    return widget;
}

std::unique_ptr<QWidget> make_stats_hero_shot(lorvane::tool::ScreenshotContext& context) {
    auto widget = recorded_shot_backdrop("statsHeroShot");
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(40, 40, 40, 40);
    auto* hero = new lorvane::ui::StatsHero(nullptr, context.assets_root);
    hero->set_motion(false);
    hero->set_rows(recorded_shot_hdt_rows());
    layout->addWidget(hero);
    layout->addStretch(1);
    return widget;
}

}  // namespace

// One registration for the four pictures (a name of its own in the unity batch).
static const bool recorded_screenshots_registered =
    lorvane::tool::register_screenshot("recorded-ledger-matrix", make_recorded_ledger_shot) &&
    lorvane::tool::register_screenshot("recorded-stats-table", make_recorded_tables_shot) &&
    lorvane::tool::register_screenshot("ledger-timeline", make_ledger_timeline_shot) &&
    lorvane::tool::register_screenshot("stats-hero", make_stats_hero_shot);
