/*
 * Works out what the vault draws, without drawing anything: frame cells, tooltip texts and
 * position, and the strength of a button's glow. The tooltip text is read from loosely typed
 * records through the small field readers, which turn absent or unsuitable values into an empty
 * text, zero or a default instead of failing. The functions keep no state and can be called in any
 * order.
 */
#include "features/shell/vault_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "features/overlay/card_popup_layout.h"
#include "engine/catalog/dossier_texts.h"

namespace lorvane::shell {
namespace {

// A field's text: strings as they are, numbers in decimal; empty when the
// field is absent or null.
std::string vault_field_text(const Value& record, std::string_view key) {
    const Value* field = record.is_map() ? record.find(key) : nullptr;
    if (field == nullptr || field->is_null()) return {};
    if (field->is_string()) return field->as_string();
    return text_form(*field);
}

std::int64_t vault_field_count(const Value& record, std::string_view key) {
    const Value* field = record.is_map() ? record.find(key) : nullptr;
    if (field == nullptr) return 0;
    if (field->is_int()) return field->as_int();
    // A fractional count is cut towards zero, so 2.9 reads as 2. Infinity and NaN fall through to
    // 0, because converting them to an integer is undefined.
    if (field->is_double() && std::isfinite(field->as_double())) return static_cast<std::int64_t>(field->as_double());
    return 0;
}

// Absent or null: known. Otherwise the field's truth.
bool vault_ownership_known(const Value& ownership) {
    const Value* field = ownership.is_map() ? ownership.find("ownership_known") : nullptr;
    if (field == nullptr || field->is_null()) return true;
    if (field->is_bool()) return field->as_bool();
    if (field->is_number()) return field->as_double() != 0;
    // A non-empty string counts as true whatever it says, even "false".
    if (field->is_string()) return !field->as_string().empty();
    return true;
}

}  // namespace

std::array<SliceCell, 9> nine_slice_cells(int texture_width, int texture_height, const RectF& rect, double margin) {
    const double e = std::floor(0.23 * std::min(texture_width, texture_height));
    // Capping the margin at a third of the panel keeps the middle cells from turning negative. A
    // 30 x 90 panel with margin 20 gets corners of 10, leaving a middle column of 10.
    const double c = std::min({margin, rect.width / 3, rect.height / 3});
    const double tw = texture_width;
    const double th = texture_height;
    // Four cut lines bound three cells. A 64 x 128 texture gives e = floor(14.72) = 14, so the
    // cuts lie at 0, 14, 50, 64 across and 0, 14, 114, 128 down.
    const std::array<double, 4> sx{0, e, tw - e, tw};
    const std::array<double, 4> sy{0, e, th - e, th};
    const double right = rect.x + rect.width;
    const double bottom = rect.y + rect.height;
    const std::array<double, 4> tx{rect.x, rect.x + c, right - c, right};
    const std::array<double, 4> ty{rect.y, rect.y + c, bottom - c, bottom};
    std::array<SliceCell, 9> cells{};
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            cells[row * 3 + column] = {
                {sx[column], sy[row], sx[column + 1] - sx[column], sy[row + 1] - sy[row]},
                {tx[column], ty[row], tx[column + 1] - tx[column], ty[row + 1] - ty[row]}};
        }
    }
    return cells;
}

VaultTooltipText vault_tooltip_text(const Value& card, const Value& ownership) {
    VaultTooltipText text;
    text.title = vault_field_text(card, "name");
    if (text.title.empty()) text.title = vault_field_text(card, "id");
    if (text.title.empty()) text.title = VAULT_CARD_FALLBACK;

    std::string card_class = vault_field_text(card, "cardClass");
    if (card_class.empty()) card_class = VAULT_CLASS_FALLBACK;
    text.meta = title_case(vault_field_text(card, "rarity"));
    text.meta.append(VAULT_META_SEPARATOR).append(engine::class_name(ascii_upper(card_class)));

    const std::string rules = vault_field_text(card, "text");
    text.rules = rules.empty() ? std::string(VAULT_RULES_FALLBACK) : overlay::card_description(rules);
    // "[x]" marks a text broken by hand to fit the card's own frame; in the
    // tooltip's wider column those breaks would leave half of it empty, so
    // they read as blanks.
    if (rules.find("[x]") != std::string::npos) std::replace(text.rules.begin(), text.rules.end(), '\n', ' ');

    const std::int64_t count = vault_field_count(ownership, "owned");
    // Ownership that is not a map, or is an empty one, counts as known with a count of 0 and reads
    // "0 owned". An unknown ownership with a positive count is shown as a lower bound.
    if (vault_ownership_known(ownership)) {
        text.owned = std::to_string(count);
        text.owned.append(" owned   \u00b7   ")
            .append(thousands(vault_field_count(ownership, "dust")))
            .append(" base dust value");
    } else if (count > 0) {
        text.owned = "At least ";
        text.owned.append(std::to_string(count)).append(" owned \u00b7 Partial collection data");
    } else {
        text.owned = VAULT_OWNERSHIP_UNRESOLVED;
    }
    return text;
}

Point vault_tooltip_position(Point pointer, Size size, const Rect& available) {
    const int right = available.x + available.width - 1;
    const int bottom = available.y + available.height - 1;
    int x = pointer.x + 22;
    // In an area 800 wide from 0, the last column is 799. A tooltip 200 wide at pointer 700 would
    // end at 922, so it flips to 700 - 200 - 16 = 484.
    if (x + size.width > right) x = pointer.x - size.width - 16;
    int y = std::min(pointer.y + 16, bottom - size.height - 8);
    // These clamps come last so that the top-left corner wins: a tooltip larger than the area runs
    // over its right or bottom edge instead.
    x = std::max(x, available.x);
    y = std::max(y, available.y);
    return {x, y};
}

int vault_glow_alpha(double hover, bool checked) {
    // A checked button without hover gets floor(22.8) = 22, and full hover gives 38. Checked sets
    // a minimum and does not add to the hover.
    return static_cast<int>(std::floor(38 * std::max(hover, checked ? 0.6 : 0.0)));
}

}  // namespace lorvane::shell
