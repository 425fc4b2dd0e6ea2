// "catalog-book": the catalog book over an edition of the real registry with
// a Rogue chapter open: the cover with both spines (the archetypes spine
// lettered "3rd edition" and selected), the bookmarks, the identity with its
// dust cost and curve, the chips, the constellation strip, the card bubbles
// with drawn art and the matchup dossier with votes.
// "catalog-revision": the revision dialog with three changes and the first
// chapter's gallery of gold cards.
// "catalog-scene-spares": the spare scenery: an edition spine drop-down,
// three class chapters (one expanded), the plain matchup dossier and a vote
// card in both forms.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/value.h"
#include "cards/real_card_data.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/catalog_views.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/book/catalog_scene.h"
#include "ui/catalog/book/catalog_view.h"
#include "ui/catalog/dossier/matchup_dossier.h"
#include "ui/collection/card_data_signals.h"

namespace {

using lorvane::Value;
namespace engine = lorvane::engine;
namespace ui = lorvane::ui;

// The edition's inputs: the real registry with a classifier version, the real
// cards by id and the basic heroes.
struct BookShotInputs {
    Value registry;
    // An object keyed by card id, used both to make the edition and to make entry models.
    Value metadata;
    // Class name to the dbf id of that class's hero.
    std::map<std::string, std::int64_t> heroes;
    Value edition;
};

// Built on the first call and kept for the whole run, so the shots share one edition and
// references into it stay valid. Treat it as read-only: a shot that needs different data thaws a
// copy.
const BookShotInputs& book_shot_inputs() {
    static const BookShotInputs inputs = [] {
        BookShotInputs made;
        lorvane::MutableValue registry = lorvane::thaw(lorvane::cards::test_support::real_registry());
        registry["direct_classifier_version"] = lorvane::MutableValue(3);
        made.registry = lorvane::freeze(std::move(registry));
        std::vector<Value::Entry> by_id;
        for (const Value& card : lorvane::cards::test_support::real_cards().items()) {
            const std::string& id = card["id"].as_string();
            by_id.emplace_back(id, card);
            // With the length fixed at 7, plain text comparison works as a number range: HERO_01
            // to HERO_11 pass, HERO_12 sorts after the end, and a longer id such as HERO_01a fails
            // the length test.
            if (id.size() == 7 && id.starts_with("HERO_") && id >= "HERO_01" && id <= "HERO_11") {
                // emplace keeps the first hero found for a class and ignores later ones.
                made.heroes.emplace(card["cardClass"].as_string(), card["dbfId"].as_int());
            }
        }
        made.metadata = Value::map(std::move(by_id));
        // Has to follow the loop, since the edition is made from the finished metadata and hero
        // map.
        made.edition = engine::edition_from_registry(
            made.registry, engine::EditionDecks{.metadata = made.metadata, .heroes_by_class = made.heroes, .resolve = {}});
        return made;
    }();
    return inputs;
}

// The given opinion and population also fill the global fields, while the fealt and personal
// fields are the same in each vote. Shots therefore vary a vote through three numbers only.
Value book_shot_vote(double opinion, double population, double health) {
    return Value::map({{"opinion", opinion},          {"population", population},   {"total_health", health},
                       {"global_opinion", opinion},   {"global_pop", population},   {"fealt_opinion", 0.5},
                       {"fealt_pop", 0.0},            {"personal_opinion", 0.55},   {"personal_pop", 12.0}});
}

// A host with the art cache and popup the book needs.
class BookShotHost : public QWidget {
public:
    explicit BookShotHost(lorvane::tool::ScreenshotContext& context) {
        setObjectName(QStringLiteral("catalogBookShot"));
        // The selector names this one object, so child widgets do not inherit the dark background.
        // A QWidget subclass paints a style sheet background only with WA_StyledBackground set.
        setStyleSheet(QStringLiteral("QWidget#catalogBookShot{background:#0a1422;}"));
        setAttribute(Qt::WA_StyledBackground, true);
        const std::filesystem::path root = context.profile_root / "catalog-book";
        std::filesystem::create_directories(root);
        lorvane::cards::CardDataOptions options;
        // Both origins are on the local machine, so a request made through them does not go out to
        // the network. The pictures come from draw_art instead.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        art_ = ui::make_card_data_cache(root / "profile", this, {}, options);
        popup_ = new ui::CardPreviewPopup(this);
    }

    // Writes a picture at the path where the cache itself expects the card's art, skipping a file
    // that is already there, so a card found in several lists is drawn once. Callers run it before
    // giving the view the matching model, so the files are on disk by then. The rows must carry
    // card_id, as edition entries do; the raw card list uses id.
    void draw_art(const Value& cards) {
        for (const Value& card : cards.items()) {
            const std::filesystem::path art = art_.cache->art_path(card["card_id"].as_string());
            if (std::filesystem::exists(art)) continue;
            lorvane::test::write_card_picture(art, card["card_id"].as_string());
        }
    }

    ui::CardDataCache art_;
    ui::CardPreviewPopup* popup_ = nullptr;
};

// Picks the first Rogue entry that has cards, as an entry without them would leave the chapter
// with no bubbles. If there is none, the edition's first entry stands in, whatever its class.
const Value& book_shot_rogue() {
    const Value& edition = book_shot_inputs().edition;
    for (const Value& entry : edition["entries"].items()) {
        if (entry["cls"].as_string() == "ROGUE" && entry["cards"].size() > 0) return entry;
    }
    return edition["entries"].at(0);
}

// Fills the view from the outside in: the cover, the class page, the chosen archetype's entry,
// then opponents and votes. The models come from the shared edition, so the keys used to select
// rows and attach votes match.
std::unique_ptr<QWidget> make_catalog_book_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = std::make_unique<BookShotHost>(context);
    const BookShotInputs& inputs = book_shot_inputs();
    auto* view = new ui::CatalogView(*host->art_.cache, host->art_.carrier, *host->popup_, host.get());
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    // The spine's text and selected state are set directly here. Changing a dynamic property does
    // not repaint a widget by itself, hence the update().
    view->edition_picker()->setText(QStringLiteral("3rd edition \u00b7 2026-04-23"));
    view->edition_picker()->setProperty(ui::VOLUME_SELECTED_PROPERTY, true);
    view->edition_picker()->update();

    const Value& rogue = book_shot_rogue();
    host->draw_art(rogue["cards"]);
    const engine::CatalogClassModel page = engine::catalog_class_model(inputs.edition, "archetypes", "ROGUE");
    view->set_class_model("ROGUE", page);
    // Finds the position of the chosen entry within the class page, because the archetype box is
    // set by index and not by key. The page must be the same one just given to the view. Without a
    // match the row stays 0.
    int row = 0;
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        if (page.entries.at(i)["key"] == rogue["key"]) row = static_cast<int>(i);
    }
    view->archetype()->setCurrentIndex(row);

    // Three published lists of the archetype, two with constellations.
    Value::Items lists;
    for (int i = 1; i <= 3; ++i) {
        lists.push_back(Value::map({{"key", "deck:rogue-" + std::to_string(i)},
                                    {"name", rogue["name"].as_string() + " \u00b7 #" + std::to_string(i)},
                                    {"archetype_name", rogue["name"]},
                                    {"cls", "ROGUE"},
                                    {"kind", "exact"}}));
    }
    // The first two lists are targets for Mage and Warrior and have constellation captions. The
    // third has no target, so its caption is its own name. Captions follow the order of entries,
    // one for each list.
    engine::CatalogVariantModel variants;
    variants.entries = Value::list(lists);
    variants.visible = true;
    variants.targets.emplace("MAGE", lists[0]);
    variants.targets.emplace("WARRIOR", lists[1]);
    variants.captions = {"Prism constellation", "Sword constellation", lists[2]["name"].as_string()};
    const engine::CatalogEntryModel model =
        engine::catalog_entry_model(rogue, "archetypes", inputs.edition["version"], inputs.registry, inputs.metadata,
                                    inputs.heroes);
    view->set_entry_model(model, "ROGUE", variants, engine::catalog_tracking_payload(rogue));

    const engine::CatalogOpponentModel opponents = engine::catalog_opponent_model(Value::list({inputs.edition}));
    // The empty QString names no opponent; the choice is made through the dossier further down.
    view->set_opponent_model(opponents, QString());
    std::map<std::string, Value> votes;
    double opinion = 0.41;
    for (const Value& entry : opponents.entries.items()) {
        votes.emplace(entry["key"].as_string(), book_shot_vote(opinion, 180, 0.72));
        // Steps the opinion so that neighbouring opponents differ: 0.41, 0.45, 0.49, 0.53, 0.57,
        // 0.61, and then, being above 0.6, back to 0.41.
        opinion = opinion > 0.6 ? 0.41 : opinion + 0.04;
    }
    // The class is chosen first, then the first Mage entry within it. Votes are stored under the
    // same entry keys, so the selected opponent has one.
    view->dossier()->select_class("MAGE");
    for (const Value& entry : opponents.entries.items()) {
        if (entry["cls"].as_string() == "MAGE") {
            view->dossier()->select_opponent(entry["key"].as_string());
            break;
        }
    }
    view->set_votes(std::move(votes), QStringLiteral("Global and personal evidence"));
    return host;
}

// Compares the real edition with an altered copy of itself standing in as its predecessor, then
// places the resulting dialog in the host. The view stays hidden because it is needed only to make
// that dialog.
std::unique_ptr<QWidget> make_catalog_revision_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = std::make_unique<BookShotHost>(context);
    const BookShotInputs& inputs = book_shot_inputs();
    auto* view = new ui::CatalogView(*host->art_.cache, host->art_.carrier, *host->popup_, host.get());
    view->hide();

    // The preceding edition: the first chapter held two other cards, a
    // Warrior chapter was named differently and a Shaman chapter was not
    // yet written.
    const Value& current = inputs.edition;
    const Value::Items& entries = current["entries"].items();
    std::size_t first = 0;
    // Finds the entry with the smallest key among those with at least two cards. The start index 0
    // may not qualify, so the first entry that does replaces it regardless of key. With card
    // counts 0, 30, 30 and keys c, b, a, the index goes 0, 1, 2. Two cards are needed because the
    // edit below changes the first card and removes the last.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]["cards"].size() > 1 &&
            (entries[first]["cards"].size() < 2 || entries[i]["key"].as_string() < entries[first]["key"].as_string())) {
            first = i;
        }
    }
    Value::Items previous_entries;
    bool renamed = false;
    bool dropped = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Value& entry = entries[i];
        if (i == first) {
            // Works on a copy of the card list, as the edition is shared with the other shots. The
            // first card is cut to one copy and the last is removed, so the current edition
            // appears to have gained it.
            Value::Items cards = entry["cards"].items();
            lorvane::MutableValue one = lorvane::thaw(cards[0]);
            one["copies"] = lorvane::MutableValue(1);
            cards[0] = lorvane::freeze(std::move(one));
            cards.pop_back();
            // Borrows the last card of another deck of the same class, so the older list holds a
            // card from that class's own decks. If no such deck has cards, the older list is
            // simply one card shorter.
            for (const Value& other : entries) {
                if (other["cls"] != entry["cls"] || other["key"] == entry["key"] || other["cards"].size() == 0) continue;
                lorvane::MutableValue spare = lorvane::thaw(other["cards"].at(other["cards"].size() - 1));
                spare["copies"] = lorvane::MutableValue(2);
                cards.push_back(lorvane::freeze(std::move(spare)));
                break;
            }
            // Only the cards are replaced. The key is left alone so that the entry can still be
            // paired with its current form.
            lorvane::MutableValue changed = lorvane::thaw(entry);
            changed["cards"] = lorvane::MutableValue(Value::list(std::move(cards)));
            previous_entries.push_back(lorvane::freeze(std::move(changed)));
            continue;
        }
        // Renames one Warrior entry only. The old name contains <, > and &, which rich text would
        // read as markup. If the entry edited above is itself a Warrior, the rename falls to the
        // next one.
        if (!renamed && entry["cls"].as_string() == "WARRIOR") {
            lorvane::MutableValue changed = lorvane::thaw(entry);
            changed["name"] = lorvane::MutableValue("Shield <Slam> & Co");
            previous_entries.push_back(lorvane::freeze(std::move(changed)));
            renamed = true;
            continue;
        }
        // Leaving the first Shaman entry out of the older edition makes it look newly written in
        // the current one.
        if (!dropped && entry["cls"].as_string() == "SHAMAN") {
            dropped = true;
            continue;
        }
        previous_entries.push_back(entry);
    }
    const Value previous = Value::map({{"version", 2}, {"entries", Value::list(std::move(previous_entries))}});
    // The current edition goes first and the older one second; swapped, the added and removed
    // cards would trade places.
    const engine::CatalogRevisionModel report = engine::catalog_revision_model(current, previous);
    for (const Value& change : report.changes.items()) {
        host->draw_art(change["added"]);
        host->draw_art(change["removed"]);
    }
    view->show_revision_model(report);
    QDialog* dialog = view->diff_dialog();
    // The dialog shown inside the picture instead of as a window of its own.
    dialog->hide();
    // Qt::Widget takes away the dialog's window type so that it is laid out in the host's
    // coordinates. Reparenting leaves a widget hidden, so show() has to come after it.
    dialog->setParent(host.get(), Qt::Widget);
    // Centres the 780 by 600 dialog: a picture 1440 wide puts its left edge at 330.
    dialog->setGeometry((context.width - 780) / 2, (context.height - 600) / 2, 780, 600);
    dialog->show();
    return host;
}

// Places each widget by fixed coordinates without a layout, so a widget that changes size needs
// its neighbours moved by hand. The host is the parent of them all.
std::unique_ptr<QWidget> make_catalog_scene_spares_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = std::make_unique<BookShotHost>(context);
    auto* select = new ui::EditionSpineSelect(host.get());
    select->addItems({QStringLiteral("3rd edition \u00b7 2026-04-23"), QStringLiteral("2nd edition \u00b7 2026-03-02"),
                      QStringLiteral("1st edition")});
    select->setGeometry(40, 40, 286, 39);
    auto* title = new QLabel(QStringLiteral("Chapters"), host.get());
    title->setStyleSheet(QStringLiteral("background:transparent;color:#efd49b;font-size:17px;font-family:Georgia;"));
    title->setGeometry(40, 110, 286, 24);
    int y = 140;
    for (const auto& [cls, count] : {std::pair{"MAGE", 6}, std::pair{"DEMONHUNTER", 4}, std::pair{"DEATHKNIGHT", 3}}) {
        auto* chapter = new ui::ClassChapter(cls, count, host.get());
        // cls is a plain character pointer here, so it is wrapped in a string_view to compare the
        // text and not the address.
        chapter->expanded = std::string_view(cls) == "DEMONHUNTER";
        chapter->setGeometry(40, y, 300, 32);
        // Rows are 32 high and 38 apart, which leaves a gap of 6: the chapters start at 140, 178
        // and 216.
        y += 38;
    }
    // Three cards in the form chosen by false, stacked 140 apart with a gap of 12. The votes
    // differ in strength, and the last card is given none, to show how it looks without evidence.
    auto* compact = new ui::MatchupBars({"MAGE:1", "Big Spell Mage", "MAGE"}, false, host.get());
    compact->setGeometry(40, 300, 320, 128);
    compact->set_vote(lorvane::catalog::ManualVote::from_value(book_shot_vote(0.58, 240, 0.86)));
    auto* thin = new ui::MatchupBars({"WARRIOR:1", "Control Warrior", "WARRIOR"}, false, host.get());
    thin->setGeometry(40, 440, 320, 128);
    thin->set_vote(lorvane::catalog::ManualVote::from_value(book_shot_vote(0.44, 60, 0.3)));
    auto* empty = new ui::MatchupBars({"DRUID:1", "Ramp Druid", "DRUID"}, false, host.get());
    empty->setGeometry(40, 580, 320, 128);

    auto* dossier = new ui::catalog_scene::MatchupDossier(host.get());
    dossier->setGeometry(420, 40, 560, 820);
    std::vector<lorvane::catalog::DossierEntry> entries;
    std::map<std::string, Value> votes;
    // Each entry of the edition becomes an opponent with the same vote, stored under the entry's
    // key so that whichever one is selected finds its numbers.
    for (const Value& entry : book_shot_inputs().edition["entries"].items()) {
        entries.push_back({entry["key"].as_string(), entry["name"].as_string(), entry["cls"].as_string()});
        votes.emplace(entry["key"].as_string(), book_shot_vote(0.53, 150, 0.64));
    }
    dossier->set_entries(entries);
    dossier->select_class("MAGE");
    dossier->set_votes(votes);
    for (const auto& entry : entries) {
        if (entry.cls == "MAGE") {
            dossier->select_opponent(entry.key);
            break;
        }
    }
    // The same widget in its other form, chosen by true, with a larger area of 360 by 230.
    auto* standalone = new ui::MatchupBars({"ROGUE:1", "Cycle Rogue", "ROGUE"}, true, host.get());
    standalone->setGeometry(1040, 40, 360, 230);
    standalone->set_vote(lorvane::catalog::ManualVote::from_value(book_shot_vote(0.62, 320, 0.91)));
    return host;
}

}  // namespace

// Each name is tied to a maker that takes the screenshot context and returns a host widget owned
// by the caller.
LORVANE_SCREENSHOT("catalog-book", make_catalog_book_shot);
LORVANE_SCREENSHOT("catalog-revision", make_catalog_revision_shot);
LORVANE_SCREENSHOT("catalog-scene-spares", make_catalog_scene_spares_shot);
