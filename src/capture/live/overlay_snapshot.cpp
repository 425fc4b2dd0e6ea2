#include "capture/live/overlay_snapshot.h"

namespace lorvane::capture {

bool is_playable_card_type(std::string_view type) noexcept {
    return type == "MINION" || type == "SPELL" || type == "WEAPON" || type == "LOCATION" || type == "HERO" ||
           type == "4" || type == "5" || type == "7" || type == "39" || type == "3";
}

const std::shared_ptr<const OverlaySnapshot>& OverlaySnapshot::empty() {
    // Never destroyed: the capture thread may still copy it while the process
    // ends through exit() (Qt calls it when the display connection breaks).
    static const auto& none = *new std::shared_ptr<const OverlaySnapshot>(std::make_shared<const OverlaySnapshot>());
    return none;
}

bool OverlaySnapshot::supported() const noexcept {
    return (format == "FT_STANDARD" || format == "FT_WILD") &&
           (game_type == "GT_RANKED" || game_type == "GT_CASUAL" || game_type == "GT_VS_FRIEND");
}

}  // namespace lorvane::capture
