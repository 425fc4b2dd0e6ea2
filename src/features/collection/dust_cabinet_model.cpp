/*
 * Turns collection values into the dust cabinet's texts, and a screen area into its sizes. On the
 * text side, cabinet_queue rebuilds the suggestions, cabinet_summary needs that queue for its
 * note, and tile_texts words a single candidate. On the size side, cabinet_size comes first, and
 * its width and height are what reference_rect and cabinet_typography scale the reference canvas
 * by. No state is kept between calls, so a changed size means computing both again.
 */
#include "features/collection/dust_cabinet_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.h"

namespace lorvane::collection {
namespace {

// No value means unknown, which differs from 0: a negative number becomes a known 0, while a
// missing key or unreadable value stays unknown.
std::optional<std::int64_t> dust_cabinet_amount(const Value& holder) {
    if (!holder.is_map()) return std::nullopt;
    const Value* dust = holder.find("dust");
    if (dust == nullptr) return std::nullopt;
    const std::optional<std::int64_t> read = read_int(*dust);
    if (!read) return std::nullopt;
    return std::max<std::int64_t>(0, *read);
}

// Under the default rounding mode a half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives
// 4.
int dust_cabinet_round(double value) { return static_cast<int>(std::nearbyint(value)); }

int dust_cabinet_floor(double value) { return static_cast<int>(std::floor(value)); }

}  // namespace

// Both amounts must be known for the numeric texts. A balance of 400 against a cost of 1600 leaves
// 1200 needed and a bar at 400 of 1600.
CabinetSummary cabinet_summary(const Value& status, const Value& snapshot, const cards::DustQueue& queue) {
    CabinetSummary summary;
    summary.balance = dust_cabinet_amount(snapshot);
    summary.cost = dust_cabinet_amount(status);
    if (summary.balance && summary.cost) {
        const std::int64_t missing = std::max<std::int64_t>(0, *summary.cost - *summary.balance);
        summary.balance_text = thousands(*summary.balance) + " / " + thousands(*summary.cost) + " dust";
        summary.target_text = missing > 0 ? thousands(missing) + " dust needed" : std::string(DUST_READY);
    } else {
        summary.balance_text = DUST_BALANCE_UNKNOWN;
        summary.target_text = DUST_TARGET_UNKNOWN;
    }
    const std::int64_t cost = summary.cost.value_or(0);
    // At least 1, so the bar keeps a real range when the cost is 0 or unknown.
    summary.progress_maximum = std::max<std::int64_t>(1, cost);
    // Capped at the cost: 2000 dust towards 1600 fills the bar at 1600 and does not overrun it.
    summary.progress_value = std::min(summary.balance.value_or(0), cost);
    summary.empty_note = queue.candidates().size() > 0 ? DUST_NOTE_CANDIDATES : DUST_NOTE_NONE;
    return summary;
}

// Candidates are computed afresh from the current values; only the skipped set is carried over
// from the old queue.
cards::DustQueue cabinet_queue(const Value& registry, const Value& snapshot, const Value& metadata,
                               const Value& deck_cards, const cards::DustQueue& previous) {
    return cards::DustQueue(cards::dust_candidates(registry, snapshot, metadata, deck_cards), previous.skipped());
}

DustTileTexts tile_texts(const Value* candidate) {
    DustTileTexts texts;
    if (candidate == nullptr || !candidate->is_map()) {
        texts.name = "All caught up";
        texts.placeholder = "No more suggestions";
        texts.reason = "No other eligible cards in this collection.";
        texts.copy_accessible = "Copy card name";
        texts.skip_accessible = "Skip card";
        return texts;
    }
    // A missing or non-string field reads as an empty text, so an incomplete candidate still gives
    // a present tile.
    const auto text_of = [&](const char* key) {
        const Value* value = candidate->find(key);
        return value != nullptr && value->is_string() ? value->as_string() : std::string();
    };
    texts.present = true;
    texts.card_id = text_of("id");
    texts.name = text_of("name");
    texts.placeholder = texts.name;
    texts.copy_accessible = "Copy name: " + texts.name;
    texts.skip_accessible = "Skip " + texts.name;
    const Value* dust = candidate->find("dust");
    texts.amount = "+" + thousands(dust != nullptr ? read_int(*dust).value_or(0) : 0);
    // The plus sign and separator count: "+800" has 4 characters and keeps 42, "+1,600" has 6 and
    // gets 36. The limit matches the one in CabinetTypography::amount_for.
    texts.amount_base = texts.amount.size() > 4 ? 36 : 42;
    if (const Value* qualities = candidate->find("qualities"); qualities != nullptr && qualities->is_map()) {
        for (const auto& [quality, count] : qualities->as_map()) {
            if (!texts.copies.empty()) texts.copies += " · ";
            texts.copies += title_case(quality) + " ×" + text_form(count);
        }
    }
    texts.reason = text_of("reason");
    return texts;
}

// The tightest of three limits sets one common scale, which keeps the canvas's proportions. An
// area of 1024 x 768 is limited by its width, 984/1460, and gives 984 x 631 at offset 20, 68. An
// area under 40 pixels either way gives an empty size.
CabinetRect cabinet_size(const CabinetRect& available) {
    const double fit = std::max(0.0, std::min({static_cast<double>(DUST_CABINET_MAX_WIDTH) / DUST_CANVAS_WIDTH,
                                               (available.width - 40.0) / DUST_CANVAS_WIDTH,
                                               (available.height - 40.0) / DUST_CANVAS_HEIGHT}));
    const int width = std::min(DUST_CABINET_MAX_WIDTH, dust_cabinet_round(DUST_CANVAS_WIDTH * fit));
    const int height = std::min(DUST_CABINET_MAX_HEIGHT, dust_cabinet_round(DUST_CANVAS_HEIGHT * fit));
    // Halves rounding down for negative room too: -3 gives -2, where plain integer division would
    // give -1.
    const auto half = [](int room) { return room >= 0 ? room / 2 : -((-room + 1) / 2); };
    return CabinetRect{available.x + half(available.width - width), available.y + half(available.height - height),
                       width, height};
}

// Position and extent are rounded separately, so a right edge can differ from its own scaled
// value. At half size, x 5 and w 5 become 2 and 2, ending at 4, though 10 scales to 5.
CabinetRect reference_rect(int x, int y, int w, int h, int width, int height) {
    const double sx = static_cast<double>(width) / DUST_CANVAS_WIDTH;
    const double sy = static_cast<double>(height) / DUST_CANVAS_HEIGHT;
    return CabinetRect{dust_cabinet_round(x * sx), dust_cabinet_round(y * sy), dust_cabinet_round(w * sx),
                       dust_cabinet_round(h * sy)};
}

CabinetTypography cabinet_typography(int width, int height) {
    CabinetTypography t;
    // Capped at 1, so these sizes never grow past their reference values; the smaller ratio
    // decides when the two differ.
    const double s = std::min({1.0, static_cast<double>(width) / DUST_CANVAS_WIDTH,
                               static_cast<double>(height) / DUST_CANVAS_HEIGHT});
    const double sx = static_cast<double>(width) / DUST_CANVAS_WIDTH;
    // Text sizes round down and have a minimum, while scaled rounds to nearest and has none. At
    // 1240 x 795 a reference 28 gives a card_name of 23 but a copy_icon of 24.
    const auto sized = [s](int minimum, int size) { return std::max(minimum, dust_cabinet_floor(size * s)); };
    const auto scaled = [s](int size) { return dust_cabinet_round(size * s); };
    t.scale = s;
    t.title = sized(14, 72);
    t.heading = sized(14, 44);
    t.deck_title = sized(14, 48);
    t.balance = sized(14, 24);
    t.target = sized(14, 24);
    t.target_icon = {scaled(28), scaled(40)};
    t.tile_icon = {scaled(32), scaled(44)};
    t.tile_margins = {scaled(18), scaled(16), scaled(18), scaled(18)};
    t.detail_top = scaled(26);
    t.detail_right = scaled(8);
    t.detail_spacing = scaled(18);
    t.card_name = sized(14, 28);
    t.card_name_height = std::max(44, scaled(90));
    t.amount_short = sized(19, 42);
    t.amount_long = sized(19, 36);
    t.detail_text = sized(11, 19);
    t.button = sized(12, 24);
    t.button_height = std::max(30, scaled(64));
    t.copy_icon = scaled(28);
    // These two follow the width alone and are not capped at 1, unlike the sizes above.
    t.reference_note = std::max(11, dust_cabinet_round(19 * sx));
    t.reference_footer = std::max(10, dust_cabinet_round(17 * sx));
    return t;
}

// The minimum of 105 decides below a height of 520; at 795 the result is 160.
int header_height(int height) { return std::max(105, dust_cabinet_floor(0.202 * height)); }

int top_margin(int height) { return dust_cabinet_floor(0.081 * height); }

// Different spellings meet in one key: "Demon Hunter" and "demon_hunter" both give "DEMONHUNTER".
std::string crest_class_key(std::string_view deck_class) {
    std::string key;
    for (const char c : ascii_upper(deck_class)) {
        if (c != ' ' && c != '_') key.push_back(c);
    }
    return key;
}

}  // namespace lorvane::collection
