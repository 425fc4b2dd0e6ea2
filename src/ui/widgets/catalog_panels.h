#pragma once

// The catalog pages' painted pieces: the tones of the leather spines and the
// regions of the smoked-glass artwork atlas.

#include <QPixmap>
#include <QRect>

#include <filesystem>
#include <optional>

class QVariant;

namespace lorvane::ui {

enum class SpineTone { navy, wine, teal };

// "navy", "wine" or "teal"; anything else is navy.
[[nodiscard]] SpineTone spine_tone(const QVariant& value);

// A region of the glass atlas, given in its 1672 by 941 reference
// coordinates, cut once; null when the atlas is missing.
[[nodiscard]] QPixmap glass_art(const QRect& region,
                                const std::optional<std::filesystem::path>& assets_root = std::nullopt);

}  // namespace lorvane::ui
