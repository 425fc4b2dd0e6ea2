// The catalog book controller over a real CatalogView offscreen: a real data
// manager in a temporary folder, editions of the real registry, a real
// version registry with its builder and gate, the real channels, and a
// previous-edition loader whose fetch runs on the history channel's thread.
#include "ui/catalog/book/catalog_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <variant>

#include "base/error.h"
#include "cards/decks/deck_clipboard.h"
#include "cards/decks/deck_tools.h"
#include "contract/timeline.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/catalog/catalog_query_engine.h"
#include "engine/catalog/catalog_views.h"
#include "engine/catalog/edition_test_kit.h"
#include "engine/support/real_meta.h"
#include "net/https.h"
#include "features/catalog/book/previous_catalog_loader.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/book/catalog_scene.h"
#include "ui/catalog/dossier/matchup_dossier.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

namespace ctl_kit = engine::test_kit;

// Limit in milliseconds for the waits of these tests, and also the longest time a held loader
// fetch blocks its thread.
constexpr int BOOK_CTL_WAIT_MS = 20000;

// Copies the real registry with another classifier version, and with another universe if one is
// given. The entries stay the same, so editions made this way differ in number but not in decks.
// The version is a Value because one test passes text instead of a number.
Value book_ctl_registry(const Value& version, const Value& universe_id = Value()) {
    Value registry = ctl_kit::with_members(cards::test_support::real_registry(), {{"direct_classifier_version", version}});
    if (!universe_id.is_null()) registry = ctl_kit::with_members(registry, {{"universe_id", universe_id}});
    return registry;
}

// Everything a catalog page borrows or shares. The page options carry plain pointers to the
// resolver, the popup and the art cache, so a test declares its world before the view and the view
// is destroyed first. Several lambdas capture this, so a world must stay where it was built.
struct BookCtlWorld {
    test::TempDir dir;
    std::shared_ptr<store::PersistentDataManager> store =
        std::make_shared<store::PersistentDataManager>(dir.path() / "matches.sqlite3");
    QObject owner;
    CardDataCache art = make_card_data_cache(dir.path() / "profile", &owner, {}, [] {
        cards::CardDataOptions options;
        // The origins only fill in the options; the transport below throws before anything is
        // sent.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        // No card art host: every fetch fails at once, without a transfer
        // that could outlive the test.
        options.transport = std::make_shared<const net::HttpsTransport>(
            [](const net::Request&, const net::OpenOptions&) -> net::Response {
                throw net::TransportError("No card art host in this test");
            },
            [] { return std::shared_ptr<const net::TlsContext>(); });
        return options;
    }());
    CardPreviewPopup popup;
    // Starts at classifier version 3, which is where the 3rd edition in the expectations comes
    // from. A test that needs another first edition replaces the registry before it makes the
    // view.
    cards::DeckResolver resolver = [this] {
        cards::DeckResolver made(dir.path() / "profile", book_ctl_registry(3));
        made.set_metadata(ctl_kit::real_metadata());
        std::vector<Value::Entry> heroes;
        for (const auto& [key, hero] : ctl_kit::real_heroes()) heroes.emplace_back(key, hero);
        made.set_heroes_by_class(Value::map(std::move(heroes)));
        return made;
    }();
    // One registry serves the page, the request builder and the gate. The page refuses a builder
    // and a gate that do not share it.
    std::shared_ptr<runtime::DatasetVersionRegistry> versions =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/catalog-book");
    runtime::DatasetKey advisor_key = versions->register_dataset(std::string("advisor"), "advisor-owner");
    // Two separate clocks let a context be valid when the builder submits it and expired when the
    // gate judges the result. They are atomic so that a test can move them while other threads
    // read them.
    std::atomic<double> builder_now{static_cast<double>(test::REAL_META_NOW)};
    std::atomic<double> gate_now{static_cast<double>(test::REAL_META_NOW)};
    std::shared_ptr<runtime::CalculationRequestBuilder> builder = [this] {
        std::map<runtime::DatasetRef, runtime::SourceReader> readers;
        readers.emplace(std::string("advisor"), [] { return Value(); });
        return std::make_shared<runtime::CalculationRequestBuilder>(
            std::make_shared<runtime::SnapshotLeaseProvider>(versions, std::move(readers)),
            [this] { return builder_now.load(); });
    }();
    std::shared_ptr<runtime::CalculationResultGate> gate =
        std::make_shared<runtime::CalculationResultGate>(versions, [this] { return gate_now.load(); });
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    // A new engine with its own cache for every world, so its count of profile builds starts at
    // zero in each test.
    std::shared_ptr<engine::CatalogQueryEngine> engine =
        std::make_shared<engine::CatalogQueryEngine>(std::make_shared<runtime::DerivedResultCache>());

    // The loader's fetch: counted, optionally held until released.
    std::atomic<int> loads{0};
    // A default-constructed future is not valid, and the loader then answers without waiting.
    std::shared_future<void> hold;
    // Answers with an edition of whatever version is requested. Asked from edition 3, the loader
    // requests version 2 and gets the real decks under that number. Replace it only while no fetch
    // is running, because the loader calls it on another thread.
    std::function<Value(const catalog::PreviousEditionRequest&)> answer = [](const catalog::PreviousEditionRequest& r) {
        return engine::edition_from_registry(book_ctl_registry(r->version), ctl_kit::real_decks_source());
    };

    // Tracked adds the request builder and the gate together, as one without the other is refused.
    // Without an engine the controller falls back to its standalone one.
    CatalogPageOptions options(bool tracked, bool with_engine = false, bool with_loader = true) {
        CatalogPageOptions made;
        made.store = store;
        made.versions = versions;
        made.resolver = &resolver;
        made.art_cache = art.cache.get();
        made.art_signals = art.carrier;
        made.popup = &popup;
        made.buffer = buffer;
        if (tracked) {
            made.request_builder = builder;
            made.gate = gate;
        }
        if (with_engine) made.query_engine = engine;
        if (with_loader) {
            made.previous_loader =
                std::make_shared<catalog::PreviousCatalogLoader>([this](const catalog::PreviousEditionRequest& r) {
                    // Counted before the hold, so a test can see that the fetch has begun while it
                    // is still blocked.
                    ++loads;
                    // The wait has a limit, so a test that stops before releasing the hold does
                    // not block the thread forever.
                    if (hold.valid()) (void)hold.wait_for(std::chrono::milliseconds(BOOK_CTL_WAIT_MS));
                    return answer(r);
                });
        }
        return made;
    }

    // Creates the page through its public factory and takes ownership of it. The size is set
    // before the page is shown; with shown false the page stays hidden, for tests of work that
    // waits for the first show.
    std::unique_ptr<CatalogView> make(bool tracked = false, bool with_engine = false, bool shown = true,
                                      bool with_loader = true) {
        std::unique_ptr<CatalogView> view(
            dynamic_cast<CatalogView*>(create_catalog_page(options(tracked, with_engine, with_loader), false)));
        view->resize(1500, 900);
        if (shown) view->show();
        return view;
    }
};

// Casting to a reference makes a controller of another type throw at once instead of yielding a
// null pointer.
CatalogController& book_ctl(CatalogView& view) { return dynamic_cast<CatalogController&>(view.controller()); }

std::string book_ctl_key_of(const QComboBox* select) { return select->currentData().toString().toStdString(); }

std::string book_ctl_note(CatalogView& view) { return view.evidence_note()->text().toStdString(); }

// Runs the event loop until the channel has no calculation left, and returns false on timeout.
// Callers that check for the absence of an effect add qWait(0) to let queued events through.
bool book_ctl_settled(LatestCalculation* channel) {
    return QTest::qWaitFor(
        [&] {
            QCoreApplication::processEvents();
            return !channel->running();
        },
        BOOK_CTL_WAIT_MS);
}

// Returns the plain text of the dialog despite the name, so expectations contain line breaks but
// no tags. Before the dialog exists the result is empty.
std::string book_ctl_dialog_html(CatalogView& view) {
    return view.revision_browser() != nullptr ? view.revision_browser()->toPlainText().toStdString() : std::string();
}

TEST(CatalogController, ConstructionChecksTheVersionAuthorityAndTheEditionOwner) {
    BookCtlWorld world;
    // A builder without a gate: results could be requested but not judged, so construction must
    // refuse.
    CatalogPageOptions no_gate = world.options(true);
    no_gate.gate = nullptr;
    test::expect_error<ValueError>([&] { (void)CatalogLibrary(no_gate); },
                                   "Catalog inputs and gate require one version authority");
    CatalogPageOptions other = world.options(true);
    // This gate is complete but has a registry of its own, so its versions could not be compared
    // with those of the builder.
    other.gate = std::make_shared<runtime::CalculationResultGate>(std::make_shared<runtime::DatasetVersionRegistry>());
    test::expect_error<ValueError>([&] { (void)create_catalog_page(other, false); },
                                   "Catalog inputs and gate require one version authority");
    // Neither failure registered the editions.
    const auto view = world.make(true);
    EXPECT_EQ(book_ctl(*view).edition_store().versions(), world.versions);
    // The view is still alive and owns the editions dataset. A second library on the same registry
    // is refused even though its options carry neither builder nor gate.
    test::expect_error<ValueError>([&] { (void)CatalogLibrary(world.options(false)); },
                                   "Dataset already has an owner: catalog_editions");
    EXPECT_EQ(book_ctl(*view).parent(), view.get());
    // The resolver's registry became the saved edition 0, persisted.
    EXPECT_EQ(view->editions().size(), 1U);
    EXPECT_EQ(world.store->cache(std::string(engine::CATALOG_EDITIONS_CACHE_KEY)), view->editions());
    EXPECT_EQ(view->edition_picker()->text().toStdString(), "3rd edition \u00b7 Latest");
    EXPECT_TRUE(view->differences()->isEnabled());
}

TEST(CatalogController, EditionsAreKeptNewestFirstWithinOneUniverse) {
    BookCtlWorld world;
    const auto view = world.make();
    CatalogController& book = book_ctl(*view);
    const Value before = view->editions();

    // No entries and no classifier version: nothing.
    view->set_registry(Value::map({{"universe_id", 7}}));
    EXPECT_EQ(view->editions(), before);

    view->set_registry(book_ctl_registry(4));
    // The new edition 4 takes index 0 and edition 3 moves to index 1, so opening index 1 shows the
    // archive.
    ASSERT_EQ(view->editions().size(), 2U);
    book.open_edition(1);
    EXPECT_EQ(view->edition_picker()->text().toStdString(), "3rd edition \u00b7 Archive");
    EXPECT_EQ(view->extended_edition_picker()->text().toStdString(), "3rd edition \u00b7 Archive");
    // The same edition again changes nothing and leaves edition 1 open.
    view->set_registry(book_ctl_registry(4));
    // Had the repeated registry been treated as new, the index would have jumped back to 0 and the
    // list would have grown to three.
    EXPECT_EQ(book.edition_index(), 1);
    EXPECT_EQ(view->editions().size(), 2U);

    // Versions 3 to 9 would make seven editions, but six are kept: 9, 8, 7, 6, 5 and 4. Edition 3
    // falls out, index 5 holds version 4, and the open book returns to the latest one.
    for (int version = 5; version <= 9; ++version) view->set_registry(book_ctl_registry(version));
    ASSERT_EQ(view->editions().size(), 6U);
    EXPECT_EQ(view->editions().at(5)["version"], Value(4));
    EXPECT_EQ(book.edition_index(), 0);
    EXPECT_EQ(view->edition_picker()->text().toStdString(), "9th edition \u00b7 Latest");

    // Another universe replaces every saved edition.
    view->set_registry(book_ctl_registry(2, 999));
    ASSERT_EQ(view->editions().size(), 1U);
    // Version 2 is lower than the 9 it replaces, so it is the change of universe that clears the
    // list and not the number.
    EXPECT_EQ(view->editions().at(0)["version"], Value(2));
    EXPECT_EQ(view->edition_picker()->text().toStdString(), "2nd edition \u00b7 Latest");
}

TEST(CatalogController, ClassesVolumesAndTheLatestBook) {
    BookCtlWorld world;
    const auto view = world.make();
    CatalogController& book = book_ctl(*view);
    const Value edition = view->editions().at(0);
    std::string first;
    // Finds the first class, in the order of the contract, whose archetype chapter has entries.
    // Computing it keeps the test independent of which classes the real data covers.
    for (const std::string_view cls : contract::CLASS_NAMES) {
        if (!engine::catalog_class_model(edition, "archetypes", cls).entries.items().empty()) {
            first = std::string(cls);
            break;
        }
    }
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(book.current_class(), "ROGUE");
    book.select_class("MONK");
    // Reopening the edition from MONK leads to the first class with entries, not back to the class
    // that was open at the start.
    book.open_edition(0);
    EXPECT_EQ(book.current_class(), first);

    // Another archetype of the class; switching to the open volume keeps it.
    book.select_class("ROGUE");
    ASSERT_GE(view->archetype()->count(), 2);
    // The second entry is picked because it differs from the default first one. The selection
    // takes effect through the event loop, hence the wait.
    view->archetype()->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.selected()["key"] == engine::catalog_class_model(edition, "archetypes", "ROGUE").entries.at(1)["key"]; }, BOOK_CTL_WAIT_MS));
    const Value chosen = book.selected()["key"];
    EXPECT_TRUE(book.set_catalog_mode("archetypes"));
    EXPECT_EQ(book.selected()["key"], chosen);
    // The edition store has to hold the same entry key as the controller; otherwise the two would
    // disagree about what is open.
    EXPECT_EQ(book.edition_store().snapshot()->entry_key, chosen);

    // Opening an edition chooses the shown entry again.
    view->set_registry(book_ctl_registry(4));
    EXPECT_EQ(book.selected()["key"], chosen);
    // Index 1 is now version 3. Both editions come from the same entries, so the chosen key exists
    // in either and must survive the switch, along with its row in the picker.
    book.open_edition(1);
    EXPECT_EQ(book.selected()["key"], chosen);
    EXPECT_EQ(view->archetype()->currentIndex(), 1);

    // The published volume is empty: the unwritten chapter of ROGUE.
    view->extended_edition_picker()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.catalog_mode() == "extended"; }, BOOK_CTL_WAIT_MS));
    // Edition 1 was open before the click, so switching volumes also goes back to the latest
    // edition.
    EXPECT_EQ(book.edition_index(), 0);
    EXPECT_EQ(book.current_class(), "ROGUE");
    EXPECT_EQ(view->title()->text(), "An unwritten chapter");
    EXPECT_TRUE(book.selected().is_null());
    EXPECT_TRUE(view->extended_edition_picker()->property(VOLUME_SELECTED_PROPERTY).toBool());
    EXPECT_FALSE(view->edition_picker()->property(VOLUME_SELECTED_PROPERTY).toBool());
    // An empty volume gives an empty list, while the selected entry is null; callers have to
    // handle both forms.
    EXPECT_EQ(book.catalog_entries(), Value::list({}));
}

TEST(CatalogController, OpensGlobalDecksAndTheirPickers) {
    BookCtlWorld world;
    const auto view = world.make();
    CatalogController& book = book_ctl(*view);
    EXPECT_FALSE(view->open_global_deck(Value::map({{"deck_identity", "no-such-list"}, {"rank", "top100"}, {"window", "24h"}})));
    // The unknown deck makes the call return false, yet the rank and the period from the request
    // have been applied.
    EXPECT_EQ(book_ctl_key_of(view->rank()), "top100");
    EXPECT_EQ(view->period()->currentData().toString(), "24h");
    EXPECT_EQ(view->global_rank(), "top100");

    const Value entry = engine::catalog_class_model(view->editions().at(0), "archetypes", "MAGE").entries.at(0);
    // Scrolled to the bottom first, so that the last check can show the cards returning to the top
    // when a deck opens.
    view->card_scroll()->verticalScrollBar()->setValue(view->card_scroll()->verticalScrollBar()->maximum());
    // A rank key the picker does not list: the rank becomes the row it shows.
    EXPECT_TRUE(view->open_global_deck(Value::map({{"archetype", entry["name"]}, {"rank", "legend_9000"}})));
    // The unlisted rank selects row 0, and the rank in use follows that row instead of keeping the
    // unknown key. The request names no window either, so the period becomes 3d and does not stay
    // at the earlier 24h.
    EXPECT_EQ(view->rank()->currentIndex(), 0);
    EXPECT_EQ(view->global_rank(), "bronze_platinum");
    EXPECT_EQ(view->period()->currentData().toString(), "3d");
    EXPECT_EQ(book.current_class(), "MAGE");
    EXPECT_EQ(book.selected()["key"], entry["key"]);
    EXPECT_EQ(view->archetype()->currentData().value<Value>()["name"], entry["name"]);
    EXPECT_EQ(view->card_scroll()->verticalScrollBar()->value(), 0);
}

TEST(CatalogController, AnArchetypeOpensInTheLatestArchetypesBookAtItsClass) {
    BookCtlWorld world;
    const auto view = world.make();
    CatalogController& book = book_ctl(*view);
    const Value entries = engine::catalog_class_model(view->editions().at(0), "archetypes", "MAGE").entries;
    ASSERT_GE(entries.size(), 2U);
    // The second entry, since the first could be selected by default and would prove nothing about
    // the name being matched.
    const Value wanted = entries.at(1);
    // Starting from the published volume forces open_archetype to change the volume as well as the
    // class.
    view->extended_edition_picker()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.catalog_mode() == "extended"; }, BOOK_CTL_WAIT_MS));

    // The book has no navigation of its own: its picker holds the name or not.
    const ArchetypeOpening found = view->open_archetype("MAGE", wanted["name"].as_string());
    EXPECT_TRUE(found.opened);
    EXPECT_FALSE(found.navigated);
    EXPECT_TRUE(found.matched);
    EXPECT_EQ(book.catalog_mode(), "archetypes");
    EXPECT_EQ(book.edition_index(), 0);
    EXPECT_EQ(book.current_class(), "MAGE");
    EXPECT_EQ(view->archetype()->currentData().value<Value>()["name"], wanted["name"]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.selected()["key"] == wanted["key"]; }, BOOK_CTL_WAIT_MS));

    // An unknown name still opens the book at the class; only the matched flag tells the caller
    // that the archetype was not found.
    const ArchetypeOpening missing = view->open_archetype("MAGE", "No Such Mage");
    EXPECT_TRUE(missing.opened);
    EXPECT_FALSE(missing.navigated);
    EXPECT_FALSE(missing.matched);
    EXPECT_EQ(book.current_class(), "MAGE");
}

// A Global context of the world's registry, valid until `until`.
runtime::CalculationContext book_ctl_context(BookCtlWorld& world, double until) {
    // The context records the current version of the advisor dataset together with its expiry
    // time, the two things that later decide whether a result still counts.
    return runtime::CalculationContext(world.versions->vector(std::vector<runtime::DatasetRef>{std::string("advisor")}),
                                       until);
}

TEST(CatalogController, GlobalVotesWaitForTheShowAndAskForEvidenceOnce) {
    const Value snapshot = test::real_meta_inputs()["global_snapshot"];
    {
        // Hidden with an engine: nothing runs until the page is shown.
        BookCtlWorld world;
        // Untracked, with an engine and not shown. The snapshot therefore only sets the pending
        // flag: no calculation state is stored and no profile is built.
        const auto view = world.make(false, true, false);
        CatalogController& book = book_ctl(*view);
        view->set_global_snapshot(snapshot);
        EXPECT_TRUE(book.votes_render_pending());
        EXPECT_EQ(book.query_state().snapshot("catalog"), nullptr);
        EXPECT_EQ(world.engine->profile_builds(), 0);
        view->show();
        // Showing the page submits the work within the call itself, so the flag and the note are
        // checked before the event loop runs. The votes arrive later.
        EXPECT_FALSE(book.votes_render_pending());
        EXPECT_NE(book.query_state().snapshot("catalog"), nullptr);
        EXPECT_EQ(book_ctl_note(*view), "Updating recorded sources\u2026");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->dossier()->state().votes.empty(); }, BOOK_CTL_WAIT_MS));
        EXPECT_EQ(world.engine->profile_builds(), 1);
        EXPECT_EQ(book_ctl_note(*view),
                  "Recorded sources \u00b7 Derazaz Final / Health \u00b7 Diamond + Legend 1001+ \u00b7 Last 3 days");
        const Value& vote = view->dossier()->state().votes.begin()->second;
        EXPECT_EQ(vote["raw_source_display"], Value(true));
    }
    {
        // With calculation inputs but no Global context: one request.
        BookCtlWorld world;
        const auto view = world.make(true, true);
        // Attached before the snapshot is set, since that call already asks for evidence. The
        // extra render must not raise the count to two.
        QSignalSpy asked(view.get(), &CatalogPage::evidenceRefreshRequested);
        view->set_global_snapshot(snapshot);
        view->render_matchup();
        EXPECT_EQ(asked.size(), 1);
        EXPECT_TRUE(book_ctl(*view).source_refresh_pending());
        EXPECT_EQ(book_ctl_note(*view), "Updating recorded sources\u2026");

        // A context that passes at submission but has expired when the
        // result is published: the gate rejects it and the page asks again,
        // once.
        const double now = world.builder_now.load();
        view->set_global_snapshot(snapshot, book_ctl_context(world, now + 60));
        EXPECT_FALSE(book_ctl(*view).source_refresh_pending());
        // The context ends at now + 60 and was submitted at now. Moving the gate's clock to now +
        // 120 before the event loop runs again makes the finished result arrive too late.
        world.gate_now = now + 120;
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2; }, BOOK_CTL_WAIT_MS));
        EXPECT_TRUE(book_ctl(*view).source_refresh_pending());
        // Until new inputs arrive, further renders do not ask again.
        world.builder_now = now + 120;
        // With the builder's clock moved too, the context has expired at submission as well. The
        // refresh already pending keeps this render from sending a third request, and no votes
        // appear.
        view->render_matchup();
        ASSERT_TRUE(book_ctl_settled(view->vote_calculation()));
        EXPECT_EQ(asked.size(), 2);
        EXPECT_TRUE(view->dossier()->state().votes.empty());
    }
}

TEST(CatalogController, ExactStandaloneAndRecipeNotes) {
    BookCtlWorld world;
    const auto view = world.make();
    CatalogController& book = book_ctl(*view);
    const Value rogue = engine::catalog_class_model(view->editions().at(0), "archetypes", "ROGUE").entries.at(0);

    // An exact list of the archetype, shown from the published volume.
    const Value exact = ctl_kit::with_members(rogue, {{"key", "deck:abc"},
                                                      {"kind", "exact"},
                                                      {"deck_identity", "abc"},
                                                      {"archetype_name", rogue["name"]},
                                                      {"name", rogue["name"].as_string() + " \u00b7 #1"}});
    // Fills the published volume directly in the edition store, so the click below finds one exact
    // deck to open.
    ASSERT_TRUE(book.edition_store().set_extended(Value(), Value::list({exact}), "s-1"));
    view->extended_edition_picker()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.selected()["key"] == Value("deck:abc"); }, BOOK_CTL_WAIT_MS));

    // Switches the query from answering to failing. It is atomic because the query may run on a
    // worker thread while the test sets it.
    std::atomic<bool> changed{false};
    // Gives one vote per opponent key and copies the ticket and the deck identity into it. That
    // lets the test prove that the votes belong to the deck that was asked about.
    const ExactQuery query = [&changed](std::int64_t ticket, const Value& entry, const Value& opponents) -> Value {
        if (changed) throw ValueError(std::string(engine::RECOMMENDATIONS_CHANGED));
        std::vector<Value::Entry> votes;
        for (const Value& opponent : opponents.items()) {
            votes.emplace_back(opponent["key"].as_string(),
                               Value::map({{"opinion", 0.61}, {"population", 12.0}, {"ticket", ticket},
                                           {"deck", entry["deck_identity"]}}));
        }
        return Value::map(std::move(votes));
    };
    view->set_recipe(Value::map({{"_exact_query_id", 5}}), query);
    EXPECT_EQ(book_ctl_note(*view), "Updating exact deck evidence\u2026");
    ASSERT_TRUE(QTest::qWaitFor([&] { return book_ctl_note(*view) == "Current exact deck evidence"; }, BOOK_CTL_WAIT_MS));
    // A copy and not a reference, because it is compared with the dossier again after the failed
    // update.
    const std::map<std::string, Value> votes = view->dossier()->state().votes;
    ASSERT_FALSE(votes.empty());
    EXPECT_EQ(votes.begin()->second["deck"], Value("abc"));

    changed = true;
    view->render_matchup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return book_ctl_note(*view).starts_with("Unable"); }, BOOK_CTL_WAIT_MS));
    EXPECT_EQ(book_ctl_note(*view),
              "Unable to update matchup evidence: The recommendations changed; select the deck again.");
    // A failed update changes the note but leaves the earlier votes in place, so the reader keeps
    // the last good evidence.
    EXPECT_EQ(view->dossier()->state().votes, votes);

    // The recipe now, at an archived edition.
    view->set_recipe(Value::map({}), {});
    view->set_registry(book_ctl_registry(4));
    // The published volume is still open from the steps above, so the archetypes book has to be
    // opened before index 1 can mean the archived edition 3.
    book.open_latest_book("archetypes");
    book.open_edition(1);
    EXPECT_EQ(book_ctl_note(*view), "Current evidence \u00b7 archived cards");
    book.open_edition(0);
    EXPECT_EQ(book_ctl_note(*view), "Current evidence \u00b7 all archetypes");

    // A Global snapshot without an engine: the standalone query on the spot.
    view->set_global_snapshot(test::real_meta_inputs()["global_snapshot"]);
    EXPECT_EQ(book_ctl_note(*view),
              "Recorded sources \u00b7 Derazaz Final / Health \u00b7 Diamond + Legend 1001+ \u00b7 Last 3 days");
    EXPECT_FALSE(view->dossier()->state().votes.empty());
    // Counts profile builds to show reuse: rendering the same inputs again keeps the count at 1,
    // while another period needs a new profile and raises it to 2.
    EXPECT_EQ(book.standalone_engine()->profile_builds(), 1);
    view->render_matchup();
    EXPECT_EQ(book.standalone_engine()->profile_builds(), 1);
    view->period()->setCurrentIndex(2);
    EXPECT_EQ(book.standalone_engine()->profile_builds(), 2);
    EXPECT_EQ(book_ctl_note(*view),
              "Recorded sources \u00b7 Derazaz Final / Health \u00b7 Diamond + Legend 1001+ \u00b7 Expansion");
}

TEST(CatalogController, DifferencesWithoutAPredecessorNeverFetch) {
    // Version 1 has nothing before it, and a textual version has no number to count down from.
    for (const Value& version : {Value(1), Value("local")}) {
        BookCtlWorld world;
        // Must come before the page is made, because construction saves the resolver's registry as
        // edition 0.
        world.resolver.set_registry(book_ctl_registry(version));
        const auto view = world.make();
        ASSERT_EQ(view->editions().size(), 1U);
        view->differences()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->diff_dialog() != nullptr; }, BOOK_CTL_WAIT_MS));
        EXPECT_EQ(book_ctl_dialog_html(*view),
                  "First available edition\nNo preceding edition has been saved on this device yet. New public "
                  "catalog editions will be preserved automatically.");
        // The explanatory text alone does not show that the loader stayed idle; the counter does.
        EXPECT_EQ(world.loads.load(), 0);
    }
}

TEST(CatalogController, APredecessorIsFetchedSavedAndCompared) {
    BookCtlWorld world;
    const auto view = world.make(true);
    CatalogController& book = book_ctl(*view);
    view->differences()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->diff_dialog() != nullptr; }, BOOK_CTL_WAIT_MS));
    EXPECT_TRUE(book_ctl_dialog_html(*view).starts_with("Opening the previous edition\u2026"));
    // The fetched edition 2 is saved behind edition 3, so the list grows to two while index 0
    // stays open. The dialog then replaces its loading text without another click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->editions().size() == 2; }, BOOK_CTL_WAIT_MS));
    EXPECT_EQ(world.loads.load(), 1);
    EXPECT_EQ(view->editions().at(1)["version"], Value(2));
    EXPECT_EQ(book.edition_index(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return book_ctl_dialog_html(*view).starts_with("2nd edition \u2192 3rd edition"); },
                                BOOK_CTL_WAIT_MS));
    EXPECT_TRUE(view->diff_dialog()->isVisible());
    EXPECT_EQ(world.store->cache(std::string(engine::CATALOG_EDITIONS_CACHE_KEY)), view->editions());

    // Opened at the predecessor: a fetch that fails shows the error text.
    world.answer = [](const catalog::PreviousEditionRequest&) -> Value { throw ValueError("Invalid classifier version"); };
    // Index 1 is version 2, whose predecessor is not saved, so the click must fetch again and
    // meets the failing answer.
    book.open_edition(1);
    view->differences()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return book_ctl_dialog_html(*view) == REVISION_LOAD_ERROR; }, BOOK_CTL_WAIT_MS));
    EXPECT_EQ(world.loads.load(), 2);
    // The failed fetch adds nothing to the saved editions.
    EXPECT_EQ(view->editions().size(), 2U);
}

// Asks for the open edition's differences with the predecessor's fetch held
// until `release` is set; returns once that fetch (the `loads`th) runs.
void book_ctl_hold_fetch(BookCtlWorld& world, CatalogView& view, std::promise<void>& release, int loads) {
    // The hold is set before the click because the loader reads it on its own thread. A promise
    // gives out its future only once, so every held fetch needs a new promise.
    world.hold = release.get_future().share();
    view.differences()->click();
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.loads.load() == loads; }, BOOK_CTL_WAIT_MS));
}

// A book whose first differences wait on a held predecessor fetch.
struct BookCtlHeldFetch {
    BookCtlWorld world;
    std::unique_ptr<CatalogView> view = world.make();
    CatalogController& book = book_ctl(*view);
    std::promise<void> release;
    BookCtlHeldFetch() { book_ctl_hold_fetch(world, *view, release, 1); }
};

TEST(CatalogController, AFailedPredecessorJobReplacesTheLoadingText) {
    BookCtlHeldFetch held;
    EXPECT_TRUE(book_ctl_dialog_html(*held.view).starts_with("Opening the previous edition\u2026"));
    // The history channel's job fails instead of answering: no result, the
    // channel's error.
    held.book.history_calculation()->submit([]() -> Value { throw StateError("history worker lost"); });
    // The failing job was submitted while the fetch was still blocked. Releasing the fetch
    // afterwards must not bring its answer back: the dialog shows the error and one edition
    // remains saved.
    held.release.set_value();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return book_ctl_dialog_html(*held.view) == REVISION_LOAD_ERROR; }, BOOK_CTL_WAIT_MS));
    EXPECT_EQ(held.view->editions().size(), 1U);
    // The channel has to be idle before the hold is cleared, since the running fetch reads that
    // same member.
    ASSERT_TRUE(book_ctl_settled(held.book.history_calculation()));
    held.world.hold = {};

    // A failure that arrives after another edition was opened is dropped.
    held.view->set_registry(book_ctl_registry(4));
    // Index 1 is version 3 again, now behind edition 4. Its predecessor was not saved, so the next
    // click starts the second fetch.
    held.book.open_edition(1);
    std::promise<void> second;
    book_ctl_hold_fetch(held.world, *held.view, second, 2);
    // Opening an edition outdates the pending request even when the index is the same, so the
    // failure that follows no longer belongs to the open book.
    held.book.open_edition(1);
    held.book.history_calculation()->submit([]() -> Value { throw StateError("history worker lost"); });
    second.set_value();
    ASSERT_TRUE(book_ctl_settled(held.book.history_calculation()));
    // Lets queued events through before checking that nothing changed; otherwise a late error text
    // could go unnoticed.
    QTest::qWait(0);
    EXPECT_TRUE(book_ctl_dialog_html(*held.view).starts_with("Opening the previous edition\u2026"));
    held.world.hold = {};
}

TEST(CatalogController, AStalePredecessorIsDroppedAndTheSixthIsFetchedOnce) {
    BookCtlHeldFetch held;
    // Reopening index 0 is enough to outdate the held request. Its answer is then neither saved
    // nor shown, and the dialog keeps the loading text.
    held.book.open_edition(0);
    held.release.set_value();
    ASSERT_TRUE(book_ctl_settled(held.book.history_calculation()));
    QTest::qWait(0);
    EXPECT_EQ(held.view->editions().size(), 1U);
    EXPECT_TRUE(book_ctl_dialog_html(*held.view).starts_with("Opening the previous edition\u2026"));
    held.world.hold = {};

    // Six saved editions, the oldest open: its predecessor is held, not saved.
    for (int version = 4; version <= 8; ++version) held.view->set_registry(book_ctl_registry(version));
    // Versions 4 to 8 join version 3 and fill the list to its limit of six, with version 3 at
    // index 5.
    ASSERT_EQ(held.view->editions().size(), 6U);
    held.book.open_edition(5);
    // The count is taken relative to this point, as the dropped fetch above has already been
    // counted.
    const int before = held.world.loads.load();
    held.view->differences()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return book_ctl_dialog_html(*held.view).starts_with("2nd edition \u2192 3rd edition"); }, BOOK_CTL_WAIT_MS));
    EXPECT_EQ(held.world.loads.load(), before + 1);
    // Saving the predecessor would exceed the limit of six, so the list must keep its size
    // although the comparison is shown.
    EXPECT_EQ(held.view->editions().size(), 6U);
    held.view->diff_dialog()->close();
    held.view->differences()->click();
    // Checked without a wait: the predecessor is already at hand, so the comparison appears
    // straight from the click. The count after the channel settles confirms that no second fetch
    // was started.
    EXPECT_TRUE(book_ctl_dialog_html(*held.view).starts_with("2nd edition \u2192 3rd edition"));
    ASSERT_TRUE(book_ctl_settled(held.book.history_calculation()));
    EXPECT_EQ(held.world.loads.load(), before + 1);
}

TEST(CatalogController, CopiesTheDeckCodeAndStopsOnClose) {
    BookCtlWorld world;
    const auto view = world.make();
    CatalogController& book = book_ctl(*view);
    const Value shown = book.selected();
    ASSERT_TRUE(shown["code"].is_string());
    // A known text in the clipboard, so that the later comparison proves the click replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    view->copy()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->copy()->text() == "Copied \u2713"; }, BOOK_CTL_WAIT_MS));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              cards::deck_clipboard_text(shown["code"].as_string(), shown["name"].as_string()));
    EXPECT_TRUE(view->copy_feedback()->isActive());
    EXPECT_EQ(view->copy_feedback()->interval(), 1800);
    // The spy is attached while the 1800 ms timer is still running, right after the copy. Its
    // timeout is what gives the button its normal text back.
    QSignalSpy restored(view->copy_feedback(), &QTimer::timeout);
    ASSERT_TRUE(restored.wait(BOOK_CTL_WAIT_MS));
    EXPECT_EQ(view->copy()->text(), "Copy deck code");

    // Without an entry nothing is copied.
    view->reset();
    EXPECT_EQ(view->edition_picker()->text(), "Latest book");
    EXPECT_FALSE(view->differences()->isEnabled());
    EXPECT_EQ(view->editions(), Value::list({}));
    // Resetting also empties the stored list, so the old editions would not return from the cache.
    EXPECT_EQ(world.store->cache(std::string(engine::CATALOG_EDITIONS_CACHE_KEY)), Value::list({}));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    book.copy_code();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");

    // Closing is final for the controller: later commands are answered with a failure, and new
    // inputs no longer change the note.
    view->close();
    EXPECT_TRUE(book.closed());
    // The command group still answers after closing, so a caller receives a failure value and is
    // not left without a reply.
    const runtime::CommandAnswer answer = book.commands()->invoke("book", {Value("archetypes")});
    EXPECT_TRUE(std::holds_alternative<runtime::CommandFailed>(answer));
    const std::string note = book_ctl_note(*view);
    view->set_global_snapshot(test::real_meta_inputs()["global_snapshot"]);
    EXPECT_EQ(book_ctl_note(*view), note);
}

}  // namespace
}  // namespace lorvane::ui
