#pragma once

// The rules of the vault's painted surfaces: the nine cells of a framed
// panel, the texts and the place of the card tooltip, and the glow of a
// hovered or checked vault button.

#include <array>
#include <string>

#include "base/value.h"
#include "features/shell/canvas_geometry.h"
#include "features/shell/catalog_geometry.h"

namespace lorvane::shell {

inline constexpr const char* VAULT_CARD_FALLBACK = "Card";
inline constexpr const char* VAULT_RULES_FALLBACK = "Select to inspect this card.";
inline constexpr const char* VAULT_CLASS_FALLBACK = "Neutral";
inline constexpr const char* VAULT_META_SEPARATOR = "  \u00b7  ";
inline constexpr const char* VAULT_OWNERSHIP_UNRESOLVED = "Ownership unresolved";

// One cell of a nine-slice frame: where in the texture, where in the panel.
struct SliceCell {
    RectF source;
    RectF target;
    bool operator==(const SliceCell&) const = default;
};

// The nine cells, row by row from the top left: the texture cut at
// floor(0.23 x its shorter side) from each edge, the panel at
// min(margin, width / 3, height / 3).
[[nodiscard]] std::array<SliceCell, 9> nine_slice_cells(int texture_width, int texture_height, const RectF& rect,
                                                        double margin);

struct VaultTooltipText {
    std::string title;
    std::string meta;
    std::string rules;
    std::string owned;
    bool operator==(const VaultTooltipText&) const = default;
};

// The four lines of a card's tooltip from its record (`name`, `id`,
// `rarity`, `cardClass`, `text`) and its ownership (`owned`, `dust`,
// `ownership_known`); fields that are absent fall back.
[[nodiscard]] VaultTooltipText vault_tooltip_text(const Value& card, const Value& ownership);

// The top-left corner of a tooltip of `size` shown for the pointer inside
// the available area (whose right and bottom are its last pixel column and
// row): right of and below the pointer, flipped left at the right edge,
// lifted at the bottom, never outside the area's top-left.
[[nodiscard]] Point vault_tooltip_position(Point pointer, Size size, const Rect& available);

// The alpha of a vault button's light: floor(38 x max(hover, 0.6 when checked)).
[[nodiscard]] int vault_glow_alpha(double hover, bool checked);

}  // namespace lorvane::shell
