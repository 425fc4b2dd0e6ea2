#pragma once

// The vault's framed panel: navy glass under a nine-slice ornamented frame
// from the shipped card_vault textures. A missing texture leaves plain glass.

#include <QPixmap>
#include <QRectF>

#include <filesystem>
#include <optional>
#include <string_view>

class QPainter;

namespace lorvane::ui::vault {

inline constexpr std::string_view VAULT_FRAME = "vault_frame";
inline constexpr std::string_view VAULT_BUTTON_FRAME = "vault_button";

// Makes "Bahnschrift", which the vault's painters name, available; the
// work is done on the first call only. GUI thread only.
void ensure_vault_fonts();

// card_vault/<name>.png of the assets folder through the shared image cache;
// null when it is missing.
[[nodiscard]] QPixmap texture(std::string_view name,
                              const std::optional<std::filesystem::path>& assets_root = std::nullopt);

// One panel into `rect`: the glass (highlighted with radius 11 for the
// button frame, else radius 18), then the frame's nine cells at 0.42 of the
// painter's opacity inside the same rounded outline. The painter is left as
// it was given.
void draw_panel(QPainter& painter, const QRectF& rect, std::string_view name = VAULT_FRAME, double margin = 30,
                const std::optional<std::filesystem::path>& assets_root = std::nullopt);

}  // namespace lorvane::ui::vault
