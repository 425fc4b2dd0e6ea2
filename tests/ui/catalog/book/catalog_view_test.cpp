// The catalog book view, offscreen, over an edition of the real registry:
// what a person sees on the bookmarks, the identity, the card grid, the
// constellation strip and the revision dialog, and that refilling selectors
// emits no intents.
#include "ui/catalog/book/catalog_view.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>

#include "base/error.h"
#include "engine/catalog/edition_test_kit.h"
#include "features/catalog/book/book_geometry.h"
#include "features/catalog/book/parchment_ink.h"
#include "support/fixtures.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/book/catalog_scene.h"
#include "ui/catalog/dossier/manual_controls.h"
#include "ui/catalog/dossier/matchup_dossier.h"
#include "ui/collection/card_data_signals.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {
namespace {

namespace book_kit = engine::test_kit;

// Built on first use and shared by the tests in this process, since it is the same real edition
// each time. It is constant: a test that needs different data makes an altered copy with
// with_members.
const Value& view_test_edition() {
    static const Value edition = engine::edition_from_registry(book_kit::real_edition_registry(), book_kit::real_decks_source());
    return edition;
}

// Plays the controller's part: it turns the shared edition into models and hands them to the view.
// The view is declared last and so destroyed first, while the popup and cache it was built with
// still exist.
struct BookSite {
    test::TempDir dir;
    QObject owner;
    // Card data lives in the temporary profile, and both origins point at the local machine, so no
    // public server is involved.
    CardDataCache made = make_card_data_cache(dir.path() / "profile", &owner, {}, [] {
        cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        return options;
    }());
    CardPreviewPopup popup;
    std::unique_ptr<CatalogView> view = std::make_unique<CatalogView>(*made.cache, made.carrier, popup);

    engine::CatalogClassModel page(const std::string& cls) const {
        return engine::catalog_class_model(view_test_edition(), "archetypes", cls);
    }
    // The version comes from the shared edition, not from the entry, so altered entries and even a
    // null one can be turned into a page model.
    engine::CatalogEntryModel entry(const Value& entry) const {
        return engine::catalog_entry_model(entry, "archetypes", view_test_edition()["version"],
                                           book_kit::real_edition_registry(), book_kit::real_metadata(), book_kit::real_heroes());
    }
    // Loads a class and then one of its entries. The order matters: the class model fills the
    // archetype selector, and until then the row has nothing to select.
    void open(const std::string& cls, int row = 0) {
        // Kept in a named local because the chosen entry below is bound by reference to something
        // taken from it.
        const engine::CatalogClassModel model = page(cls);
        view->set_class_model(cls, model);
        const Value& chosen = model.entries.at(static_cast<std::size_t>(row));
        view->archetype()->setCurrentIndex(row);
        view->set_entry_model(entry(chosen), cls, {}, engine::catalog_tracking_payload(chosen));
    }
};

// Makes predictable cards: ids count up from C0, costs run 0 to 8 and start over, and there is one
// copy of each. Three rows therefore cost 0, 1 and 2.
Value view_test_cards(int rows) {
    Value::Items cards;
    for (int i = 0; i < rows; ++i) {
        cards.push_back(Value::map({{"card_id", "C" + std::to_string(i)},
                                    {"name", "Card " + std::to_string(i)},
                                    {"cost", i % 9},
                                    {"copies", 1}}));
    }
    return Value::list(std::move(cards));
}

// Pins what the view shows and refuses before anyone gives it an edition or a controller.
TEST(CatalogView, StartsEmptyWithBookmarksAndPickers) {
    BookSite site;
    CatalogView& view = *site.view;
    EXPECT_EQ(view.title()->text(), "No catalog loaded");
    EXPECT_EQ(view.deck_cost()->text(), "\u2014");
    EXPECT_EQ(view.average()->text(), "Avg \u2014");
    EXPECT_FALSE(view.differences()->isEnabled());
    EXPECT_EQ(view.edition_picker()->accessibleName(), "Open latest Hearthstone Archetypes book");
    EXPECT_EQ(view.extended_edition_picker()->book_title, "Published Decks");
    EXPECT_EQ(view.period()->currentText(), "Last 3 days");
    EXPECT_EQ(view.rank()->currentText(), "Diamond + Legend 1001+");
    EXPECT_EQ(view.rank()->count(), 5);
    EXPECT_EQ(view.minimumHeight(), 715);
    // The size is asserted first because the checks below index into the list of names.
    ASSERT_EQ(view.bookmarks().size(), 11U);
    std::vector<std::string> names;
    for (ManualChoice* mark : view.bookmarks()) names.push_back(mark->accessibleName().toStdString());
    EXPECT_EQ(names.front(), "Deck class: Warrior");
    EXPECT_EQ(names[2], "Deck class: Demon Hunter");
    EXPECT_EQ(names[6], "Deck class: Death Knight");
    EXPECT_EQ(names[8], "Deck class: Hunter");
    EXPECT_TRUE(view.dossier()->fit_width);
    // Compares pointers: the view's search box is the dossier's own widget, not a second one kept
    // in step.
    EXPECT_EQ(view.search(), view.dossier()->search());
    // Without an edition this reports that nothing was opened and does not throw, unlike the
    // controller calls below.
    EXPECT_EQ(view.open_archetype("MAGE", "Big Mage").opened, false);

    // Written out as try and catch because the message matters here as well as the type.
    try {
        (void)view.controller();
        ADD_FAILURE() << "no controller, no error";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "No catalog controller is attached");
    }
    // Calls that need the controller fail with the same error type when none is attached.
    EXPECT_THROW(view.set_registry(Value()), StateError);
    EXPECT_THROW((void)view.editions(), StateError);

    QSignalSpy books(&view, &CatalogView::bookRequested);
    // The two pickers are clicked in this order so the recorded arguments tell them apart; either
    // one just sends its book's key as a request.
    view.extended_edition_picker()->click();
    view.edition_picker()->click();
    ASSERT_EQ(books.size(), 2);
    EXPECT_EQ(books[0][0].toString(), "extended");
    EXPECT_EQ(books[1][0].toString(), "archetypes");

    QSignalSpy shown(&view, &CatalogView::shown);
    QSignalSpy closing(&view, &CatalogView::closeRequested);
    view.resize(1600, 900);
    view.show();
    // Showing and closing the view each announce themselves once.
    EXPECT_EQ(shown.size(), 1);
    view.close();
    EXPECT_EQ(closing.size(), 1);
}

TEST(CatalogView, ClassAndEntryPagesFromARealEdition) {
    BookSite site;
    CatalogView& view = *site.view;
    // The spies are in place before the first page is opened, so the zero counts further down
    // cover every fill up to that point.
    QSignalSpy classes(&view, &CatalogView::classRequested);
    QSignalSpy archetypes(&view, &CatalogView::archetypeRequested);
    QSignalSpy variants(&view, &CatalogView::variantRequested);

    // Computed separately from the view, this model supplies the expected values for the widgets.
    const engine::CatalogClassModel rogue = site.page("ROGUE");
    site.open("ROGUE");
    EXPECT_EQ(view.archetype()->count(), static_cast<int>(rogue.entries.size()));
    EXPECT_EQ(view.class_selector()->currentData().toString(), "ROGUE");
    EXPECT_EQ(view.chips_heading()->text().toStdString(), rogue.heading);
    EXPECT_EQ(view.chips()->chips().size(), rogue.entries.size());
    EXPECT_TRUE(view.chips()->chips().front()->isChecked());
    EXPECT_EQ(view.chips()->chips().front()->accessibleName().toStdString(),
              "Select deck: " + rogue.entries.at(0)["name"].as_string());
    // Two independent rules: a bookmark is checked when it is the open class, and enabled when the
    // model lists that class as available.
    for (ManualChoice* mark : view.bookmarks()) {
        const std::string& cls = *mark->deck_class;
        EXPECT_EQ(mark->isChecked(), cls == "ROGUE") << cls;
        EXPECT_EQ(mark->isEnabled(),
                  std::find(rogue.available.begin(), rogue.available.end(), cls) != rogue.available.end())
            << cls;
    }
    // Refilling emits no intents.
    site.open("MAGE");
    EXPECT_EQ(classes.size(), 0);
    EXPECT_EQ(archetypes.size(), 0);
    EXPECT_EQ(variants.size(), 0);

    // Goes back to the first class, because the page opened in between replaced what the checks
    // below read.
    site.open("ROGUE");
    const Value& first = rogue.entries.at(0);
    const engine::CatalogEntryModel model = site.entry(first);
    EXPECT_EQ(view.title()->text().toStdString(), model.title);
    // The title is lettered in the class accent, darkened in its hue until it
    // reads on the parchment.
    const catalog::Rgb ink = catalog::ink_against(catalog::parse_rgb(model.accent.c_str()), catalog::PARCHMENT_HEADER);
    EXPECT_GE(catalog::contrast_ratio(ink, catalog::PARCHMENT_HEADER), 4.5);
    // The ink is looked up in the style sheet as a #rrggbb name, so the test relies on the
    // computed colour and not on the sheet's other contents.
    EXPECT_TRUE(view.title()->styleSheet().contains(QColor(ink.r, ink.g, ink.b).name())) << model.accent;
    EXPECT_EQ(view.deck_cost()->text().toStdString(), model.cost);
    EXPECT_EQ(view.average()->text().toStdString(), model.average);
    EXPECT_EQ(view.curve()->counts(), model.mana_counts);
    EXPECT_EQ(view.card_bubbles().size(), first["cards"].size());
    EXPECT_TRUE(view.copy()->isEnabled());
    EXPECT_EQ(view.copy()->toolTip(), "Copy this deck to Hearthstone.");
    EXPECT_EQ(view.tracking_payload()["deck_class"], Value("ROGUE"));
    // The view itself has not been shown, so isVisible() would be false regardless. isVisibleTo
    // asks whether the strip would appear along with the view.
    EXPECT_FALSE(view.constellation_strip()->isVisibleTo(&view));

    // Chips pick through the archetype selector.
    if (rogue.entries.size() > 1) {
        // The click goes through the selector, so one request is sent and the index and both check
        // marks move together. A total of one also shows that reopening the class above sent none.
        view.chips()->chips()[1]->click();
        EXPECT_EQ(archetypes.size(), 1);
        EXPECT_EQ(view.archetype()->currentIndex(), 1);
        EXPECT_TRUE(view.chips()->chips()[1]->isChecked());
        EXPECT_FALSE(view.chips()->chips()[0]->isChecked());
    }
}

// Uses altered entries to force a known card count, then no cards and no code, then no entry
// whatever.
TEST(CatalogView, CardGridRowsAndMissingCardsOrCode) {
    BookSite site;
    CatalogView& view = *site.view;
    site.open("ROGUE");
    Value entry = book_kit::with_members(site.page("ROGUE").entries.at(0), {{"cards", view_test_cards(22)}});
    view.set_entry_model(site.entry(entry), "ROGUE", {}, Value());
    // The test runs no event loop that would carry out deleteLater, so pending deletions are
    // delivered by hand. Otherwise widgets from the previous page could still exist when the grid
    // is examined.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::vector<CardBubble*> bubbles = view.card_bubbles();
    ASSERT_EQ(bubbles.size(), 22U);
    std::array<int, 3> per_row{};
    for (CardBubble* bubble : bubbles) {
        int row = 0;
        int column = 0;
        int span = 0;
        // Both span outputs go into one variable because only the row is used.
        view.card_grid()->getItemPosition(view.card_grid()->indexOf(bubble), &row, &column, &span, &span);
        // Stops the test before a fourth row could index past the array.
        ASSERT_LT(row, 3);
        ++per_row[static_cast<std::size_t>(row)];
    }
    // A row takes nine cards before the next begins: 22 = 9 + 9 + 4.
    EXPECT_EQ(per_row, (std::array<int, 3>{9, 9, 4}));
    // The tenth bubble is card C9, so the bubbles keep the order of the card list.
    EXPECT_EQ(bubbles[9]->card()["card_id"], Value("C9"));

    // No cards and no code.
    entry = book_kit::with_members(entry, {{"cards", Value::list({})}, {"code", Value()}});
    engine::CatalogEntryModel bare = site.entry(entry);
    view.set_entry_model(bare, "ROGUE", {}, Value());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.card_bubbles().empty());
    // The old bubbles must have left the grid, leaving the note as its one item.
    ASSERT_EQ(view.card_grid()->count(), 1);
    auto* note = qobject_cast<QLabel*>(view.card_grid()->itemAt(0)->widget());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Card list unavailable. Sync cards and the public catalog.");
    EXPECT_FALSE(view.copy()->isEnabled());
    EXPECT_EQ(view.copy()->toolTip(),
              "Deck code unavailable: complete card identifiers are required from the published catalog.");

    // The empty chapter.
    view.set_entry_model(site.entry(Value()), "ROGUE", {}, Value());
    // A null entry gets its own title, different from the one shown before any catalog is loaded,
    // while cost and average fall back to the same dashes.
    EXPECT_EQ(view.title()->text(), "An unwritten chapter");
    EXPECT_EQ(view.deck_cost()->text(), "\u2014");
    EXPECT_EQ(view.average()->text(), "Avg \u2014");
}

TEST(CatalogView, BrowsingWrapsAndTheStripMarksTargets) {
    BookSite site;
    CatalogView& view = *site.view;
    // Browsing an empty selector must do nothing; there is no entry to wrap around to, so the
    // index stays at -1.
    view.browse(1);
    EXPECT_EQ(view.archetype()->currentIndex(), -1);
    site.open("ROGUE");
    const int count = view.archetype()->count();
    // With a single entry, wrapping would land on the same row and the request count below would
    // mean nothing.
    ASSERT_GT(count, 1);
    QSignalSpy archetypes(&view, &CatalogView::archetypeRequested);
    // From row 0, one step back lands on the last row, and one step forward from there returns to
    // 0. That makes two steps and two requests.
    view.browse(-1);
    EXPECT_EQ(view.archetype()->currentIndex(), count - 1);
    view.browse(1);
    EXPECT_EQ(view.archetype()->currentIndex(), 0);
    EXPECT_EQ(archetypes.size(), 2);
    // An empty class model clears the selector, after which browsing is again a no-op.
    view.set_class_model("MONK", engine::CatalogClassModel{});
    view.browse(1);
    EXPECT_EQ(view.archetype()->currentIndex(), -1);

    const Value target = Value::map({{"key", "deck:7"}, {"name", "Aggro Rogue \u00b7 #1"}});
    engine::CatalogVariantModel strip;
    strip.entries = Value::list({target});
    strip.visible = true;
    strip.targets.emplace("MAGE", target);
    strip.captions = {"Prism constellation"};
    // Counts from the picker's own first row, "Whole archetype", so 1 points at the single caption
    // supplied here.
    strip.selected_index = 1;
    QSignalSpy variants(&view, &CatalogView::variantRequested);
    // The key passed in matches the target filed under MAGE, which is why that button ends up
    // checked. Filling the strip sends no variant request.
    view.set_variant_model(strip, "deck:7");
    EXPECT_EQ(variants.size(), 0);
    EXPECT_TRUE(view.constellation_strip()->isVisibleTo(&view));
    ASSERT_EQ(view.constellations().size(), 12U);
    QPushButton* mage = view.constellations()[6];
    // No target was given for this class, so its button is disabled and wears the other form of
    // the icon.
    QPushButton* monk = view.constellations()[11];
    EXPECT_EQ(mage->accessibleName(), "Mage constellation");
    EXPECT_TRUE(mage->isEnabled());
    EXPECT_TRUE(mage->isChecked());
    EXPECT_FALSE(monk->isEnabled());
    // Icons cannot be compared directly, so both are drawn at the same size and compared as
    // images.
    EXPECT_EQ(monk->icon().pixmap(QSize(36, 36)).toImage(),
              constellation_icon("MONK", true).pixmap(QSize(36, 36)).toImage());
    EXPECT_EQ(view.variant_picker()->count(), 2);
    EXPECT_EQ(view.variant_picker()->itemText(0), "Whole archetype");
    EXPECT_EQ(view.variant_picker()->itemText(1), "Prism constellation");
    EXPECT_EQ(view.variant_picker()->currentIndex(), 1);
    QSignalSpy constellations(&view, &CatalogView::constellationRequested);
    mage->click();
    ASSERT_EQ(constellations.size(), 1);
    EXPECT_EQ(constellations[0][0].toString(), "MAGE");
}

// Entries are reloaded when the signature changes; the query is applied either way.
TEST(CatalogView, OpponentsWithTheSameSignatureKeepTheirEntries) {
    BookSite site;
    CatalogView& view = *site.view;
    const engine::CatalogOpponentModel first = engine::catalog_opponent_model(Value::list({view_test_edition()}));
    // The later step shrinks the list to one, so the original has to be clearly longer for the
    // difference to show.
    ASSERT_GT(first.entries.size(), 2U);
    QSignalSpy filters(&view, &CatalogView::opponentFilterRequested);
    view.set_opponent_model(first, QString());
    // A copy, so it keeps the old entries whatever the dossier does next.
    const std::vector<catalog::DossierEntry> kept = view.dossier()->state().entries;
    EXPECT_EQ(kept.size(), first.entries.size());
    engine::CatalogOpponentModel same = first;
    // Same signature but a shorter list: if the view reloaded anyway, the entries would drop to
    // one and the next check would fail.
    same.entries = Value::list({first.entries.at(0)});
    view.set_opponent_model(same, QStringLiteral("tempo"));
    EXPECT_EQ(view.dossier()->state().entries, kept);
    EXPECT_EQ(view.dossier()->state().query, "tempo");
    engine::CatalogOpponentModel other = same;
    // Changing just the signature is enough to make the view accept the short list.
    other.signature = Value::list({});
    view.set_opponent_model(other, QString());
    EXPECT_EQ(view.dossier()->state().entries.size(), 1U);
    // Queries set through the model are not echoed back as requests; editing the search box is,
    // once per change.
    EXPECT_EQ(filters.size(), 0);
    view.search()->setText(QStringLiteral("x"));
    EXPECT_EQ(filters.size(), 1);

    view.set_votes({}, QStringLiteral("Global votes are loading"));
    EXPECT_EQ(view.evidence_note()->text(), "Global votes are loading");
}

// A zero count still gets its number but no bar, so the numbers and the bars are looked for
// separately.
TEST(CatalogView, ManaCurveOfZerosDrawsNoBars) {
    book::ManaCurve curve;
    EXPECT_EQ(curve.height(), 68);
    // The page's height.
    curve.setFixedHeight(72);
    curve.resize(400, 72);
    curve.set_model({}, Value::list({}));
    QImage image(400, 72, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Drawing without the window background keeps untouched pixels transparent, which the alpha
    // checks depend on.
    curve.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Takes the number positions from the layout function at the size the widget was given, so the
    // test does not repeat its arithmetic.
    const catalog::CurveLayout layout = catalog::mana_curve_bars({}, 400, 72);
    for (const catalog::CurveBar& bar : layout.bars) {
        bool lettered = false;
        for (int y = static_cast<int>(bar.count_box.y); y < static_cast<int>(bar.count_box.y + bar.count_box.height); ++y) {
            for (int x = static_cast<int>(bar.count_box.x); x < static_cast<int>(bar.count_box.x + bar.count_box.width); ++x) {
                if (x >= 0 && y >= 0 && qAlpha(image.pixel(x, y)) > 0) lettered = true;
            }
        }
        EXPECT_TRUE(lettered) << "no count over " << bar.label;
    }
    // Nothing just above the baseline, where every bar would stand.
    int lit = 0;
    // Scans two full rows, 51 and 52, across the whole width; a bar in any column would cross
    // them.
    for (int x = 0; x < 400; ++x) {
        for (int y = 51; y < 53; ++y) lit += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    EXPECT_EQ(lit, 0);
    curve.set_model({0, 2, 0, 0, 0, 0, 0, 0}, Value::list({}));
    // Cleared first, because rendering paints over what is already in the image.
    image.fill(Qt::transparent);
    curve.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // With 400 pixels for eight counts, x = 70 falls in the second 50-pixel slice, the one holding
    // 2. Row 52 was empty a moment ago.
    EXPECT_GT(qAlpha(image.pixel(70, 52)), 0);
    curve.set_cards(view_test_cards(3));
    // Setting cards recounts from their costs, 0, 1 and 2 here, and replaces the earlier counts
    // instead of adding to them.
    EXPECT_EQ(curve.counts(), (engine::ManaCounts{1, 1, 1, 0, 0, 0, 0, 0}));
}

// Goes through comparisons with no change, a new name and a changed card list, and covers the
// error text with and without a dialog.
TEST(CatalogView, RevisionDialog) {
    BookSite site;
    CatalogView& view = *site.view;
    view.show();
    // With no dialog open there is nowhere to write the message, so none is created.
    view.set_revision_error();
    EXPECT_EQ(view.diff_dialog(), nullptr);

    const auto card = [](const char* id, const char* name, int copies) {
        return Value::map({{"card_id", id}, {"name", name}, {"cost", 2}, {"copies", copies}});
    };
    const Value previous = Value::map(
        {{"version", 2},
         {"entries", Value::list({Value::map({{"key", "MAGE:1"}, {"name", "Tempo"}, {"cls", "MAGE"}, {"kind", "active"},
                                              {"cards", Value::list({card("A", "Arcane Bolt", 2)})}})})}});
    // Same key and cards under a newer version, so the entry counts as updated and not as one
    // removed and one added.
    const Value renamed = book_kit::with_members(
        previous, {{"version", 3},
                   {"entries", Value::list({book_kit::with_members(previous["entries"].at(0), {{"name", "Tempo Mage"}})})}});

    view.show_revision_model(engine::catalog_revision_model(previous, previous));
    // A QPointer turns null when its dialog is deleted, which lets the test see later that the
    // next comparison replaced this one.
    QPointer<QDialog> quiet = view.diff_dialog();
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->windowTitle(), "Field Manual \u00b7 Check differences");
    EXPECT_EQ(quiet->size(), QSize(780, 600));
    EXPECT_TRUE(quiet->isVisible());
    // Comparing an edition with itself leaves nothing to choose or display, so the chapter list
    // and gallery are absent and the browser carries the message alone.
    EXPECT_EQ(view.revision_chapters(), nullptr);
    EXPECT_EQ(view.revision_gallery(), nullptr);
    EXPECT_TRUE(view.revision_browser()->toPlainText().contains(QStringLiteral("No archetype or card changes.")));

    view.show_revision_model(engine::catalog_revision_model(renamed, previous));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(quiet, nullptr);
    ASSERT_NE(view.revision_chapters(), nullptr);
    EXPECT_EQ(view.revision_chapters()->itemText(0), "Updated details \u00b7 Tempo Mage");
    EXPECT_EQ(view.revision_browser()->maximumHeight(), 200);
    int no_changes = 0;
    QGridLayout* gallery = view.revision_gallery();
    for (int i = 0; i < gallery->count(); ++i) {
        // The cast gives null for items that are not labels, so other widgets in the gallery are
        // passed over.
        if (auto* label = qobject_cast<QLabel*>(gallery->itemAt(i)->widget());
            label != nullptr && label->text() == "No card changes") {
            ++no_changes;
        }
    }
    EXPECT_EQ(no_changes, 2);

    // A card change fills the gallery with gold cards; the popup hides on close.
    const Value changed = book_kit::with_members(
        previous, {{"version", 3},
                   {"entries", Value::list({book_kit::with_members(previous["entries"].at(0),
                                                              {{"cards", Value::list({card("B", "Blink", 1)})}})})}});
    view.show_revision_model(engine::catalog_revision_model(changed, previous));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The search starts at the current dialog, so cards from an earlier one cannot be counted.
    const QList<book::GoldCard*> gold = view.diff_dialog()->findChildren<book::GoldCard*>();
    ASSERT_EQ(gold.size(), 2);
    EXPECT_EQ(gold[0]->height(), 35);
    // Opened by hand as a hover would do, so that closing the dialog has a preview to hide.
    site.popup.show_card(card("B", "Blink", 1), std::nullopt, QPoint(0, 0));
    // Now that a dialog is open, the message lands in its browser.
    view.set_revision_error();
    EXPECT_EQ(view.revision_browser()->toPlainText(),
              "The previous public edition could not be loaded. No preceding edition is saved on this device yet. "
              "Try Check differences again after syncing.");
    view.diff_dialog()->close();
    EXPECT_FALSE(site.popup.isVisible());
    const QString kept = view.revision_browser()->toPlainText();
    view.set_revision_error();
    EXPECT_EQ(view.revision_browser()->toPlainText(), kept);
}

}  // namespace
}  // namespace lorvane::ui
