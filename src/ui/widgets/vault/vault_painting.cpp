/*
 * Draws glass and lays a stretched frame texture over it. draw_panel fetches the image through
 * texture, takes matching source and target rectangles from shell::nine_slice_cells and scales
 * each non-empty pair on its own.
 */
#include "ui/widgets/vault/vault_painting.h"

#include <QPainter>
#include <QPainterPath>

#include <string>
#include <utility>
#include <vector>

#include "features/shell/vault_rules.h"
#include "ui/theme/fonts.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/theme/theme.h"

namespace lorvane::ui::vault {

void ensure_vault_fonts() {
    static bool ensured = false;
    if (ensured) return;
    std::vector<FontSpec> wanted;
    for (FontSpec& spec : application_font_specs())
        if (spec.family == QLatin1String("Bahnschrift")) wanted.push_back(std::move(spec));
    ensure_system_fonts(wanted);
    // Set after the work, so an exception on the way leaves the flag false and the next call tries
    // again.
    ensured = true;
}

QPixmap texture(std::string_view name, const std::optional<std::filesystem::path>& assets_root) {
    std::string file = "card_vault/";
    file.append(name).append(".png");
    return shared_pixmap_cache().from_file(package_asset(file, assets_root).string());
}

void draw_panel(QPainter& painter, const QRectF& rect, std::string_view name, double margin,
                const std::optional<std::filesystem::path>& assets_root) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool button = name == VAULT_BUTTON_FRAME;
    const double radius = button ? 11 : 18;
    paint_glass(painter, rect, button, radius);

    const QPixmap frame = texture(name, assets_root);
    if (!frame.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath outline;
        outline.addRoundedRect(rect, radius, radius);
        painter.setClipPath(outline, Qt::IntersectClip);
        // Multiplying keeps the caller's fade: a disabled button paints at 0.38, so its frame
        // comes out at 0.38 * 0.42, about 0.16.
        painter.setOpacity(painter.opacity() * 0.42);
        const auto cells =
            shell::nine_slice_cells(frame.width(), frame.height(), {rect.x(), rect.y(), rect.width(), rect.height()},
                                    margin);
        for (const shell::SliceCell& cell : cells) {
            // Empty cells must be skipped: QPainter takes a source size of zero or less to mean
            // the rest of the pixmap, which would paint a stray piece of the frame.
            if (cell.target.width <= 0 || cell.target.height <= 0 || cell.source.width <= 0 ||
                cell.source.height <= 0)
                continue;
            painter.drawPixmap(QRectF(cell.target.x, cell.target.y, cell.target.width, cell.target.height), frame,
                               QRectF(cell.source.x, cell.source.y, cell.source.width, cell.source.height));
        }
        painter.restore();
    }
    painter.restore();
}

}  // namespace lorvane::ui::vault
