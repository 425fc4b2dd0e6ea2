// The stand-in card picture starts from its rarity's kept body and gem: it
// is the picture painted whole for the card, at every ratio, for every
// rarity and name, however many cards came before it.
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <string>

#include "base/value.h"
#include "ui/collection/view/gallery_frames.h"

namespace lorvane::ui {
namespace {

Value placeholder_card(const std::string& id, const std::string& name, const std::string& rarity) {
    MutableValue card = MutableValue::map();
    card["id"] = id;
    if (!name.empty()) card["name"] = name;
    if (!rarity.empty()) card["rarity"] = rarity;
    return freeze(std::move(card));
}

TEST(CardPlaceholder, APictureFromTheKeptFrameIsThePicturePaintedWhole) {
    const Value cards[] = {
        placeholder_card("CS2_029", "Fireball", "COMMON"),
        placeholder_card("EX1_279", "Pyroblast", "EPIC"),
        placeholder_card("EX1_298", "Ragnaros the Firelord", "LEGENDARY"),
        placeholder_card("EX1_277", "Arcane Missiles", "FREE"),
        placeholder_card("CORE_001", "", "RARE"),
        placeholder_card("LONG_1",
                         "An Exceedingly Long Card Name That Wraps Over Many Lines Of The Picture Body "
                         "And On Past Where The Caption Sits Below It",
                         "RARE"),
        placeholder_card("NONE_1", "No Rarity", ""),
        Value(),
    };
    for (const qreal ratio : {1.0, 2.0, 1.25}) {
        // Twice over, so that the second round meets kept frames only.
        for (int round = 0; round < 2; ++round) {
            for (const Value& card : cards) {
                SCOPED_TRACE(card.is_map() ? card["id"].as_string() : std::string("not a card"));
                SCOPED_TRACE(ratio);
                const QPixmap kept = paint_card_placeholder(card, ratio);
                const QPixmap whole = paint_card_placeholder_whole(card, ratio);
                EXPECT_EQ(kept.size(), whole.size());
                EXPECT_EQ(kept.devicePixelRatio(), ratio);
                EXPECT_EQ(kept.devicePixelRatio(), whole.devicePixelRatio());
                EXPECT_EQ(kept.toImage().format(), whole.toImage().format());
                EXPECT_EQ(kept.toImage(), whole.toImage());
            }
        }
    }
    // Each picture is its own: painting one leaves the kept frame as it was.
    const Value first = cards[0];
    QPixmap spoiled = paint_card_placeholder(first);
    spoiled.fill(Qt::red);
    EXPECT_EQ(paint_card_placeholder(first).toImage(), paint_card_placeholder_whole(first).toImage());
}

}  // namespace
}  // namespace lorvane::ui
