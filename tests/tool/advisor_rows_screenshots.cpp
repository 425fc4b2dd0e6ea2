// "advisor-rows": a 640-wide column of deck rows over real decks with
// generated card art in the profile's card-art folder: copy mode, the
// "I need dust" action with its ring, a variation row with three
// best-against badges and its anchor, and the current-deck slot.
// "advisor-hero": the 620 x 220 hero over the login artwork with the Mage
// light and its first sparkle at its brightest.
// "card-preview": the large card preview with a generated card art.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "cards/metadata/card_collection.h"
#include "engine/advisor/advisor_test_kit.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "ui/advisor/advisor_hero.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/rows/current_deck_slot.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/collection/card_data_signals.h"

namespace {

namespace fs = std::filesystem;
using lorvane::Value;
namespace advisor = lorvane::advisor;
namespace ui = lorvane::ui;
namespace kit = lorvane::engine::advisor_kit;

// Builds the widgets for three pictures: a column of deck rows, the hero banner and the card
// preview. Each factory fills a host widget with fixed sample values and hands it over, and the
// child widgets belong to that host through Qt parents. The rows and the preview first write
// generated card pictures to disk, and only then build or fill the widgets that are given the
// cache or the file path. The caption helper here serves both of those pictures.
QWidget* rows_shot_caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:#94a1b7;font-size:12px;"));
    return label;
}

// The constructor does all the work in a fixed order: cache and popup, then deck visuals with
// their card files, then the rows that are handed all of these. The three rows and the slot share
// one cache, one carrier and one popup.
class RowsShot : public QWidget {
public:
    explicit RowsShot(const lorvane::tool::ScreenshotContext& context) {
        setObjectName(QStringLiteral("rowsShot"));
        setStyleSheet(QStringLiteral("QWidget#rowsShot{background:#0b1220;}"));
        // A QWidget subclass does not paint a style sheet background by itself; without this
        // attribute the dark ground would be missing.
        setAttribute(Qt::WA_StyledBackground);
        lorvane::cards::CardDataOptions options;
        // Both origins name the local machine, so the picture does not depend on a public card
        // server; the art comes from the files written below.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        art_ = ui::make_card_data_cache(context.profile_root, this, {}, options);
        popup_ = new ui::CardPreviewPopup(this);

        // A real list of each row's class, so its cards, icon and stripe
        // match its name (a list of another class only where none exists).
        const auto& decks = kit::distinct_decks();
        std::vector<Value> visuals;
        const std::array<const char*, 4> classes{"MAGE", "WARRIOR", "PRIEST", "HUNTER"};
        // The order of the classes fixes the index of each visual: 0 is Mage, 1 Warrior, 2 Priest
        // and 3 Hunter, and the rows below pick theirs by that number. The fallback wraps round
        // the deck list, so with two decks a missing Hunter takes deck 3 % 2 = 1. It needs at
        // least one deck.
        for (std::size_t i = 0; i < classes.size(); ++i) {
            const auto own = std::find_if(decks.begin(), decks.end(),
                                          [&](const auto& deck) { return deck.class_name == classes[i]; });
            visuals.push_back(kit::deck_visual(own != decks.end() ? *own : decks[i % decks.size()]));
            for (const Value& card : visuals.back()["cards"].items()) {
                // The cache itself says where a card's art belongs, so the generated picture lands
                // where the rows' cache looks for it. This has to happen before the rows are
                // built.
                const fs::path file = art_.cache->art_path(card["card_id"].as_string());
                lorvane::test::write_card_picture(file, card["card_id"].as_string());
            }
        }

        auto* column_host = new QHBoxLayout(this);
        column_host->setContentsMargins(40, 30, 40, 30);
        auto* column = new QVBoxLayout();
        column->setSpacing(10);
        column_host->addLayout(column);
        // The stretch takes the spare width on the right, which keeps the column at the left edge.
        column_host->addStretch();
        const auto add_row = [&](const QString& caption, ui::RecommendationRowView* row) {
            column->addWidget(rows_shot_caption(caption, this));
            row->setFixedWidth(640);
            column->addWidget(row);
        };

        // Win rates are fractions here, so 0.561 stands for 56.1 percent.
        const Value first = Value::map({{"deck", "Arcane Tempo Mage"}, {"archetype", "Tempo Mage"}, {"winrate", 0.561}});
        auto* copy_row = new ui::RecommendationRowView(advisor::recommendation_row_model(1, first, visuals[0]),
                                                       *art_.cache, art_.carrier, popup_, this);
        add_row(QStringLiteral("Copy mode"), copy_row);

        const Value second = Value::map({{"deck", "Midrange Warrior"}, {"archetype", "Warrior"}, {"winrate", 0.538}});
        auto* dust_row = new ui::RecommendationRowView(advisor::recommendation_row_model(2, second, visuals[1]),
                                                       *art_.cache, art_.carrier, popup_, this);
        // The status is filled in by hand, so the row shows its dust state without a real
        // collection behind it. Only this row is given a collection; the other two keep the state
        // they were built with.
        lorvane::cards::DeckCollectionStatus status;
        status.known = true;
        status.missing = 3;
        status.dust = 2400;
        status.exact = true;
        status.shortfall = 800;
        dust_row->present_collection(advisor::recommendation_collection_model(status, {}, true, true));
        add_row(QStringLiteral("Dust mode"), dust_row);

        Value::Items badges;
        for (const char* opponent : {"Mage", "Warrior", "Priest"}) {
            // The class name is the opponent in capitals, so "Mage" gives "MAGE", the same form as
            // the class list above. The 25 wins and 15 losses add up to the 40 games, while the
            // rate is passed as its own value and not worked out from them.
            badges.push_back(Value::map(
                {{"opponent", opponent}, {"class_name", lorvane::ascii_upper(opponent)}, {"winrate", 0.62}, {"games", 40}, {"wins", 25}, {"losses", 15}}));
        }
        // The badges are moved into the list, so the vector must not be read after this.
        const Value third = Value::map({{"deck", "Control Priest"},
                                        {"archetype", "Priest"},
                                        {"winrate", 0.547},
                                        {"best_against", Value::list(std::move(badges))},
                                        {"anchor", Value::map({{"player_id", "p-1"}, {"battle_tag", "Kaldrenna#2231"}})}});
        auto* variation = new ui::RecommendationRowView(advisor::recommendation_row_model(3, third, visuals[2], 0, 1,
                                                                                          true, true),
                                                        *art_.cache, art_.carrier, popup_, this);
        add_row(QStringLiteral("Variation with best-against badges and its anchor"), variation);

        column->addWidget(rows_shot_caption(QStringLiteral("Current deck"), this));
        auto* slot = new ui::CurrentDeckSlot(this);
        slot->setFixedWidth(640);
        // The slot is not built with a deck as the rows are; it gets the deck, the Hunter visual
        // and the shared cache in this call.
        slot->set_deck(Value::map({{"deck", "Aggro Hunter"}, {"archetype", "Hunter"}}), visuals[3], *art_.cache,
                       art_.carrier, popup_);
        column->addWidget(slot);
        // Takes the height left over, so that the rows stay packed at the top instead of spreading
        // out.
        column->addStretch();
    }

private:
    // Held as a member because a local would end with the constructor, before the widget is drawn.
    ui::CardDataCache art_;
    // Owned by this widget as its Qt parent, so the plain pointer is never deleted here.
    ui::CardPreviewPopup* popup_ = nullptr;
};

std::unique_ptr<QWidget> make_advisor_rows_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<RowsShot>(context);
}

// The hero is a child of the host and carries its own layout for the words, so the labels lie on
// top of the painted banner rather than beside it.
std::unique_ptr<QWidget> make_advisor_hero_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("heroShot"));
    host->setStyleSheet(QStringLiteral("QWidget#heroShot{background:#0b1220;}"));
    host->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(40, 40, 40, 40);
    auto* hero = new ui::AdvisorHero(host.get(), "login_splash.jpg", 220, context.assets_root);
    // The height matches the 220 passed to the constructor; change both together.
    hero->setFixedSize(620, 220);
    hero->set_class("MAGE");
    // A set phase picks the moment of the light that is drawn.
    hero->set_phase(0.08);
    // The widgets a page lays on the banner: an eyebrow, a title and a quote.
    auto* words = new QVBoxLayout(hero);
    words->setContentsMargins(28, 24, 28, 24);
    words->setSpacing(6);
    auto* eyebrow = new QLabel(QStringLiteral("MIRA'S RECOMMENDATION"), hero);
    eyebrow->setObjectName(QStringLiteral("eyebrow"));
    eyebrow->setStyleSheet(QStringLiteral("color:#e6ca91;font-size:10px;font-weight:700;letter-spacing:1.8px;"));
    auto* title = new QLabel(QStringLiteral("Tempo Mage"), hero);
    title->setStyleSheet(QStringLiteral("color:#fbfcff;font-size:25px;font-weight:700;"));
    auto* quote = new QLabel(QStringLiteral("\u201cFast spells, faster turns. Keep the board clear and the "
                                            "pressure on.\u201d"),
                             hero);
    // The side margins leave 620 - 28 - 28 = 564 pixels for the text. Without wrapping, the quote
    // would stay on one line and could be cut off.
    quote->setWordWrap(true);
    quote->setStyleSheet(QStringLiteral("color:#cdd5e2;font-size:13px;font-style:italic;"));
    words->addWidget(eyebrow);
    words->addWidget(title);
    words->addWidget(quote);
    words->addStretch(1);
    layout->addWidget(hero, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    return host;
}

// The preview is a window of its own: the picture shows its content in a
// host of the same look.
class PreviewShot : public QWidget {
public:
    // Lets a real popup prepare the card image, then copies that image into a plain label, since a
    // separate window would not appear in a picture of this widget.
    explicit PreviewShot(const lorvane::tool::ScreenshotContext& context) {
        setObjectName(QStringLiteral("previewShot"));
        setStyleSheet(QStringLiteral("QWidget#previewShot{background:#0b1220;}"));
        setAttribute(Qt::WA_StyledBackground);
        const fs::path file = context.profile_root / "card-preview" / "EX1_277.png";
        // The file must exist before the popup is shown, because the popup is given its path.
        lorvane::test::write_card_picture(file, "EX1_277");
        popup_ = std::make_unique<ui::CardPreviewPopup>();
        popup_->show_card(Value::map({{"card_id", "EX1_277"}, {"name", "Arcane Missiles"}, {"cost", 1}}), file,
                          QPoint(100, 100));
        // The popup is needed only for the image it has prepared. The label below reads the pixmap
        // after this call, so hiding has to leave it in place.
        popup_->hide_preview();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(60, 60, 60, 60);
        auto* shown = new QLabel(this);
        shown->setPixmap(popup_->image_label().pixmap());
        // A QLabel does not scale its pixmap by default, so a preview of another size would be cut
        // or leave a margin; keep this size in step with the popup's image.
        shown->setFixedSize(210, 315);
        layout->addWidget(shown, 0, Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(rows_shot_caption(QStringLiteral("Card preview · Arcane Missiles"), this), 0, Qt::AlignLeft);
        layout->addStretch();
    }

private:
    // The popup has no Qt parent, so this pointer is what deletes it.
    std::unique_ptr<ui::CardPreviewPopup> popup_;
};

std::unique_ptr<QWidget> make_card_preview_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<PreviewShot>(context);
}

}  // namespace

LORVANE_SCREENSHOT("advisor-rows", make_advisor_rows_shot);
LORVANE_SCREENSHOT("advisor-hero", make_advisor_hero_shot);
LORVANE_SCREENSHOT("card-preview", make_card_preview_shot);
