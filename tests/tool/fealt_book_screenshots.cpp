// "fealt-player-book": the player book of the sample directory's best fealted
// player (three qualified decks of different classes, the first selected with
// its defeated opponents). "fealt-player-book-unrevealed": the book of a
// player without qualified decks (the "?" tile over the neutral logbook).
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/value.h"
#include "features/fealt/directory/fealt_artwork.h"
#include "features/fealt/directory/fealt_profile.h"
#include "features/fealt/directory/fealt_view_model.h"
#include "features/fealt/fealt_sample.h"
#include "tool/screenshots.h"
#include "ui/fealt/player_book.h"

namespace {

using lorvane::Value;
namespace fealt = lorvane::fealt;
namespace ui = lorvane::ui;

const std::map<std::string, Value>& book_shot_profiles() {
    static const std::map<std::string, Value> profiles = [] {
        const lorvane::test::FealtSample& sample = lorvane::test::fealt_sample();
        return fealt::directory_profiles(sample.entries, sample.rows, sample.own_rows, sample.context);
    }();
    return profiles;
}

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
        classes.insert(fealt::book_art_class(qualified.at(i)["class_name"]));
    }
    classes.erase("NEUTRAL");
    const int opponents =
        qualified.size() > 0 ? static_cast<int>(fealt::top_opponents(qualified.at(0)).size()) : 0;
    return static_cast<int>(classes.size()) * 10 + std::min(opponents, 3);
}

std::unique_ptr<QWidget> book_shot(lorvane::tool::ScreenshotContext& context, bool revealed) {
    const auto& profiles = book_shot_profiles();
    std::string chosen;
    int best = -1;
    if (revealed) {
        for (const std::string& id : lorvane::test::fealt_sample().fealted_ids) {
            const int score = book_shot_score(profiles.at(id));
            if (score > best) {
                best = score;
                chosen = id;
            }
        }
    } else {
        for (const auto& [id, profile] : profiles) {
            if (profile["is_self"] == Value(true)) continue;
            if (fealt::deck_sections(profile["decks"]).first.size() == 0) {
                chosen = id;
                break;
            }
        }
    }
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

}  // namespace

LORVANE_SCREENSHOT("fealt-player-book", make_fealt_book_shot);
LORVANE_SCREENSHOT("fealt-player-book-unrevealed", make_fealt_book_unrevealed_shot);
