// "matchup-dossier": the catalog's matchup dossier over its glass artwork
// with eight Rogue opponents and their votes, page 0, the second chosen.
// "global-dossier": the recorded-results dossier in its three-panel layout
// over the Global rows of the real-size publication, an Aggro Mage exact
// list chosen.
#include <QHBoxLayout>
#include <QListWidget>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "tool/screenshots.h"
#include "ui/catalog/dossier/global_dossier.h"
#include "ui/catalog/dossier/matchup_dossier.h"
#include "ui/theme/style.h"
#include "ui/widgets/catalog_select.h"

namespace {

std::unique_ptr<QWidget> make_matchup_dossier_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setStyleSheet(QStringLiteral("QWidget#dossierShotHost{background:#0a1220;}"));
    host->setObjectName(QStringLiteral("dossierShotHost"));
    host->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(host.get());
    auto* dossier = new lorvane::ui::MatchupDossier(host.get());
    dossier->setFixedSize(659, 762);
    layout->addStretch(1);
    layout->addWidget(dossier);
    layout->addStretch(1);
    const std::vector<lorvane::catalog::DossierEntry> entries{
        {"r1", "Tempo Rogue", "ROGUE"},    {"r2", "Cycle Rogue", "ROGUE"},     {"r3", "Unknown", "ROGUE"},
        {"r4", "Pirate Rogue", "ROGUE"},   {"r5", "Secret Rogue", "ROGUE"},    {"r6", "Mill Rogue", "ROGUE"},
        {"r7", "Thief Rogue", "ROGUE"},    {"r8", "Shadowstep Rogue", "ROGUE"}, {"m1", "Aggro Mage", "MAGE"},
        {"w1", "Control Warrior", "WARRIOR"}, {"d1", "Ramp Druid", "DRUID"},
    };
    dossier->set_entries(entries);
    std::map<std::string, lorvane::Value> votes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double step = static_cast<double>(i) / 10.0;
        votes[entries[i].key] = lorvane::Value::map({{"opinion", 0.42 + step * 0.2},
                                                     {"population", 120 + static_cast<int>(i) * 7},
                                                     {"global_opinion", 0.575 - step * 0.1},
                                                     {"global_pop", 40 + static_cast<int>(i) * 3},
                                                     {"global_wins", 23},
                                                     {"global_losses", 17},
                                                     {"fealt_opinion", 0.61},
                                                     {"fealt_pop", i % 2 == 0 ? 0 : 12},
                                                     {"personal_opinion", 0.48},
                                                     {"personal_pop", 9},
                                                     {"raw_source_display", true},
                                                     {"total_health", 0.78}});
    }
    dossier->set_votes(votes);
    dossier->select_opponent("r2");
    return host;
}

std::unique_ptr<QWidget> make_global_dossier_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("dossierShotHost"));
    host->setStyleSheet(lorvane::ui::application_style_sheet() +
                        QStringLiteral("QWidget#dossierShotHost{background:#0a1220;}"));
    host->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(host.get());
    layout->setContentsMargins(24, 24, 24, 24);
    auto* dossier = new lorvane::ui::GlobalDossier(host.get());
    layout->addWidget(dossier);
    const lorvane::Value inputs = lorvane::test::real_meta_inputs();
    const lorvane::Value& snapshot = inputs["global_snapshot"];
    dossier->current_class = "MAGE";
    dossier->selected = "Aggro Mage";
    dossier->set_rows(lorvane::engine::global_matchups(snapshot, "bronze_platinum", "3d"), {},
                      lorvane::engine::global_deck_matchups(snapshot, "bronze_platinum", "3d"));
    if (dossier->deck_choice()->count() > 1) dossier->deck_choice()->setCurrentIndex(1);
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("matchup-dossier", make_matchup_dossier_shot);
LORVANE_SCREENSHOT("global-dossier", make_global_dossier_shot);
