// "deck-strip": a real 30-card deck in a 420-pixel strip in two rows, with
// stand-in art (a gradient and the card's cost, drawn here) for half of its
// cards, over an owned collection that lacks three of them: grey portraits
// with their owned counts, and copy badges.
// "deck-strip-one-row": the same strip held in one row, its circles
// overlapping.
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "cards/decks/deck_collection.h"
#include "cards/metadata/card_collection.h"
#include "cards/real_card_data.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "ui/collection/card_data_signals.h"
#include "ui/widgets/deck_strip.h"

namespace {

namespace fs = std::filesystem;
using lorvane::Value;

// One deck in the forms the shot needs. ids holds each distinct card once, in the order the deck
// list first names it; entries and rows follow that order, and copies gives the count for each id.
struct DeckShotDeck {
    Value entries;  // the strip's entries
    Value rows;     // the deck's rows for its collection status
    std::vector<std::string> ids;
    std::map<std::string, std::int64_t> copies;
};

// Picks one deck from the real lists, folds repeated cards into counts, then joins each id with
// its card record to build the strip's entries and the status rows side by side.
DeckShotDeck deck_shot_deck() {
    using namespace lorvane::cards::test_support;
    const RealDeck* widest = &real_decks().front();
    std::size_t most = 0;
    // The widest list that still holds pairs, so that copy badges show.
    for (const RealDeck& deck : real_decks()) {
        // A set smaller than the list means at least one repeated card: 30 cards with 22 distinct
        // ids qualify, 30 with 30 do not. The strict comparison keeps the earlier deck on a tie,
        // and the first deck stays chosen if none qualifies.
        const std::set<std::string> ids(deck.cards.begin(), deck.cards.end());
        if (ids.size() > most && ids.size() < deck.cards.size()) {
            most = ids.size();
            widest = &deck;
        }
    }
    std::map<std::string, const Value*> records;
    for (const Value& row : real_cards().items()) records.emplace(row["id"].as_string(), &row);
    DeckShotDeck deck;
    // A new count starts at 0, so the post-increment equals 0 only at the first sight of an id: A,
    // B, A gives ids A, B and copies 2, 1.
    for (const std::string& id : widest->cards)
        if (deck.copies[id]++ == 0) deck.ids.push_back(id);
    Value::Items entries;
    Value::Items rows;
    for (const std::string& id : deck.ids) {
        // at() throws if the deck names a card that the card list lacks, so no entry is built from
        // a missing record.
        const Value& record = *records.at(id);
        entries.push_back(Value::map(
            {{"card_id", id}, {"cost", record["cost"]}, {"copies", deck.copies[id]}, {"name", record["name"]}}));
        rows.push_back(Value::map(
            {{"card_id", id}, {"dbf_id", record["dbfId"]}, {"name", record["name"]}, {"copies", deck.copies[id]}}));
    }
    deck.entries = Value::list(std::move(entries));
    deck.rows = Value::list(std::move(rows));
    return deck;
}

// The lacking cards: none of the last two-copy card, one of the two-copy
// card before it, none of the last one-copy card.
std::map<std::string, std::int64_t> deck_shot_lacking(const DeckShotDeck& deck) {
    std::map<std::string, std::int64_t> owned;
    // Scans backwards and skips cards already in owned, so repeating a call moves on to the next
    // match. The index is tested before it is decremented, which stops the unsigned loop at 0
    // without wrapping.
    const auto last_with = [&](std::int64_t copies, std::size_t end) -> std::string {
        for (std::size_t i = end; i-- > 0;) {
            const std::string& id = deck.ids[i];
            if (deck.copies.at(id) == copies && !owned.contains(id)) return id;
        }
        return {};
    };
    if (const std::string id = last_with(2, deck.ids.size()); !id.empty()) owned[id] = 0;
    // The card chosen just above is in owned by now, so this finds the pair before it. With A×2,
    // B×1, C×2, D×2 the three steps give D 0, C 1 and B 0.
    if (const std::string id = last_with(2, deck.ids.size()); !id.empty()) owned[id] = 1;
    if (const std::string id = last_with(1, deck.ids.size()); !id.empty()) owned[id] = 0;
    return owned;
}

// The owned collection of three copies of everything but the lacking cards.
lorvane::cards::DeckCollectionStatus deck_shot_status(const DeckShotDeck& deck) {
    using namespace lorvane::cards::test_support;
    const std::map<std::string, std::int64_t> owned = deck_shot_lacking(deck);
    // Reprints of a card count as that card: they go with it.
    std::map<std::string, std::string> name_of;
    for (const Value& row : real_cards().items()) name_of.emplace(row["id"].as_string(), row["name"].as_string());
    std::map<std::string, std::int64_t> owned_by_name;
    for (const auto& [id, count] : owned) owned_by_name.emplace(name_of.at(id), count);
    const Value& full = real_triple_collection();
    Value::Items cards;
    for (const Value& row : full["cards"].items()) {
        const std::string& id = row["id"].as_string();
        const auto found = owned_by_name.find(name_of.count(id) ? name_of.at(id) : std::string());
        // Rows of other names pass unchanged. For a lacking name only the deck's own id with
        // premium_type 0 can stay, rewritten to the wanted count; its reprints and other premium
        // types are dropped, as their copies would raise the owned total.
        if (found == owned_by_name.end()) {
            cards.push_back(row);
        } else if (found->second > 0 && owned.contains(id) && row["premium_type"] == Value(0)) {
            cards.push_back(Value::map({{"id", row["id"]},
                                        {"dbf_id", row["dbf_id"]},
                                        {"count", Value(found->second)},
                                        {"premium_type", Value(0)},
                                        {"trial_count", Value(0)}}));
        }
    }
    std::vector<Value::Entry> snapshot;
    // Only the card list is replaced; the other keys of the full collection are carried over as
    // they are.
    for (const auto& [key, value] : full.as_map()) snapshot.emplace_back(key, key == "cards" ? Value::list(cards) : value);
    std::vector<Value::Entry> metadata;
    for (const Value& row : real_cards().items()) metadata.emplace_back(row["id"].as_string(), row);
    return lorvane::cards::deck_collection_status(deck.rows, Value::map(std::move(snapshot)),
                                                  Value::map(std::move(metadata)), true);
}

class DeckStripShot : public QWidget {
public:
    DeckStripShot(const lorvane::tool::ScreenshotContext& context, bool one_row) {
        setObjectName(QStringLiteral("deckStripShot"));
        setStyleSheet(QStringLiteral("QWidget#deckStripShot{background:#0b1220;}"
                                     "QLabel{color:#c9d3df;font-size:12px;background:transparent;}"));
        setAttribute(Qt::WA_StyledBackground);
        lorvane::cards::CardDataOptions options;
        // Nothing answers here: the cards without stand-in art keep their cost.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        cache_ = lorvane::ui::make_card_data_cache(context.profile_root / "deck-art", this, {}, options);

        const DeckShotDeck deck = deck_shot_deck();
        const std::map<std::string, std::int64_t> lacking = deck_shot_lacking(deck);
        for (std::size_t i = 0; i < deck.ids.size(); ++i) {
            // Even positions get a picture, and so does each lacking card, so the grey portraits
            // have art to show. With card 5 lacking, positions 0, 2, 4 and 5 are drawn while 1 and
            // 3 keep their cost.
            if (i % 2 != 0 && !lacking.contains(deck.ids[i])) continue;
            lorvane::test::write_card_picture(cache_.cache->art_path(deck.ids[i]), deck.ids[i]);
        }
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->setSpacing(10);
        auto* caption = new QLabel(one_row ? QStringLiteral("Deck strip, \"1 row\": overlapping circles")
                                           : QStringLiteral("Deck strip, \"Auto\" at 420 pixels: two rows"));
        layout->addWidget(caption);
        strip_ = new lorvane::ui::DeckStripWidget(deck.entries, *cache_.cache, cache_.carrier, nullptr);
        // Matches the space inside the shot: 460 wide less the two side margins of 20.
        strip_->setFixedWidth(420);
        if (one_row) strip_->set_layout_mode(QStringLiteral("1 row"));
        strip_->set_collection_status(deck_shot_status(deck));
        layout->addWidget(strip_);
        layout->addStretch(1);
        setFixedSize(460, one_row ? 100 : 150);
    }
    // The strip uses the cache by reference. Left to QWidget's destructor it would be deleted as a
    // child only after cache_ is gone, so it goes first, and the cache is closed after its user.
    ~DeckStripShot() override {
        delete strip_;
        if (cache_.cache) cache_.cache->close();
    }

private:
    lorvane::ui::CardDataCache cache_;
    // Parented to this widget by addWidget, yet deleted by hand in the destructor; deleting a
    // child detaches it from its parent, so it is not freed twice.
    lorvane::ui::DeckStripWidget* strip_ = nullptr;
};

// Both shots build the same widget from the same deck; the flag changes only the caption, the
// layout mode and the height.
std::unique_ptr<QWidget> make_deck_strip_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<DeckStripShot>(context, false);
}

std::unique_ptr<QWidget> make_deck_strip_one_row_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<DeckStripShot>(context, true);
}

}  // namespace

LORVANE_SCREENSHOT("deck-strip", make_deck_strip_shot);
LORVANE_SCREENSHOT("deck-strip-one-row", make_deck_strip_one_row_shot);
