// "tactical-dossier": the Global Stats tab's tactical dossier at 1600 x 900
// over the Global rows of the real-size publication, its header attached
// from plain pickers, Mage chosen on the rail with an exact list chosen (the
// wheel's rates carry arrows) and the variants on the constellation wheel.
// "tactical-dossier-sample": the reference canvas (1536 x 1024) in the
// sample state the artwork prints. "astral-wheel": the constellation wheel
// with five signs, three other decks and one list selected.
// "dossier-matchup-card": the matchup card (248 x 365) of 252 wins and 160
// losses.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/deck_affinities.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "tool/screenshots.h"
#include "ui/catalog/tactical/astral_wheel.h"
#include "ui/catalog/tactical/dossier_art_panels.h"
#include "ui/catalog/tactical/tactical_dossier.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/class_icons.h"

namespace {

using lorvane::ui::TacticalDossier;

// Builds the widgets shown by four named screenshots: two tactical dossiers, a bare constellation
// wheel and a matchup card. The makers ignore the context they are handed and return a top widget
// held by a unique_ptr; the widgets made with plain new hang below it as Qt children. Both
// dossiers get the same header of plain combo boxes first and their rows through set_model later.
// The card has no dossier behind it, so a view with fixed answers stands in for one.
QComboBox* tactical_shot_picker(QWidget* parent, const std::vector<std::pair<QString, QString>>& entries) {
    auto* box = new QComboBox(parent);
    // The key goes in as the item's user data, so currentData() yields "top1000" while the box
    // shows "Top 1000 Legend". The first entry added to an empty box becomes the current one.
    for (const auto& [text, key] : entries) box->addItem(text, key);
    return box;
}

void tactical_shot_header(TacticalDossier& dossier) {
    QComboBox* source = tactical_shot_picker(&dossier, {{QStringLiteral("Global statistics"), QStringLiteral("global")},
                                                       {QStringLiteral("Your statistics"), QStringLiteral("own")},
                                                       {QStringLiteral("Bram#42"), QStringLiteral("2001")}});
    QComboBox* rank = tactical_shot_picker(
        &dossier, {{QStringLiteral("Diamond + Legend 1001+"), QStringLiteral("diamond_legend_1001_plus")},
                   {QStringLiteral("Top 1000 Legend"), QStringLiteral("top1000")}});
    QComboBox* window = tactical_shot_picker(&dossier, {{QStringLiteral("Last 3 days"), QStringLiteral("3d")},
                                                       {QStringLiteral("Last 24 hours"), QStringLiteral("24h")}});
    // The host keeps its own refresh button out of sight.
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), &dossier);
    // An explicit hide() is needed: a child that was merely never shown would appear together with
    // its parent.
    refresh->hide();
    dossier.attach_header(source, rank, window, refresh, new QLabel(&dossier));
}

// Feeds the dossier from the stored publication: affinities first, then the model, then the
// choices on the rail. The class and the variant are picked last because they choose among what
// the model brought in.
std::unique_ptr<QWidget> make_tactical_dossier_shot(lorvane::tool::ScreenshotContext&) {
    auto dossier = std::make_unique<TacticalDossier>();
    dossier->resize(1600, 900);
    tactical_shot_header(*dossier);
    const lorvane::Value inputs = lorvane::test::real_meta_inputs();
    const lorvane::Value& snapshot = inputs["global_snapshot"];
    // The date comes from the fixture's fixed time, not the clock, so the picture does not change
    // from day to day. floor drops the time of day: 90,000 seconds would give day 1 after the
    // epoch.
    const auto today = std::chrono::floor<std::chrono::days>(
        std::chrono::sys_seconds(std::chrono::seconds(lorvane::test::REAL_META_NOW)));
    dossier->set_global_affinities(true);
    dossier->set_published_affinities(lorvane::engine::published_affinities(snapshot, today));
    dossier->set_model(lorvane::engine::dossier_surface_model(
        lorvane::engine::global_matchups(snapshot, "top1000", "3d"), {},
        lorvane::engine::global_deck_matchups(snapshot, "top1000", "3d")));
    dossier->select_class("MAGE");
    // Item 1 is the second entry of the list. The count is checked first because item(1) is null
    // on a shorter list; then no variant is chosen.
    if (dossier->variant_list()->count() > 1) dossier->choose_variant(dossier->variant_list()->item(1));
    return dossier;
}

lorvane::engine::ArchetypeResultRow tactical_shot_row(const char* deck, const char* opponent, int wins, int losses) {
    lorvane::engine::ArchetypeResultRow row;
    row.deck = deck;
    row.opponent = opponent;
    row.wins = wins;
    row.losses = losses;
    return row;
}

std::unique_ptr<QWidget> make_tactical_sample_shot(lorvane::tool::ScreenshotContext&) {
    auto dossier = std::make_unique<TacticalDossier>();
    dossier->setFixedSize(1536, 1024);
    tactical_shot_header(*dossier);
    lorvane::engine::ResultRows rows;
    const char* const druids[4] = {"Attack Druid", "Chef Druid", "Merithra Druid", "Ramp Druid"};
    const char* const opponents[6] = {"Tempo Mage", "Big Spell Mage", "Discover Mage",
                                      "Control Warrior", "Tempo Rogue", "Aggro Paladin"};
    // Makes 24 rows, four decks against six opponents, with results that differ by formula rather
    // than by chance. For d = 1 and o = 3 the wins are 180 + 111 + 11 = 302 and the losses 150 +
    // 23 * (4 % 4) = 150; for d = 0 and o = 3 they are 291 and 219.
    for (int d = 0; d < 4; ++d) {
        for (int o = 0; o < 6; ++o)
            rows.push_back(tactical_shot_row(druids[d], opponents[o], 180 + 37 * o + 11 * d, 150 + 23 * ((o + d) % 4)));
    }
    dossier->set_global_affinities(true);
    // The class and deck named here must match the rows above: "Attack Druid" is druids[0],
    // spelled the same.
    dossier->set_source_selection("DRUID", std::string("Attack Druid"));
    dossier->set_model(lorvane::engine::dossier_surface_model(rows, {}, {}));
    return dossier;
}

QIcon tactical_shot_icon(const QString& key, bool disabled) {
    return lorvane::ui::affinity_icon(key.toStdString(), disabled);
}

std::unique_ptr<QWidget> make_astral_wheel_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("astralShotHost"));
    // The id selector keeps the background on the host alone; a bare declaration would pass down
    // to the wheel as well.
    host->setStyleSheet(QStringLiteral("QWidget#astralShotHost{background:#0b1a27;}"));
    host->setAttribute(Qt::WA_StyledBackground);
    host->setFixedSize(360, 420);
    auto* layout = new QHBoxLayout(host.get());
    // Margins of 12 on a 360 x 420 host leave 336 x 396 for the wheel.
    layout->setContentsMargins(12, 12, 12, 12);
    auto* wheel = new lorvane::ui::AstralWheel(tactical_shot_icon, host.get());
    layout->addWidget(wheel);
    // The numbers 1 to 8 are used once each, five beside a class and three alone. The closing 3
    // repeats the number given with ROGUE, which makes that entry the selected one.
    wheel->set_targets({{"WARRIOR", 1}, {"MAGE", 2}, {"ROGUE", 3}, {"DRUID", 4}, {"SHAMAN", 5}}, {6, 7, 8}, 3);
    return host;
}

// The card's own view: one recorded matchup, 252 wins and 160 losses.
class TacticalShotView : public lorvane::ui::TacticalView {
public:
    TacticalShotView() {
        lorvane::engine::ArchetypeResultRow row = tactical_shot_row("Aggro Mage", "Ramp Druid", 252, 160);
        // The map key has to equal what selected_opponent() returns, or a lookup of the selected
        // opponent finds nothing. Both maps hold a copy of the same row, so the shown and the base
        // figures agree: 252 of 412 games, about 61.2%.
        rows_.emplace("Ramp Druid", row);
        base_.emplace("Ramp Druid", row);
    }
    [[nodiscard]] std::string own_class() const override { return "MAGE"; }
    [[nodiscard]] std::optional<std::string> opposing_class() const override { return std::string("DRUID"); }
    [[nodiscard]] std::optional<std::string> selected_opponent() const override { return std::string("Ramp Druid"); }
    [[nodiscard]] std::optional<std::string> display_archetype() const override { return std::string("Aggro Mage"); }
    [[nodiscard]] bool comparison_active() const override { return false; }
    // Hands out a reference to the view's own map, so it is good only as long as the view lives.
    [[nodiscard]] const std::map<std::string, lorvane::engine::ArchetypeResultRow>& lookup() const override {
        return rows_;
    }
    [[nodiscard]] const std::map<std::string, lorvane::engine::ArchetypeResultRow>& base_lookup() const override {
        return base_;
    }
    [[nodiscard]] lorvane::engine::RateText rate_display(std::int64_t wins, std::int64_t losses,
                                                         lorvane::engine::WinLossTotal baseline,
                                                         std::string_view colour) const override {
        // The false agrees with comparison_active(): the rate is asked for without a comparison,
        // though the baseline is still passed on.
        return lorvane::engine::compared_rate(wins, losses, baseline, false, colour);
    }
    void paint_class_icon(QPainter& painter, const std::string& card_class, const QRectF& rect) override {
        const QPixmap pixmap = lorvane::ui::class_icon_pixmap(card_class);
        // Draws the whole pixmap scaled into the rectangle; a class without a picture leaves the
        // area untouched.
        if (!pixmap.isNull()) painter.drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
    }
    [[nodiscard]] lorvane::ui::DossierPublishedButton* published() const override { return button; }

    // Null until the card's constructor fills it in, so published() returns null up to that point.
    lorvane::ui::DossierPublishedButton* button = nullptr;

private:
    std::map<std::string, lorvane::engine::ArchetypeResultRow> rows_;
    std::map<std::string, lorvane::engine::ArchetypeResultRow> base_;
};

class TacticalShotCard : public QWidget {
public:
    TacticalShotCard() {
        setObjectName(QStringLiteral("matchupShotHost"));
        setStyleSheet(QStringLiteral("QWidget#matchupShotHost{background:#091b29;}"));
        setAttribute(Qt::WA_StyledBackground);
        setFixedSize(248, 365);
        // The panel comes first because the button needs it as parent, and the panel needs the
        // view. During the panel's constructor the view therefore still has no button.
        auto* card = new lorvane::ui::DossierArtPanel(
            lorvane::ui::tactical_picture(lorvane::ui::TACTICAL_CLEAN_PICTURE),
            lorvane::ui::DossierArtPanel::Kind::matchup, &view_, this);
        view_.button = new lorvane::ui::DossierPublishedButton(card);
        // No layout is used, so the panel is placed by hand; its size must follow the host's fixed
        // 248 x 365.
        card->setGeometry(0, 0, 248, 365);
    }

private:
    TacticalShotView view_;
};

std::unique_ptr<QWidget> make_matchup_card_shot(lorvane::tool::ScreenshotContext&) {
    return std::make_unique<TacticalShotCard>();
}

}  // namespace

// The quoted names are what tells the four pictures apart, so a new maker needs a name of its own.
LORVANE_SCREENSHOT("tactical-dossier", make_tactical_dossier_shot);
LORVANE_SCREENSHOT("tactical-dossier-sample", make_tactical_sample_shot);
LORVANE_SCREENSHOT("astral-wheel", make_astral_wheel_shot);
LORVANE_SCREENSHOT("dossier-matchup-card", make_matchup_card_shot);
