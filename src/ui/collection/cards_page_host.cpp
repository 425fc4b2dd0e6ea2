/*
 * Builds the Cards page and ties its signals, and those of its card-data carrier, to the window
 * through the port. Collection changes go to the Advisor first and to the open cabinet last; new
 * card metadata reload the deck resolver, refresh the catalog library and end in a recalculation.
 * The page and the cabinet are held weakly, so each pointer turns null when Qt deletes its widget,
 * and the methods test it before use. Until build has run there is no page, and the cabinet and
 * metadata methods work without one or return early.
 */
#include "ui/collection/cards_page_host.h"

#include <QPushButton>
#include <QTimer>

#include <utility>

#include "cards/decks/deck_collection.h"
#include "cards/metadata/card_collection.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "features/collection/cards_page_rules.h"
#include "ui/collection/card_data_signals.h"
#include "ui/collection/collection_controller_host.h"
#include "ui/collection/dust_cabinet/dust_cabinet.h"
#include "ui/core/command_bridge.h"
#include "ui/core/desktop_commands.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

// port_ refers to the object owned_port_ holds, so owned_port_ has to stay declared before it:
// members are initialized in declaration order, whatever the order of this list.
CardsPageHost::CardsPageHost(std::unique_ptr<CardsPagePort> port, QObject* parent)
    : QObject(parent), owned_port_(std::move(port)), port_(*owned_port_) {
    setObjectName(QStringLiteral("cardsPageHost"));
}

CardsPageHost::~CardsPageHost() = default;

DustCabinet* CardsPageHost::dust_cabinet() const noexcept { return cabinet_; }

CollectionView* CardsPageHost::build(std::filesystem::path root, const Value& registry, QWidget* parent,
                                     std::function<std::string()> install_dir, CollectionPageOptions options) {
    // Copied out first, because options is moved into create_collection_page below while the
    // motion connection at the end still needs the bridge.
    UiCommandBridge* bridge = options.bridge;
    CollectionView* page =
        create_collection_page(std::move(root), registry, parent, std::move(install_dir), std::move(options));
    page_ = page;

    // The Advisor's collection lines and deck preferences, then the open cabinet.
    connect(page, &CollectionView::collectionChanged, this,
            guarded("cards page advisor collection", [this] { port_.update_advisor_collection(); }));
    connect(page, &CollectionView::collectionChanged, this,
            guarded("cards page deck preferences", [this] { port_.refresh_deck_preferences(); }));
    connect(page, &CollectionView::collectionChanged, this,
            guarded("cards page dust cabinet", [this] { refresh_dust_cabinet(); }));

    // New card metadata reach the window after the page's controller.
    if (CollectionControllerHost* host = collection_host(*page)) {
        if (CardDataSignals* carrier = host->carrier()) {
            // Qt runs the slots of one signal in the order they were connected, so this connection
            // has to stay after the creation of the page.
            connect(carrier, &CardDataSignals::metadata_ready, this,
                    guarded("cards page metadata", [this](const Value& index, const QString& error) {
                        deck_metadata_ready(index, error.toStdString());
                    }));
        }
    }

    // The staleness test of the card metadata, now and every five minutes.
    deck_metadata_timer_ = new QTimer(this);
    deck_metadata_timer_->setObjectName(QStringLiteral("deckMetadataTimer"));
    deck_metadata_timer_->setInterval(DECK_METADATA_INTERVAL_MS);
    // The page is looked up at each ask instead of being captured, since it can be deleted or
    // closed between two ticks.
    const auto ask = [this] {
        if (page_ == nullptr || page_->controller() == nullptr || page_->calculations_closed()) return;
        (void)page_->controller()->cache()->refresh_metadata(false);
    };
    connect(deck_metadata_timer_, &QTimer::timeout, this, guarded("deck metadata timer", ask));
    deck_metadata_timer_->start();
    // The interval timer fires only after a full 300000 ms, so the first ask gets its own
    // zero-delay shot. It runs from the event loop, once build has returned.
    QTimer::singleShot(0, this, guarded("deck metadata first ask", ask));

    // The Advisor rows animate by the page's motion switch.
    if (page->motion_toggle != nullptr && bridge != nullptr) {
        connect(page->motion_toggle, &QPushButton::toggled, this,
                guarded("cards page motion", bridge->forward("app._update_advisor_collection", 0)));
    }
    return page;
}

// Gathers the sources and leaves the choice between them to the collection rule. Without a page or
// controller, bundled and fetched stay default Values; a missing catalog is passed as a null
// pointer, which keeps it distinct from a catalog that holds no cards.
Value CardsPageHost::owned_card_metadata() const {
    const std::optional<Value> advisor = port_.catalog_advisor_cards();
    Value bundled;
    Value fetched;
    if (page_ != nullptr && page_->controller() != nullptr) {
        bundled = page_->controller()->bundled();
        fetched = page_->controller()->metadata();
    }
    return collection::owned_card_metadata(advisor ? &*advisor : nullptr, port_.resolver_metadata(), bundled,
                                           fetched);
}

void CardsPageHost::show_collection_reserve() {
    port_.open_cards_page();
    // The navigation above happens even without a page; only this card selection depends on one.
    if (page_ != nullptr) page_->_show_tier3_cards();
}

void CardsPageHost::show_dust_finder(const DeckDustRequest& request) {
    // The old cabinet is closed before the new deck's cards are stored. Closing it emits finished,
    // which leads to clear_dust_cabinet and empties cabinet_deck_cards_; in the other order the
    // new cards would be wiped.
    if (cabinet_ != nullptr) cabinet_->close();
    if (page_ == nullptr) return;
    cabinet_deck_cards_ = collection::deck_cards(request.deck_visual());
    const Value metadata = owned_card_metadata();
    CardDataSignals* carrier = nullptr;
    if (CollectionControllerHost* host = collection_host(*page_)) carrier = host->carrier();
    auto* cabinet = new DustCabinet(
        DustCabinetInputs{
            .deck_name = collection::dust_deck_name(request.recommendation()),
            .deck_class = request.deck_class(),
            .deck_cards = cabinet_deck_cards_,
            .status = request.collection_status(),
            .registry = page_->registry(),
            .snapshot = page_->account_snapshot(),
            .metadata = metadata,
        },
        page_->cache, carrier, port_.cabinet_parent(), port_.assets_root());
    cabinet_ = cabinet;
    // The slot gets a weak pointer to its own dialog, so it can tell which cabinet finished and
    // passes null if that one is already deleted.
    QPointer<DustCabinet> finished_one = cabinet;
    connect(cabinet, &QDialog::finished, this,
            guarded("dust cabinet finished", [this, finished_one] { clear_dust_cabinet(finished_one.data()); }));
    cabinet->open();
}

void CardsPageHost::clear_dust_cabinet(DustCabinet* cabinet) {
    // Only the current cabinet may clear the state. If cabinet A was replaced by B, a late finish
    // of A does not match cabinet_ and leaves B and its deck cards alone; null changes nothing
    // either.
    if (cabinet != nullptr && cabinet_ == cabinet) {
        cabinet_ = nullptr;
        cabinet_deck_cards_ = Value();
    }
}

// Recomputes the status from the page's current snapshot and metadata, but for the deck cards
// stored when the cabinet was opened.
void CardsPageHost::refresh_dust_cabinet() {
    if (cabinet_ == nullptr || page_ == nullptr) return;
    const Value metadata = owned_card_metadata();
    const Value snapshot = page_->account_snapshot();
    // Deck cards that are not a sequence count as an empty deck.
    const Value rows = cabinet_deck_cards_.is_sequence() ? cabinet_deck_cards_ : Value::list({});
    const cards::DeckCollectionStatus status = cards::deck_collection_status(rows, snapshot, metadata, true);
    cabinet_->refresh(advisor::collection_status_value(status), page_->registry(), snapshot, metadata);
}

void CardsPageHost::deck_metadata_ready(const Value& index, const std::string& error) {
    // A failed refresh, or an index that is not a map or has no entries, leaves the window's
    // present data in place.
    if (port_.window_closed() || !error.empty()) return;
    if (!index.is_map() || index.size() == 0) return;
    retry_capture_history();
    // The order matters: the library takes the registry from the resolver, so the resolver reloads
    // first, and the calculation runs last to see both.
    port_.reload_resolver_metadata();
    port_.refresh_catalog_library();
    port_.calculate();
}

void CardsPageHost::retry_capture_history() {
    // The counter grows only when a recovery is really requested, not on each metadata arrival.
    if (!collection::should_retry_capture(port_.cached_registry())) return;
    ++recovery_requests_;
    port_.request_incomplete_recovery();
}

}  // namespace lorvane::ui
