#pragma once

// The two painted frames of the Cards page's plain arrangement: the album
// around the whole page and the inspector beside the gallery. The atlas
// arrangement switches both off (properties atlasSurface and atlasLeaf).

#include <QFrame>
#include <QPixmap>

#include "base/value.h"

namespace lorvane::ui {

class GalleryFrame : public QFrame {
    Q_OBJECT

public:
    explicit GalleryFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class InspectorFrame : public QFrame {
    Q_OBJECT

public:
    explicit InspectorFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The stand-in card picture shown while a card's art is missing: a rarity-lit
// card body with a gem, the card's name (or id) and "SUMMONING ARTWORK", on
// a transparent 256 × 358 picture at the device pixel ratio. The body, its
// outline and the gem are painted once per rarity and ratio and kept; each
// card's picture starts from a copy of them. GUI thread only.
[[nodiscard]] QPixmap paint_card_placeholder(const Value& card, qreal device_pixel_ratio = 1.0);
// The same picture with every layer painted for this card.
[[nodiscard]] QPixmap paint_card_placeholder_whole(const Value& card, qreal device_pixel_ratio = 1.0);

}  // namespace lorvane::ui
