#pragma once

// The inks of the catalog book's deck page. The page is a light parchment, so
// every text painted on it uses a dark ink; a class accent is darkened in its
// own hue until it reads against the parchment.

namespace lorvane::catalog {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The parchment behind the header frames, and its darkest part: the card
// well under the panel's navy wash.
inline constexpr Rgb PARCHMENT_HEADER{226, 208, 168};
inline constexpr Rgb PARCHMENT_WELL{168, 152, 118};

// Body ink (titles, card names, counts), its softer companion (captions,
// axis labels) and the gilt ink of the dust cost and anchor line.
inline constexpr Rgb INK{46, 33, 20};
inline constexpr Rgb INK_SOFT{60, 43, 27};
inline constexpr Rgb INK_GILT{70, 42, 8};
// A hovered card name.
inline constexpr Rgb INK_HOVER{80, 36, 6};

// The WCAG contrast ratio of two colours, 1 to 21.
[[nodiscard]] double contrast_ratio(Rgb a, Rgb b) noexcept;

// The colour scaled towards black in its own hue until its contrast with the
// background is at least the minimum (unchanged when it already is).
[[nodiscard]] Rgb ink_against(Rgb colour, Rgb background, double minimum = 4.5) noexcept;

// "#rrggbb" to a colour; black for anything else.
[[nodiscard]] Rgb parse_rgb(const char* hex) noexcept;

}  // namespace lorvane::catalog
