#pragma once

// The Cards page's base composition and its chip row. The composition
// makes every widget of the page under its attribute and object names and
// connects it to the page's intents; its last step hands the page to the
// atlas arrangement.

#include <string_view>

namespace lorvane::ui {

class CollectionView;

inline constexpr std::string_view COLLECTION_ICON_SHEET = "collection_icons_atlas.png";
inline constexpr int COLLECTION_DEBOUNCE_MS = 150;

void build_collection_gallery(CollectionView& page);

// Rebuilds the chip row and the mode tabs from the current controls.
void sync_filter_chips(CollectionView& page);

}  // namespace lorvane::ui
