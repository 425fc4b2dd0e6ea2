#include "ui/widgets/catalog_panels.h"

#include <QVariant>

#include "features/shell/catalog_geometry.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

SpineTone spine_tone(const QVariant& value) {
    const QString text = value.toString();
    if (text == QLatin1String("wine")) return SpineTone::wine;
    if (text == QLatin1String("teal")) return SpineTone::teal;
    return SpineTone::navy;
}

QPixmap glass_art(const QRect& region, const std::optional<std::filesystem::path>& assets_root) {
    ImagePixmapCache& cache = shared_pixmap_cache();
    const QPixmap atlas = cache.from_file(package_asset("catalog_glass_atlas.png", assets_root).string());
    if (atlas.isNull()) return {};
    const shell::Rect cut = shell::glass_region(region.x(), region.y(), region.width(), region.height(),
                                                atlas.width(), atlas.height());
    const StyleKey key(std::vector<StyleKey::Part>{std::string("catalog-glass"), static_cast<std::int64_t>(atlas.cacheKey()),
                                                   std::int64_t{cut.x}, std::int64_t{cut.y}, std::int64_t{cut.width},
                                                   std::int64_t{cut.height}});
    return cache.generated(key, [&] { return atlas.copy(cut.x, cut.y, cut.width, cut.height); });
}

}  // namespace lorvane::ui
