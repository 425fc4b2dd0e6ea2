// "tournament-lab": the Tournament Lab page in "Manual bans & saved lineups"
// with the worked BO3 lineups: the banner over its artwork, the pool with
// checks, both strips with their ban marks, the verdict, the hint and the
// ban-scenario grid.
// "tournament-simulation": the page's simulator after a BO5 build over the
// first 15 archetypes of the real-size meta (1,059 lineups), paused at step
// 300: the race with its share bars and the summary.
// "tournament-simulation-decks": the same state on the "Deck presence" tab.
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <QtCore/qtestsupport_core.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/persistent_data.h"
#include "tool/screenshots.h"
#include "ui/tournament/lab_page_kit.h"
#include "ui/tournament/lab_test_host.h"
#include "ui/tournament/tournament_lab.h"
#include "ui/tournament/tournament_simulator.h"
#include "ui/tournament/tournament_widgets.h"

namespace {

namespace kit = lorvane::ui::lab_page_kit;
using lorvane::Value;
using lorvane::ui::TournamentLab;
using lorvane::ui::TournamentSimulator;

// The page with its own store in the folder, unstamped.
std::unique_ptr<TournamentLab> lab_shot_page(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return std::make_unique<TournamentLab>(TournamentLab::Setup{
        .store = std::make_shared<lorvane::store::PersistentDataManager>(folder / "matches.sqlite3")});
}

void lab_shot_select(TournamentLab& page, const std::string& key) {
    for (int i = 0; i < page.pool()->count(); ++i) {
        if (page.pool()->item(i)->data(Qt::UserRole).toString().toStdString() == key) {
            page.pool()->setCurrentItem(page.pool()->item(i));
        }
    }
}

// The worked example's six decks under archetype names of their classes.
Value lab_shot_entries() {
    return Value::list({kit::lab_entry("a1", "MAGE", "Tempo Mage"), kit::lab_entry("a2", "ROGUE", "Cycle Rogue"),
                        kit::lab_entry("a3", "PRIEST", "Control Priest"), kit::lab_entry("b1", "DRUID", "Ramp Druid"),
                        kit::lab_entry("b2", "HUNTER", "Aggro Hunter"),
                        kit::lab_entry("b3", "SHAMAN", "Midrange Shaman")});
}

// The worked example's votes between those names.
Value lab_shot_matrix() {
    return kit::lab_games({{"Tempo Mage", "Ramp Druid", 0.7},
                           {"Tempo Mage", "Aggro Hunter", 0.4},
                           {"Tempo Mage", "Midrange Shaman", 0.6},
                           {"Cycle Rogue", "Ramp Druid", 0.5},
                           {"Cycle Rogue", "Aggro Hunter", 0.8},
                           {"Cycle Rogue", "Midrange Shaman", 0.3},
                           {"Control Priest", "Ramp Druid", 0.4},
                           {"Control Priest", "Aggro Hunter", 0.6},
                           {"Control Priest", "Midrange Shaman", 0.5}});
}

std::unique_ptr<QWidget> make_tournament_lab_shot(lorvane::tool::ScreenshotContext& context) {
    auto page = lab_shot_page(context.profile_root / "tournament-lab");
    context.design_canvas = true;
    page->set_context(lab_shot_entries(), lab_shot_matrix(), Value(12), "Current Advisor sources and rank");
    page->format_select()->setCurrentIndex(0);
    page->workspaces()->setCurrentIndex(1);
    for (const char* key : {"a1", "a2", "a3", "b1"}) {
        lab_shot_select(*page, key);
        page->pool()->currentItem()->setCheckState(Qt::Checked);
    }
    for (const char* key : {"a1", "a2", "a3"}) {
        lab_shot_select(*page, key);
        page->add_yours_button()->click();
    }
    for (const char* key : {"b1", "b2", "b3"}) {
        lab_shot_select(*page, key);
        page->add_opponent_button()->click();
    }
    lab_shot_select(*page, "b2");
    return page;
}

// The real-size meta's votes as matrix rows.
Value lab_shot_votes() {
    Value::Items rows;
    for (const auto& [pair, vote] : lorvane::ui::lab_test::lab_matrix().votes()) {
        rows.push_back(Value::list({pair.first, pair.second,
                                    Value::map({{"opinion", vote.opinion}, {"population", vote.population}})}));
    }
    return Value::list(std::move(rows));
}

// Both simulation pictures share one account folder, so the second reads
// the matrix from the first one's cache.
std::unique_ptr<QWidget> make_simulation_shot(lorvane::tool::ScreenshotContext& context, int table) {
    auto page = lab_shot_page(context.profile_root / "tournament-simulation");
    context.design_canvas = true;
    TournamentSimulator* sim = page->simulator();
    const std::vector<lorvane::tournament::Deck>& decks = lorvane::ui::lab_test::lab_decks();
    Value::Items entries;
    for (std::size_t i = 0; i < 15; ++i) {
        Value entry = kit::lab_entry(decks[i].key, decks[i].cls, decks[i].name);
        entries.push_back(entry);
    }
    page->set_context(Value::list(std::move(entries)), lab_shot_votes(), Value(12), "Current Advisor sources and rank");
    page->toggle_button()->click();
    sim->generate();
    (void)QTest::qWaitFor([&] { return sim->model() != nullptr; }, 300'000);
    if (sim->racing()) sim->toggle_pause();
    (void)QTest::qWaitFor([&] { return !sim->evolution_running(); }, 60'000);
    for (int guard = 0; guard < 10 && sim->state() && sim->state()->step < 300; ++guard) {
        sim->tick(static_cast<int>(std::min<std::int64_t>(100, 300 - sim->state()->step)));
        (void)QTest::qWaitFor([&] { return !sim->evolution_running(); }, 60'000);
    }
    sim->tables()->setCurrentIndex(table);
    return page;
}

std::unique_ptr<QWidget> make_tournament_simulation_shot(lorvane::tool::ScreenshotContext& context) {
    return make_simulation_shot(context, 0);
}

std::unique_ptr<QWidget> make_tournament_simulation_decks_shot(lorvane::tool::ScreenshotContext& context) {
    return make_simulation_shot(context, 2);
}

}  // namespace

LORVANE_SCREENSHOT("tournament-lab", make_tournament_lab_shot);
LORVANE_SCREENSHOT("tournament-simulation", make_tournament_simulation_shot);
LORVANE_SCREENSHOT("tournament-simulation-decks", make_tournament_simulation_decks_shot);
