/*
 * Brings card data events from the threads that report them to Qt signals on the carrier's thread.
 * The Port handed to the data source stores an event in a shared, locked Receiver and emits
 * event_waiting; a queued connection then runs take_event, which removes one event and emits the
 * matching public signal. The Receiver is shared so that a Port may outlive the carrier, whose
 * destructor clears the target and so turns later events into no-ops.
 */
#include "ui/collection/card_data_signals.h"

#include <optional>
#include <utility>

#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"

namespace lorvane::ui {

namespace {

// The static initialiser registers the type once, however many carriers are made.
void register_card_data_types() {
    static const bool registered = [] {
        qRegisterMetaType<lorvane::Value>("lorvane::Value");
        return true;
    }();
    (void)registered;
}

}  // namespace

class CardDataSignals::Port final : public cards::CardDataEvents {
public:
    explicit Port(std::shared_ptr<Receiver> receiver) : receiver_(std::move(receiver)) {}

    void metadata_ready(Value cards, std::string error) override {
        // `first` and `second` depend on the kind: here `first` is the error, while for art events
        // it is the card id and `second` the path or error.
        post(Event{Event::Kind::metadata, std::move(cards), std::move(error), {}});
    }
    void art_ready(std::string card_id, std::string path) override {
        post(Event{Event::Kind::art_ready, Value(), std::move(card_id), std::move(path)});
    }
    void art_failed(std::string card_id, std::string error) override {
        post(Event{Event::Kind::art_failed, Value(), std::move(card_id), std::move(error)});
    }

private:
    // Under the lock, so the carrier cannot go away between the check and the
    // emission, and the posted calls come in the order of the events.
    void post(Event event) {
        std::lock_guard guard(receiver_->lock);
        if (receiver_->target == nullptr) return;
        receiver_->events.push_back(std::move(event));
        Q_EMIT receiver_->target->event_waiting(QPrivateSignal{});
    }

    const std::shared_ptr<Receiver> receiver_;
};

CardDataSignals::CardDataSignals(QObject* parent) : QObject(parent), receiver_(std::make_shared<Receiver>()) {
    register_card_data_types();
    // First, so that a stale art file has left the image cache before any
    // widget connected afterwards reloads it.
    watch_art_arrivals(*this);
    receiver_->target = this;
    events_ = std::make_shared<Port>(receiver_);
    // Queued because post emits while holding the lock that take_event needs.
    connect(this, &CardDataSignals::event_waiting, this, guarded("card data signals", [this] { take_event(); }),
            Qt::QueuedConnection);
}

// Waits for a post in progress, then drops the events not yet delivered.
CardDataSignals::~CardDataSignals() {
    std::lock_guard guard(receiver_->lock);
    receiver_->target = nullptr;
    receiver_->events.clear();
}

void CardDataSignals::take_event() {
    std::optional<Event> event;
    {
        // The lock covers only the removal. Slots run after its release, so one that causes a new
        // event does not block on it.
        std::lock_guard guard(receiver_->lock);
        if (receiver_->events.empty()) return;
        event.emplace(std::move(receiver_->events.front()));
        receiver_->events.pop_front();
    }
    switch (event->kind) {
        case Event::Kind::metadata:
            Q_EMIT metadata_ready(event->cards, QString::fromStdString(event->first));
            break;
        case Event::Kind::art_ready:
            Q_EMIT art_ready(QString::fromStdString(event->first), QString::fromStdString(event->second));
            break;
        case Event::Kind::art_failed:
            Q_EMIT art_failed(QString::fromStdString(event->first), QString::fromStdString(event->second));
            break;
    }
}

CardDataCache make_card_data_cache(std::filesystem::path root, QObject* parent,
                                   std::shared_ptr<cards::MetadataCatalogRepository> repository,
                                   cards::CardDataOptions options) {
    // Deleted again when the cache cannot be made.
    auto carrier = std::make_unique<CardDataSignals>(parent);
    auto cache = std::make_unique<cards::HearthstoneJsonCache>(std::move(root), carrier->events(),
                                                               std::move(repository), std::move(options));
    // The carrier is released after the cache exists; from here its parent, if any, deletes it.
    return CardDataCache{std::move(cache), carrier.release()};
}

}  // namespace lorvane::ui
