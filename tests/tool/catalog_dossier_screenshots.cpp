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

// Builds a plain host, centres one dossier in it and feeds the dossier in three steps: the
// opponents, a vote for each of them, then the chosen opponent. The entry key ties the steps
// together, since the votes map and the selection both use it. The dossier is a child of the host,
// so the returned pointer owns the whole tree.
std::unique_ptr<QWidget> make_matchup_dossier_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    // The rule names the host by its object name, so the dark background does not spread to the
    // dossier's own widgets.
    host->setStyleSheet(QStringLiteral("QWidget#dossierShotHost{background:#0a1220;}"));
    host->setObjectName(QStringLiteral("dossierShotHost"));
    host->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(host.get());
    auto* dossier = new lorvane::ui::MatchupDossier(host.get());
    dossier->setFixedSize(659, 762);
    // Equal stretches on both sides keep the fixed-size dossier in the middle, however wide the
    // host is.
    layout->addStretch(1);
    layout->addWidget(dossier);
    layout->addStretch(1);
    // Eight Rogues, then one opponent each of Mage, Warrior and Druid. The position in this list
    // also drives the invented records below, so reordering the entries changes their numbers.
    const std::vector<lorvane::catalog::DossierEntry> entries{
        {"r1", "Tempo Rogue", "ROGUE"},    {"r2", "Cycle Rogue", "ROGUE"},     {"r3", "Unknown", "ROGUE"},
        {"r4", "Pirate Rogue", "ROGUE"},   {"r5", "Secret Rogue", "ROGUE"},    {"r6", "Mill Rogue", "ROGUE"},
        {"r7", "Thief Rogue", "ROGUE"},    {"r8", "Shadowstep Rogue", "ROGUE"}, {"m1", "Aggro Mage", "MAGE"},
        {"w1", "Control Warrior", "WARRIOR"}, {"d1", "Ramp Druid", "DRUID"},
    };
    dossier->set_entries(entries);
    std::map<std::string, lorvane::Value> votes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The sources' records, and the Final vote as their blend weighted
        // by population, so it lies between them as a blend does.
        const int global_wins = 23 - static_cast<int>(i);
        // Integer halving: losses rise by one every second entry, from 17 at index 0 to 22 at
        // index 10, while wins fall from 23 to 13.
        const int global_losses = 17 + static_cast<int>(i) / 2;
        // Kept as a double so that the wins divided by it give a fraction and not an integer 0.
        const double global_pop = global_wins + global_losses;
        const double global_opinion = global_wins / global_pop;
        // Entries at even positions get no games from this source, which puts the empty case in
        // the picture; odd ones get 12 games.
        const int fealt_wins = i % 2 == 0 ? 0 : 8 - static_cast<int>(i % 3);
        const int fealt_losses = i % 2 == 0 ? 0 : 12 - fealt_wins;
        const double fealt_pop = fealt_wins + fealt_losses;
        // Without the 0.5 an empty source would divide 0 by 0, and the NaN would pass into the
        // blend even at weight 0.
        const double fealt_opinion = fealt_pop > 0 ? fealt_wins / fealt_pop : 0.5;
        const int personal_wins = 4 + static_cast<int>(i % 3);
        const int personal_losses = 9 - personal_wins;
        const double personal_pop = personal_wins + personal_losses;
        const double personal_opinion = personal_wins / personal_pop;
        const double population = global_pop + fealt_pop + personal_pop;
        // Each product gives back that source's wins, so the blend is total wins over total games.
        // For r2, at index 1: 22 of 39, 7 of 12 and 5 of 9 make 34 of 60, about 0.567.
        const double opinion =
            (global_pop * global_opinion + fealt_pop * fealt_opinion + personal_pop * personal_opinion) / population;
        votes[entries[i].key] = lorvane::Value::map({{"opinion", opinion},
                                                     {"population", population},
                                                     {"global_opinion", global_opinion},
                                                     {"global_pop", global_pop},
                                                     {"global_wins", global_wins},
                                                     {"global_losses", global_losses},
                                                     {"fealt_opinion", fealt_opinion},
                                                     {"fealt_pop", fealt_pop},
                                                     {"fealt_wins", fealt_wins},
                                                     {"fealt_losses", fealt_losses},
                                                     {"personal_opinion", personal_opinion},
                                                     {"personal_pop", personal_pop},
                                                     {"personal_wins", personal_wins},
                                                     {"personal_losses", personal_losses},
                                                     {"raw_source_display", true},
                                                     {"total_health", 0.78}});
    }
    dossier->set_votes(votes);
    // The second entry sits at an odd index, so the chosen opponent has games from all three
    // sources.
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
    // Held in a local because the snapshot below is a reference into it.
    const lorvane::Value inputs = lorvane::test::real_meta_inputs();
    const lorvane::Value& snapshot = inputs["global_snapshot"];
    // Class and archetype are set before the rows are handed over, so set_rows already finds the
    // choice in place.
    dossier->current_class = "MAGE";
    dossier->selected = "Aggro Mage";
    // Both queries take the same two filter strings, so the archetype rows and the deck rows cover
    // the same slice of the snapshot.
    dossier->set_rows(lorvane::engine::global_matchups(snapshot, "bronze_platinum", "3d"), {},
                      lorvane::engine::global_deck_matchups(snapshot, "bronze_platinum", "3d"));
    // Index 1 exists only with two or more items; with fewer, the current choice stays as it is.
    if (dossier->deck_choice()->count() > 1) dossier->deck_choice()->setCurrentIndex(1);
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("matchup-dossier", make_matchup_dossier_shot);
LORVANE_SCREENSHOT("global-dossier", make_global_dossier_shot);
