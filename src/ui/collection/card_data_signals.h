#pragma once

// CardDataSignals: the Qt signal carrier of a card-data cache (the Cards
// page's carrier, and the window's for deck art). The cache reports from
// worker threads through events(); each call puts its arguments into the
// carrier's own receiver under its lock and posts one queued call without
// arguments, which takes the oldest waiting event and emits its signal on
// the carrier's thread. No argument crosses threads inside Qt, and an event
// that arrives after the carrier is gone is dropped silently (the destructor
// empties the receiver).

#include <QObject>
#include <QString>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/value.h"
#include "cards/metadata/card_collection.h"
#include "ui/core/value_metatype.h"

namespace lorvane::ui {

class CardDataSignals : public QObject {
    Q_OBJECT

public:
    explicit CardDataSignals(QObject* parent = nullptr);
    ~CardDataSignals() override;
    CardDataSignals(const CardDataSignals&) = delete;
    CardDataSignals& operator=(const CardDataSignals&) = delete;

    // The port a HearthstoneJsonCache reports through; it may outlive the carrier.
    [[nodiscard]] std::shared_ptr<cards::CardDataEvents> events() const { return events_; }

Q_SIGNALS:
    // A card-list refresh ended: the card map and "", or an empty map and the error.
    void metadata_ready(lorvane::Value cards, QString error);
    void art_ready(QString card_id, QString path);
    void art_failed(QString card_id, QString error);
    // A collection read ended (emitted by the Cards page's reader).
    void collection_ready(lorvane::Value collection, QString error);
    // An event waits in the receiver; connected queued to its delivery.
    void event_waiting(QPrivateSignal);

private:
    struct Event {
        enum class Kind { metadata, art_ready, art_failed };
        Kind kind;
        Value cards;
        std::string first;
        std::string second;
    };
    struct Receiver {
        std::mutex lock;
        CardDataSignals* target = nullptr;  // guarded by lock
        std::deque<Event> events;           // guarded by lock, oldest first
    };
    class Port;

    void take_event();

    const std::shared_ptr<Receiver> receiver_;
    std::shared_ptr<cards::CardDataEvents> events_;
};

// A card-data cache wired to a new carrier made with the parent (without a
// parent the caller deletes the carrier).
struct CardDataCache {
    std::unique_ptr<cards::HearthstoneJsonCache> cache;
    CardDataSignals* carrier = nullptr;
};

[[nodiscard]] CardDataCache make_card_data_cache(std::filesystem::path root, QObject* parent,
                                                 std::shared_ptr<cards::MetadataCatalogRepository> repository = {},
                                                 cards::CardDataOptions options = {});

}  // namespace lorvane::ui
