// "global-stats": the Global Stats tab at 1600 x 900 over the real-size
// publication, Global, "Top 1000 Legend", "Last 3 days", the tactical
// dossier with its header pickers. "global-stats-player": the same tab on
// the "You" source over the player's 2000 recorded games, with the friends
// of the inputs and the variants of the player's own lists on the wheel, the
// chosen list under the pointer.
// "matchup-ledger": the ledger's own face in personal form over the
// player's rows: spine, heading, matrix, legend, focus line and daily
// timeline.
#include <QComboBox>
#include <QLabel>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QListWidget>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "features/history/recorded_view_model.h"
#include "store/persistent_data.h"
#include "tool/screenshots.h"
#include "features/catalog/tactical/astral_wheel_geometry.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/catalog/ledger/matchup_ledger.h"
#include "ui/catalog/tactical/astral_wheel.h"
#include "ui/catalog/tactical/tactical_dossier.h"
#include "ui/history/recorded/recorded_timeline.h"

namespace {

using lorvane::Value;

const Value& global_stats_shot_inputs() {
    static const Value inputs = lorvane::test::real_meta_inputs();
    return inputs;
}

std::chrono::sys_days global_stats_shot_today() {
    return std::chrono::floor<std::chrono::days>(
        std::chrono::sys_seconds(std::chrono::seconds(lorvane::test::REAL_META_NOW)));
}

std::shared_ptr<lorvane::store::PersistentDataManager> global_stats_shot_store(
    lorvane::tool::ScreenshotContext& context, const char* file) {
    return std::make_shared<lorvane::store::PersistentDataManager>(context.profile_root / file);
}

// Runs the loop until the ledger shows the view of its last refresh.
void global_stats_shot_settle(const lorvane::ui::GlobalStatsLedger& ledger) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (ledger.view_pending() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::unique_ptr<lorvane::ui::GlobalStatsLedger> global_stats_shot_ledger(lorvane::tool::ScreenshotContext& context) {
    auto ledger = std::make_unique<lorvane::ui::GlobalStatsLedger>(global_stats_shot_store(context, "global-stats.sqlite3"));
    ledger->today = global_stats_shot_today;
    ledger->resize(1600, 900);
    const Value& inputs = global_stats_shot_inputs();
    std::vector<Value> friends;
    const char* const tags[] = {"Bram#42", "Wren#7", "", "Isolde#311", ""};
    for (const Value& entry : inputs["friends"].items()) {
        std::vector<Value::Entry> fields{{"id", entry["id"]}, {"status", entry["status"]}};
        const std::int64_t slot = entry["id"].as_int() - 2001;
        if (slot >= 0 && slot < 5 && tags[slot][0] != '\0') fields.emplace_back("battle_tag", tags[slot]);
        friends.push_back(Value::map(std::move(fields)));
    }
    ledger->set_snapshot(inputs["global_snapshot"]);
    ledger->set_players(Value::map({{"id", inputs["user_id"]}}), inputs["personal"].items(),
                        inputs["fealt_records"].items(), friends);
    global_stats_shot_settle(*ledger);
    return ledger;
}

// Moves the pointer onto the sign of the wheel's selected entry.
void global_stats_shot_hover_chosen(lorvane::ui::AstralWheel& wheel) {
    const lorvane::advisor::AstralWheelModel& model = wheel.model();
    if (!model.targets.is_map()) return;
    for (std::size_t index = 0; index < lorvane::catalog::SIGNS.size(); ++index) {
        const Value* target = model.targets.find(lorvane::catalog::SIGNS[index]);
        if (target == nullptr || !target->is_int() || target->as_int() != model.selected_index) continue;
        const lorvane::catalog::DesignRect sign = lorvane::catalog::sign_rect(static_cast<int>(index));
        const lorvane::catalog::AstralTransform transform = wheel.transform();
        const QPointF at(transform.dx + (sign.x + sign.width / 2) * transform.scale,
                         transform.dy + (sign.y + sign.height / 2) * transform.scale);
        QMouseEvent move(QEvent::MouseMove, at, wheel.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&wheel, &move);
        return;
    }
}

void global_stats_shot_choose(lorvane::ui::GlobalStatsLedger& ledger, QComboBox& box, const char* key) {
    const int index = box.findData(QString::fromLatin1(key));
    if (index >= 0) box.setCurrentIndex(index);
    global_stats_shot_settle(ledger);
}

std::unique_ptr<QWidget> make_global_stats_shot(lorvane::tool::ScreenshotContext& context) {
    auto ledger = global_stats_shot_ledger(context);
    global_stats_shot_choose(*ledger, *ledger->rank_selector(), "top1000");
    global_stats_shot_choose(*ledger, *ledger->period_selector(), "3d");
    return ledger;
}

std::unique_ptr<QWidget> make_global_stats_player_shot(lorvane::tool::ScreenshotContext& context) {
    auto ledger = global_stats_shot_ledger(context);
    global_stats_shot_choose(*ledger, *ledger->source_selector(), "player:1001");
    global_stats_shot_choose(*ledger, *ledger->period_selector(), "expansion");
    QListWidget* variants = ledger->dossier()->variant_list();
    if (variants->count() > 1) ledger->dossier()->choose_variant(variants->item(1));
    // The pointer rests on the constellation of the chosen list, so the
    // wheel names it and the card compares it with the whole archetype.
    ledger->show();
    QCoreApplication::processEvents();
    global_stats_shot_hover_chosen(*ledger->dossier()->wheel());
    return ledger;
}

std::unique_ptr<QWidget> make_matchup_ledger_shot(lorvane::tool::ScreenshotContext& context) {
    auto ledger = std::make_unique<lorvane::ui::MatchupLedger>(global_stats_shot_store(context, "ledger.sqlite3"),
                                                               "personal_ledger_study", false);
    ledger->resize(1600, 900);
    const Value& inputs = global_stats_shot_inputs();
    const std::vector<Value> records = inputs["personal"].items();
    const lorvane::engine::ResultRows rows =
        lorvane::engine::ledger_player_matchups(records, "all", "expansion", global_stats_shot_today());
    // The daily results of the pair over the last days of the records.
    auto daily = [records](const std::string& deck, const std::string& opponent) {
        std::vector<lorvane::history::RecordedTimelinePoint> points;
        const std::chrono::sys_days last = global_stats_shot_today();
        for (int back = 13; back >= 0; --back) {
            const std::chrono::sys_days day = last - std::chrono::days(back);
            std::int64_t wins = 0;
            std::int64_t losses = 0;
            for (const auto& row : lorvane::engine::player_matchups(records, "", "Standard", "", 1, day)) {
                if (row.deck == deck && row.opponent == opponent) {
                    wins = row.wins;
                    losses = row.losses;
                }
            }
            if (wins + losses == 0) continue;
            const std::chrono::year_month_day date(day);
            char label[48];
            std::snprintf(label, sizeof label, "%04d-%02u-%02u", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
            points.push_back({label, wins, losses});
        }
        return points;
    };
    std::vector<std::string> catalog;
    for (const auto& [id, name] : inputs["global_snapshot"]["voting"]["names"].as_map()) {
        if (name.is_string()) catalog.push_back(name.as_string());
    }
    ledger->set_rows(rows, catalog, daily);
    // The summary line a refresh of the player's own source writes.
    ledger->summary()->setText(QString::fromStdString(
        lorvane::history::recorded_page_summary(rows, false, "", "All ranks", "All recorded history", "You")));
    return ledger;
}

}  // namespace

LORVANE_SCREENSHOT("global-stats", make_global_stats_shot);
LORVANE_SCREENSHOT("global-stats-player", make_global_stats_player_shot);
LORVANE_SCREENSHOT("matchup-ledger", make_matchup_ledger_shot);
