// "fealt-player-book": the player book of the sample directory's best fealted
// player (three qualified decks of different classes, the first selected with
// its defeated opponents). "fealt-player-book-unrevealed": the book of a
// player without qualified decks (the "?" tile over the neutral logbook).
// "fealt-deck-roster": the best fealted player's deck roster over the real
// decks as visuals (generated card art in the profile), its first archetype
// with exact lists opened and the record wheel filled.
#include <QString>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/base64.h"
#include "base/value.h"
#include "engine/advisor/advisor_test_kit.h"
#include "features/fealt/directory/fealt_artwork.h"
#include "features/fealt/directory/fealt_profile.h"
#include "features/fealt/directory/fealt_view_model.h"
#include "features/fealt/fealt_sample.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/collection/card_data_signals.h"
#include "ui/fealt/deck_roster.h"
#include "ui/fealt/player_book.h"

namespace {

using lorvane::Value;
namespace fealt = lorvane::fealt;
namespace ui = lorvane::ui;

// Built once, on the first call, and shared by the player choice, both books and the roster, so
// the shots agree on the same data. The references handed out stay valid until the program ends.
const std::map<std::string, Value>& book_shot_profiles() {
    static const std::map<std::string, Value> profiles = [] {
        const lorvane::test::FealtSample& sample = lorvane::test::fealt_sample();
        return fealt::directory_profiles(sample.entries, sample.rows, sample.own_rows, sample.context);
    }();
    return profiles;
}

// Finds a directory entry by scanning the sample. An entry whose id is not a string is passed
// over, and an unknown id gives nullptr, which the callers turn into an empty map. The pointer
// leads into the sample's own entries, so it must not outlive them.
const Value* book_shot_entry(const std::string& id) {
    for (const Value& entry : lorvane::test::fealt_sample().entries.items()) {
        if (entry["id"].is_string() && entry["id"].as_string() == id) return &entry;
    }
    return nullptr;
}

// How many different classes the profile's first three qualified decks show,
// and whether the first carries defeated opponents.
int book_shot_score(const Value& profile) {
    const Value qualified = fealt::deck_sections(profile["decks"]).first;
    std::set<std::string> classes;
    for (std::size_t i = 0; i < qualified.size() && i < 3; ++i) {
        // The set folds decks of the same class into one, so three decks showing two classes count
        // as two.
        classes.insert(fealt::book_art_class(qualified.at(i)["class_name"]));
    }
    // Neutral art is no class of its own and must not raise the score.
    classes.erase("NEUTRAL");
    const int opponents =
        qualified.size() > 0 ? static_cast<int>(fealt::top_opponents(qualified.at(0)).size()) : 0;
    // Classes weigh ten each and opponents are capped at three, so opponents only break ties
    // between equal class counts. Two classes with five opponents give 2 * 10 + 3 = 23, still
    // below the 30 of three classes without any opponent.
    return static_cast<int>(classes.size()) * 10 + std::min(opponents, 3);
}

// The sample's best fealted player (revealed) or the first player without
// qualified decks.
std::string book_shot_player(bool revealed) {
    const auto& profiles = book_shot_profiles();
    std::string chosen;
    // Starting below zero lets a player who scores 0 still be chosen.
    int best = -1;
    if (revealed) {
        for (const std::string& id : lorvane::test::fealt_sample().fealted_ids) {
            const int score = book_shot_score(profiles.at(id));
            // The strict comparison keeps the earlier id when two players score the same, which
            // keeps the picture stable.
            if (score > best) {
                best = score;
                chosen = id;
            }
        }
    } else {
        // The map is ordered by id, so the pick is the smallest id that fits, whatever the order
        // of the sample entries.
        for (const auto& [id, profile] : profiles) {
            if (profile["is_self"] == Value(true)) continue;
            if (fealt::deck_sections(profile["decks"]).first.size() == 0) {
                chosen = id;
                break;
            }
        }
    }
    // Empty when no player fits. Callers must test for that before they look the id up with at(),
    // which throws on an unknown key.
    return chosen;
}

// Shared by both book shots. Without a fitting player the book is returned unrendered.
std::unique_ptr<QWidget> book_shot(lorvane::tool::ScreenshotContext& context, bool revealed) {
    const auto& profiles = book_shot_profiles();
    const std::string chosen = book_shot_player(revealed);
    auto book = std::make_unique<ui::FealtPlayerProfile>(nullptr, context.assets_root);
    if (chosen.empty()) return book;
    const Value* entry = book_shot_entry(chosen);
    const Value player = entry != nullptr ? *entry : Value::map({});
    book->render(profiles.at(chosen), QString::fromStdString(fealt::player_label(player)),
                 QString::fromStdString(fealt::rank_label(player)));
    return book;
}

std::unique_ptr<QWidget> make_fealt_book_shot(lorvane::tool::ScreenshotContext& context) {
    return book_shot(context, true);
}

std::unique_ptr<QWidget> make_fealt_book_unrevealed_shot(lorvane::tool::ScreenshotContext& context) {
    return book_shot(context, false);
}

// The roster with its own card cache (nothing answers at its origin; the
// real decks' card art is generated into the profile first).
class RosterShot : public ui::FealtPlayerDeckList {
public:
    explicit RosterShot(const lorvane::tool::ScreenshotContext& context) {
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        // The cache has to exist before the loop below, which asks it where each card's picture
        // file belongs.
        art_ = ui::make_card_data_cache(context.profile_root, this, {}, options);
        popup_ = new ui::CardPreviewPopup(this);
        for (const auto& deck : context.real_decks()) {
            Value visual = Value::map({{"cards", lorvane::engine::advisor_kit::deck_rows(deck)},
                                       {"deck_code", deck.code},
                                       {"class_name", deck.class_name},
                                       {"anchor", Value()}});
            for (const Value& card : visual["cards"].items()) {
                const std::filesystem::path file = art_.cache->art_path(card["card_id"].as_string());
                // Decks share cards, so a picture already written for an earlier deck is kept.
                if (std::filesystem::exists(file)) continue;
                lorvane::test::write_card_picture(file, card["card_id"].as_string());
            }
            // The key is the hex text of the deck's mask, the form in which the lookup below
            // receives own_mask. The move empties visual, so its cards must be walked before this
            // line. A second deck with the same mask would leave the first one in place.
            visuals_.emplace(lorvane::hex_encode(deck.mask), std::move(visual));
        }
        // The roster calls back here for a deck's visual. A deck without a text mask, or with one
        // that matches no real deck, gets a null value. The lambda reads visuals_ through this, so
        // the map must live as long as the callback is used.
        set_resources(art_.cache.get(), art_.carrier, popup_, [this](const Value& deck) -> Value {
            const Value& mask = deck["own_mask"];
            if (!mask.is_string()) return Value();
            const auto found = visuals_.find(mask.as_string());
            return found != visuals_.end() ? found->second : Value();
        });
    }

private:
    // The roster draws through a bare pointer to this cache, so it must not be replaced after
    // set_resources.
    ui::CardDataCache art_;
    ui::CardPreviewPopup* popup_ = nullptr;
    std::map<std::string, Value> visuals_;
};

std::unique_ptr<QWidget> make_fealt_roster_shot(lorvane::tool::ScreenshotContext& context) {
    auto roster = std::make_unique<RosterShot>(context);
    roster->resize(context.width, context.height);
    const std::string chosen = book_shot_player(true);
    if (chosen.empty()) return roster;
    const Value* entry = book_shot_entry(chosen);
    const Value player = entry != nullptr ? *entry : Value::map({});
    // Rendering comes before the loop, which works on the groups that the roster then holds.
    roster->render(book_shot_profiles().at(chosen), QString::fromStdString(fealt::player_label(player)));
    for (ui::PlayerDeckGroup* group : roster->groups()) {
        const Value& variants = group->deck["variants"];
        if (variants.is_sequence() && variants.size() > 0) {
            // Emitting the signal runs the connected slots as a real click would, without a mouse
            // event. The break then leaves the later groups untouched.
            Q_EMIT group->main()->clicked();
            break;
        }
    }
    return roster;
}

}  // namespace

LORVANE_SCREENSHOT("fealt-deck-roster", make_fealt_roster_shot);
LORVANE_SCREENSHOT("fealt-player-book", make_fealt_book_shot);
LORVANE_SCREENSHOT("fealt-player-book-unrevealed", make_fealt_book_unrevealed_shot);
