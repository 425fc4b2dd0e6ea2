#pragma once

// The large card preview that deck strips and card lists show while the
// pointer rests on a card. One preview serves a whole window; the widgets
// that show cards only talk to it through this interface and never own it.

#include <QPoint>

#include <filesystem>
#include <optional>

#include "base/value.h"

namespace lorvane::ui {

class CardPreview {
public:
    virtual ~CardPreview() = default;

    // Shows the card (`card_id`, `name`, `cost`, `copies`) with its art file,
    // or its loading text without one, near the global position (the
    // pointer's without one).
    virtual void show_card(const Value& card, std::optional<std::filesystem::path> art,
                           std::optional<QPoint> global_position) = 0;
    virtual void hide_preview() = 0;
    // Shows the card again with the art when it is the one on show.
    virtual void refresh_if_current(const Value& card, const std::filesystem::path& art) = 0;
};

}  // namespace lorvane::ui
