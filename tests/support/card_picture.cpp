/*
 * Draws a stand-alone card picture with cairo and returns it as PNG bytes or writes it to a file.
 * A JSON row becomes a CardFace, looked up by id in a list that is parsed once, and
 * card_picture_png paints that face from back to front: body, art, banner, gem, text plate, number
 * tokens. The art depends on a hash of the card id, so the same card gets the same pattern on each
 * run. The helpers share the cairo context, and each shape must use up its path before the next
 * one starts.
 */
#include "support/card_picture.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/json.h"
#include "cards/classes/class_colors.h"
#include "cards/classes/class_presentation.h"
#include "cards/collection/card_sets.h"
#include "support/fixtures.h"

namespace lorvane::test {

namespace {

constexpr double PICTURE_PI = 3.14159265358979323846;
constexpr const char* PICTURE_SERIF = "DejaVu Serif";
constexpr const char* PICTURE_SANS = "DejaVu Sans";

struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

// Reads "#RRGGBB" into channels from 0 to 1, so "#D5BC83" gives about 0.84, 0.74 and 0.51. Text of
// another length or without the # becomes mid grey, while a channel that does not start with a hex
// digit makes std::stoi throw.
Rgb rgb_of(std::string_view hex) {
    if (hex.size() != 7 || hex[0] != '#') return {0.5, 0.5, 0.5};
    const auto channel = [&](std::size_t at) { return std::stoi(std::string(hex.substr(at, 2)), nullptr, 16) / 255.0; };
    return {channel(1), channel(3), channel(5)};
}

// Towards white by `amount` (0 to 1), or towards black for a negative one.
Rgb shade(const Rgb& c, double amount) {
    // Moves each channel by a share of its distance to white: 0.2 with an amount of 0.45 becomes
    // 0.2 + 0.8 * 0.45 = 0.56. An amount of -0.45 keeps 55 percent of the channel instead.
    if (amount >= 0) return {c.r + (1 - c.r) * amount, c.g + (1 - c.g) * amount, c.b + (1 - c.b) * amount};
    const double keep = 1 + amount;
    return {c.r * keep, c.g * keep, c.b * keep};
}

void set_colour(cairo_t* cr, const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

struct GradientStop {
    double at = 0;
    Rgb colour;
};

// Makes the gradient of the stops the source; cairo keeps the pattern as
// long as it is the source.
void set_gradient(cairo_t* cr, cairo_pattern_t* pattern, std::initializer_list<GradientStop> stops) {
    for (const GradientStop& stop : stops) {
        cairo_pattern_add_color_stop_rgb(pattern, stop.at, stop.colour.r, stop.colour.g, stop.colour.b);
    }
    cairo_set_source(cr, pattern);
    // Gives up the caller's reference, as cairo_set_source has taken its own. The function
    // therefore uses up the pattern: callers pass a new one inline and must not touch it
    // afterwards.
    cairo_pattern_destroy(pattern);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double radius) {
    // Limited to half the shorter side, since larger corner arcs would overlap.
    const double r = std::min({radius, w / 2, h / 2});
    // Without a new sub-path, cairo would draw a line from the current point to the first arc. The
    // arcs run clockwise from the top right corner, and cairo joins them with the straight sides.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PICTURE_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PICTURE_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PICTURE_PI / 2, PICTURE_PI);
    cairo_arc(cr, x + r, y + r, r, PICTURE_PI, 3 * PICTURE_PI / 2);
    cairo_close_path(cr);
}

void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * PICTURE_PI);
    // Restored before the caller strokes, so that the uneven scale does not distort the line
    // width. The path survives, because it is not part of the state that cairo saves.
    cairo_restore(cr);
}

// FNV-1a of the card id: the seed of the art window's pattern.
std::uint32_t picture_seed(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which
        // would change the hash of non-ASCII text.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Up to two capital initials of the name's words (letters and digits only).
std::string picture_initials(std::string_view name) {
    std::string out;
    bool at_word = true;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool word_char = std::isalnum(byte) != 0;
        if (word_char && at_word && out.size() < 2) out.push_back(static_cast<char>(std::toupper(byte)));
        // An apostrophe does not start a new word, so "Al'Akir the Windlord" gives "AT" and not
        // "AA". The bytes of non-ASCII letters do not count as letters in the default C locale, so
        // a name made only of them ends as "?".
        at_word = !word_char && c != '\'';
    }
    return out.empty() ? std::string("?") : out;
}

// Text centred on (cx, cy) in the face, shrunk from `size` until it fits
// `max_width` (never below `least`); an outline of `outline` pixels first.
void centred_text(cairo_t* cr, std::string_view text, const char* family, bool bold, double size, double least,
                  double max_width, double cx, double cy, const Rgb& fill, double outline = 0,
                  const Rgb& outline_colour = {}) {
    const std::string utf8(text);
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_text_extents_t extents{};
    for (;;) {
        cairo_set_font_size(cr, size);
        cairo_text_extents(cr, utf8.c_str(), &extents);
        if (extents.x_advance <= max_width || size <= least) break;
        // The last step is cut to land exactly on the lower limit: from 33.75 the size falls by 1
        // to 10.75 and then to 10, not 9.75. At the limit the text is drawn even if it is still
        // too wide.
        size = std::max(least, size - 1);
    }
    const double x = cx - extents.x_advance / 2;
    // Centres the inked box and not the baseline. y_bearing is negative for ink above the
    // baseline: with -10 and a height of 12 the middle lies at -4, so the baseline goes to cy + 4.
    const double y = cy - (extents.y_bearing + extents.height / 2);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, utf8.c_str());
    if (outline > 0) {
        set_colour(cr, outline_colour);
        cairo_set_line_width(cr, outline);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // The path is kept for the fill, which then covers the inner half of the outline; of a 4
        // pixel outline, 2 pixels stay visible around the letters.
        cairo_stroke_preserve(cr);
    }
    set_colour(cr, fill);
    cairo_fill(cr);
}

// The art window's outline for the card type.
void art_window(cairo_t* cr, std::string_view type) {
    if (type == "MINION") {
        ellipse(cr, 128, 110, 78, 84);
    } else if (type == "WEAPON" || type == "HERO") {
        ellipse(cr, 128, 112, 80, 80);
    } else if (type == "LOCATION") {
        cairo_new_sub_path(cr);
        cairo_move_to(cr, 38, 190);
        cairo_line_to(cr, 38, 92);
        // With y pointing down, the angles from pi to 2 pi run over the top, from (38, 92) to
        // (218, 92), and so join the two upright sides as an arch.
        cairo_arc(cr, 128, 92, 90, PICTURE_PI, 2 * PICTURE_PI);
        cairo_line_to(cr, 218, 190);
        cairo_close_path(cr);
    } else {
        rounded_rect(cr, 40, 32, 176, 156, 16);
    }
}

// The art: a glow in the class accent, rays and rings placed by the seed and
// the initials as the emblem.
void paint_art(cairo_t* cr, const CardFace& face, const Rgb& base, const Rgb& accent) {
    const std::uint32_t seed = picture_seed(face.id);
    cairo_save(cr);
    art_window(cr, face.type);
    // Clipping uses up the path and holds until cairo_restore, so rays, rings and dots may reach
    // past the window. The window is traced again after the restore, where its border can be
    // stroked at full width.
    cairo_clip(cr);

    set_gradient(cr, cairo_pattern_create_radial(128, 96, 6, 128, 110, 120),
                 {{0, shade(accent, 0.45)}, {0.45, accent}, {1, shade(base, -0.55)}});
    cairo_paint(cr);

    // Different bits of the seed steer the parts: 5 to 11 rays, a turn of 0 to 359 degrees and 2
    // to 4 rings. Changing a shift or a modulus changes the picture of existing cards.
    const int rays = 5 + static_cast<int>(seed % 7);
    const double turn = static_cast<double>((seed >> 3) % 360) * PICTURE_PI / 180;
    for (int i = 0; i < rays; ++i) {
        const double a = turn + 2 * PICTURE_PI * i / rays;
        cairo_move_to(cr, 128, 110);
        // Each wedge fills 0.55 of half its share of the circle. With 5 rays they start 72 degrees
        // apart and are 19.8 degrees wide, so they never touch.
        cairo_arc(cr, 128, 110, 150, a, a + PICTURE_PI / rays * 0.55);
        cairo_close_path(cr);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_fill(cr);

    const int rings = 2 + static_cast<int>((seed >> 9) % 3);
    cairo_set_line_width(cr, 2.2);
    for (int i = 0; i < rings; ++i) {
        cairo_new_sub_path(cr);
        // The base radius grows by 19 a ring while the seed adds at most 6, so the rings stay
        // apart: the first lies between 34 and 40, the second between 53 and 59.
        cairo_arc(cr, 128, 110, 34.0 + i * 19.0 + static_cast<double>((seed >> (12 + i)) % 7), 0, 2 * PICTURE_PI);
    }
    set_colour(cr, shade(accent, 0.6), 0.28);
    cairo_stroke(cr);

    for (int i = 0; i < 9; ++i) {
        // Hashing the id with the index gives each dot its own value, from which x falls in 44 to
        // 211, y in 36 to 185 and the radius between 1.2 and 3.2.
        const std::uint32_t s = picture_seed(face.id + std::to_string(i));
        const double x = 44 + static_cast<double>(s % 168);
        const double y = 36 + static_cast<double>((s >> 8) % 150);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, 1.2 + static_cast<double>((s >> 16) % 3), 0, 2 * PICTURE_PI);
    }
    cairo_set_source_rgba(cr, 1, 0.97, 0.86, 0.55);
    cairo_fill(cr);

    centred_text(cr, picture_initials(cards::card_name_shown(face.name)), PICTURE_SERIF, true, 54, 26, 110, 128, 104,
                 {0.99, 0.97, 0.92}, 5, shade(base, -0.7));
    cairo_restore(cr);

    art_window(cr, face.type);
    cairo_set_line_width(cr, 5);
    set_colour(cr, {0.42, 0.33, 0.18});
    // Keeps the path so that the narrower light line can be laid over the dark one, leaving a dark
    // edge on both sides.
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, 2.2);
    set_colour(cr, rgb_of("#D5BC83"));
    cairo_stroke(cr);
}

// Common cards and unknown rarities share the pale grey. Empty and "FREE" do not get here, as
// card_picture_png draws no gem for them.
Rgb rarity_colour(std::string_view rarity) {
    if (rarity == "RARE") return rgb_of("#3D8BFF");
    if (rarity == "EPIC") return rgb_of("#B35CFF");
    if (rarity == "LEGENDARY") return rgb_of("#FF9A1F");
    return rgb_of("#DCE0E6");
}

std::string picture_type_name(std::string_view type) {
    if (type == "MINION") return "Minion";
    if (type == "SPELL") return "Spell";
    if (type == "WEAPON") return "Weapon";
    if (type == "HERO") return "Hero";
    if (type == "LOCATION") return "Location";
    return "Card";
}

// A round number token: the cost, attack or health.
void number_token(cairo_t* cr, double cx, double cy, double radius, const Rgb& light, const Rgb& dark,
                  std::int64_t value) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * PICTURE_PI);
    // The inner circle sits up and to the left of the centre, which puts the highlight there and
    // makes the token look domed.
    set_gradient(cr, cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.35, 2, cx, cy, radius),
                 {{0, light}, {1, dark}});
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 3);
    set_colour(cr, shade(dark, -0.6));
    cairo_stroke(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, radius - 3.5, 0, 2 * PICTURE_PI);
    cairo_set_line_width(cr, 1.2);
    set_colour(cr, shade(light, 0.5), 0.8);
    cairo_stroke(cr);
    // Text size and width limit follow the radius: 27 gives a size of 33.75 and a limit of 45.9,
    // so longer numbers shrink to stay inside.
    centred_text(cr, std::to_string(value), PICTURE_SANS, true, radius * 1.25, 10, radius * 1.7, cx, cy,
                 {1, 1, 1}, 4, {0.05, 0.05, 0.08});
}

// Cairo hands over the PNG in pieces, so each call must append to the string behind closure and
// not replace it.
cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// A missing key or a value of the wrong type leaves text empty and a number unset. Unset differs
// from 0: a cost of 0 still gets a token, an absent one gets none.
CardFace card_face(const Value& row) {
    CardFace face;
    const auto text = [&](const char* key) {
        const Value* value = row.find(key);
        return value != nullptr && value->is_string() ? value->as_string() : std::string();
    };
    const auto number = [&](const char* key) -> std::optional<std::int64_t> {
        const Value* value = row.find(key);
        if (value == nullptr || !value->is_int()) return std::nullopt;
        return value->as_int();
    };
    face.id = text("id");
    face.name = text("name");
    face.cost = number("cost");
    face.card_class = text("cardClass");
    face.rarity = text("rarity");
    face.type = text("type");
    face.attack = number("attack");
    face.health = number("health");
    // One field holds whichever number belongs at the lower right: health first, then durability,
    // and armor only for heroes.
    if (!face.health) face.health = number("durability");
    if (!face.health && face.type == "HERO") face.health = number("armor");
    return face;
}

CardFace real_card_face(std::string_view card_id) {
    // Built on the first call and kept for the whole run. std::less<> lets find take the
    // string_view without making a string.
    static const std::map<std::string, CardFace, std::less<>> faces = [] {
        std::map<std::string, CardFace, std::less<>> map;
        const Value list = parse_json(read_file(shared_fixture("cards/build-240397/cards.collectible.json")));
        for (const Value& row : list.items()) {
            CardFace face = card_face(row);
            // Rows without an id are skipped, and of rows with the same id the first one stays, as
            // emplace does not overwrite.
            if (!face.id.empty()) map.emplace(face.id, std::move(face));
        }
        return map;
    }();
    if (const auto found = faces.find(card_id); found != faces.end()) return found->second;
    CardFace unknown;
    unknown.id = std::string(card_id);
    unknown.name = "Unknown card";
    return unknown;
}

std::string card_picture_png(const CardFace& face) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, CARD_PICTURE_WIDTH, CARD_PICTURE_HEIGHT),
        &cairo_surface_destroy);
    // Declared after the surface, so the context is destroyed first. cairo_create reports a failed
    // surface through the context's status and does not return null, so the one check below covers
    // both.
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), &cairo_destroy);
    cairo_t* cr = context.get();
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("Cannot draw a card picture");

    const Value& theme = cards::class_theme(face.card_class);
    const Rgb base = rgb_of(theme["base"].as_string());
    const Rgb accent = rgb_of(theme["accent"].as_string());
    const double radius = face.type == "SPELL" ? 26 : face.type == "WEAPON" ? 12 : 20;

    // The card body: a frame in the class colours around a dark plate.
    rounded_rect(cr, 16, 14, 224, 360, radius);
    set_gradient(cr, cairo_pattern_create_linear(0, 14, 0, 374),
                 {{0, shade(accent, 0.15)}, {0.5, base}, {1, shade(base, -0.45)}});
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 3);
    set_colour(cr, shade(base, -0.7));
    cairo_stroke(cr);
    // The inner line lies 10 pixels inside the edge and has a corner radius smaller by 8: 18 for
    // spells, 4 for weapons and 12 for the rest.
    rounded_rect(cr, 26, 24, 204, 340, std::max(4.0, radius - 8));
    cairo_set_line_width(cr, 1.5);
    set_colour(cr, shade(accent, 0.35), 0.7);
    cairo_stroke(cr);

    paint_art(cr, face, base, accent);

    // The name banner across the card.
    cairo_new_sub_path(cr);
    cairo_move_to(cr, 22, 200);
    cairo_curve_to(cr, 80, 190, 176, 190, 234, 200);
    cairo_line_to(cr, 234, 232);
    cairo_curve_to(cr, 176, 222, 80, 222, 22, 232);
    cairo_close_path(cr);
    set_gradient(cr, cairo_pattern_create_linear(0, 192, 0, 232), {{0, rgb_of("#3A2E1F")}, {1, rgb_of("#17110A")}});
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    set_colour(cr, rgb_of("#C9AE72"));
    cairo_stroke(cr);
    centred_text(cr, cards::card_name_shown(face.name), PICTURE_SERIF, true, 19, 10, 190, 128, 211, rgb_of("#F6EDD6"), 2.5,
                 {0.05, 0.04, 0.02});

    // The rarity gem under the banner.
    if (!face.rarity.empty() && face.rarity != "FREE") {
        cairo_new_sub_path(cr);
        cairo_move_to(cr, 128, 228);
        cairo_line_to(cr, 141, 241);
        cairo_line_to(cr, 128, 254);
        cairo_line_to(cr, 115, 241);
        cairo_close_path(cr);
        set_colour(cr, rarity_colour(face.rarity));
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 2);
        set_colour(cr, {0.1, 0.08, 0.05});
        cairo_stroke(cr);
    }

    // The text plate: the class and the type.
    rounded_rect(cr, 42, 258, 172, 84, 12);
    set_colour(cr, rgb_of("#E9DEC3"), 0.93);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    set_colour(cr, rgb_of("#8A7548"));
    cairo_stroke(cr);
    // Classes without a display name are labelled "Neutral".
    const std::optional<std::string_view> class_name = cards::class_display_name(face.card_class);
    centred_text(cr, class_name ? std::string(*class_name) : std::string("Neutral"), PICTURE_SERIF, true, 16, 9, 150,
                 128, 286, rgb_of("#3A2A18"));
    centred_text(cr, picture_type_name(face.type), PICTURE_SANS, false, 14, 9, 150, 128, 312, rgb_of("#5B4A32"));

    // Cost top left; attack and health (durability, armor) at the foot.
    if (face.cost) number_token(cr, 40, 40, 27, rgb_of("#8EC0FF"), rgb_of("#1E4FB4"), *face.cost);
    if (face.attack) number_token(cr, 42, 346, 24, rgb_of("#FFE08A"), rgb_of("#B7791F"), *face.attack);
    if (face.health) {
        // Weapons and heroes can show durability or armor here, so they get a grey token instead
        // of the red one for health.
        const bool grey = face.type == "WEAPON" || face.type == "HERO";
        number_token(cr, 214, 346, 24, grey ? rgb_of("#E4E7EC") : rgb_of("#FF8A70"),
                     grey ? rgb_of("#5E6673") : rgb_of("#9B1D12"), *face.health);
    }

    // Finishes pending drawing before the pixels are read for the PNG.
    cairo_surface_flush(surface.get());
    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), &append_png_bytes, &png) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("Cannot write a card picture");
    }
    return png;
}

void write_card_picture(const std::filesystem::path& path, std::string_view card_id) {
    // A bare file name has an empty parent path, which cannot be created as a folder.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << card_picture_png(real_card_face(card_id));
    // Also catches a failed open, because the stream keeps its error state and ignores the write.
    // The file is opened before the picture is drawn, so an exception from the drawing leaves an
    // empty file behind.
    if (!out) throw std::runtime_error("Cannot write " + path.string());
}

}  // namespace lorvane::test
