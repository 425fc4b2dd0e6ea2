#pragma once

// BookArtworkSource: the themed logbook behind a player's book. One atlas per
// art key (the neutral book and one per class, all in the same 1586 x 992
// composition) lives in `fealt_book/modular/` of the assets folder; each of the
// three decorative zones (hero, desk props, compass) is cut from the atlas of
// its own art key, so one zone's class never reaches the other two nor the
// compass aperture. Atlases and zones are made lazily and kept for the life of
// the source. GUI thread only.

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QString>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

class QPainter;

namespace lorvane::ui {

// The design canvas of the book, in units.
inline constexpr int BOOK_CANVAS_WIDTH = 1586;
inline constexpr int BOOK_CANVAS_HEIGHT = 992;
// The round aperture of the compass, where the book shows live figures.
inline constexpr QRect COMPASS_CENTER{1010, 215, 250, 210};

// The error text of a zone role other than "hero", "props" and "compass".
inline constexpr std::string_view UNKNOWN_BOOK_ARTWORK_ROLE = "Unknown book artwork role: ";

// One zone cut from a class atlas: where it goes on the canvas and its
// feathered, premultiplied image of the bounds' size.
struct BookLayer {
    QRect bounds;
    QImage image;
};

class BookArtworkSource {
public:
    // `assets` is the application's assets folder.
    explicit BookArtworkSource(std::filesystem::path assets);

    // The atlas of the value's art key stretched to exactly 1586 x 992; a null
    // pixmap when its file is missing or unreadable.
    [[nodiscard]] QPixmap atlas(const Value& value);

    // The zone `role` ("hero", "props" or "compass") of the value's atlas;
    // nothing for NEUTRAL or a missing atlas. ValueError for any other role.
    [[nodiscard]] std::optional<BookLayer> layer(std::string_view role, const Value& value);

    // Draws the themed book into a painter already in canvas units: the
    // neutral book (when present), the aperture shade, then the zones of the
    // signature's hero, props and compass keys.
    void paint(QPainter& painter, const std::array<std::string, 3>& signature);

private:
    [[nodiscard]] QPixmap atlas_of_key(const std::string& key);

    std::filesystem::path modular_;
    QHash<QString, QPixmap> atlases_;
    QHash<QString, BookLayer> layers_;
};

}  // namespace lorvane::ui
