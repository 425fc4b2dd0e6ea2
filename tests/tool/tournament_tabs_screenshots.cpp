// "tournament-optimizer": the tab "Optimize vs opponent" over the tabs' test
// page after a BO5 search of 21 real-meta decks against a field of three
// weighted lineups: 20 rows and the completion notice.
// "tournament-saved-field": the tab "Saved & field" with three saved lineups
// in the selector and a field of three weighted rows.
#include <QCoreApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QtCore/qtestsupport_core.h>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "tool/screenshots.h"
#include "ui/core/latest_calculation.h"
#include "ui/tournament/lab_test_host.h"

namespace {

using lorvane::ui::lab_test::lab_first_keys;
using lorvane::ui::lab_test::lab_keys;
using lorvane::ui::lab_test::LabTestHost;

std::unique_ptr<QWidget> make_tournament_optimizer_shot(lorvane::tool::ScreenshotContext& context) {
    const std::filesystem::path folder = context.profile_root / "tournament-optimizer";
    std::filesystem::create_directories(folder);
    auto host = std::make_unique<LabTestHost>(folder);
    host->pool = lab_first_keys(21);
    host->state().yours = lab_keys({0, 1, 2, 3});
    host->state().field = {{lab_keys({30, 31, 32, 33}), 3}, {lab_keys({34, 35, 36, 37}), 2}, {lab_keys({38, 39, 22, 23}), 1}};
    host->tabs().setCurrentIndex(1);
    host->optimizer().target()->setCurrentIndex(1);
    host->optimizer().generate_button()->click();
    (void)QTest::qWaitFor([&] { return host->optimizer().results()->rowCount() > 0; }, 120'000);
    return host;
}

std::unique_ptr<QWidget> make_tournament_saved_field_shot(lorvane::tool::ScreenshotContext& context) {
    const std::filesystem::path folder = context.profile_root / "tournament-saved-field";
    std::filesystem::create_directories(folder);
    auto host = std::make_unique<LabTestHost>(folder);
    lorvane::ui::SavedFieldTab& tab = host->saved_tab();
    const char* names[] = {"Ladder aggro", "Control wall", "Cup qualifier"};
    for (int i = 0; i < 3; ++i) {
        host->state().yours = lab_keys({i * 4, i * 4 + 1, i * 4 + 2, i * 4 + 3});
        tab.save_name()->setText(QString::fromUtf8(names[i]));
        tab.button("Save your lineup")->click();
    }
    const int weights[] = {5, 3, 1};
    for (int i = 0; i < 3; ++i) {
        host->state().opponents = lab_keys({20 + i * 4, 21 + i * 4, 22 + i * 4, 23 + i * 4});
        tab.field_weight()->setValue(weights[i]);
        tab.button("Add current opponent")->click();
    }
    tab.save_name()->clear();
    host->tabs().setCurrentIndex(2);
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("tournament-optimizer", make_tournament_optimizer_shot);
LORVANE_SCREENSHOT("tournament-saved-field", make_tournament_saved_field_shot);
