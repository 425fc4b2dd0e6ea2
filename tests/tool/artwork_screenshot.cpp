// "artwork": a contact sheet of every shipped picture of the shell, each with
// its file name under it; a file that is missing or does not load leaves its
// cell empty but for the name.
#include <QColor>
#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "tool/screenshots.h"

namespace {

// Draws a grid of pictures with their names, to show at a glance which files load and how they
// look. The names are paths relative to the assets folder; the sheet loads them all once when it
// is built, and painting only lays out what was loaded. The array's size is written out, so adding
// a name means raising the 23 as well.
constexpr std::array<const char*, 23> ARTWORK_FILES = {
    "lorvane_mark.png",
    "opponent_mix_glass.png",
    "class_icons/death-knight.png",
    "class_icons/demon-hunter.png",
    "class_icons/druid.png",
    "class_icons/hunter.png",
    "class_icons/mage.png",
    "class_icons/paladin.png",
    "class_icons/priest.png",
    "class_icons/rogue.png",
    "class_icons/shaman.png",
    "class_icons/warlock.png",
    "class_icons/warrior.png",
    "astral_zodiac/affinity-atlas.png",
    "card_vault/vault_frame.png",
    "card_vault/vault_button.png",
    "catalog_glass_atlas.png",
    "catalog_bookmark_band.png",
    "catalog_book_spines.png",
    "login_splash.jpg",
    "arcane_dust.png",
    "derazaz_glass_installed.png",
    "advisor_silent_harbor_reference.png",
};
// advisor_mira_panorama.png is the 24th cell.
constexpr const char* LAST_FILE = "advisor_mira_panorama.png";

// Cells keep the order of the names and fill the grid row by row, with the extra last file at the
// end.
class ArtworkSheet : public QWidget {
public:
    explicit ArtworkSheet(const std::filesystem::path& assets) {
        setObjectName(QStringLiteral("artworkSheet"));
        setAccessibleName(QStringLiteral("Artwork contact sheet"));
        std::vector<const char*> names(ARTWORK_FILES.begin(), ARTWORK_FILES.end());
        names.push_back(LAST_FILE);
        for (const char* name : names) {
            // A file that cannot be loaded gives a null pixmap, not an error, and its cell is kept
            // so that the others do not move up.
            cells_.push_back({QString::fromLatin1(name), QPixmap(QString::fromStdString((assets / name).string()))});
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), QColor(36, 40, 52));
        constexpr int columns = 6;
        // Rounds up so that a part-filled row still counts: 24 cells give (24 + 5) / 6 = 4 rows,
        // and a 25th would give 5.
        const int rows = (static_cast<int>(cells_.size()) + columns - 1) / columns;
        const double cell_w = width() / static_cast<double>(columns);
        const double cell_h = height() / static_cast<double>(rows);
        QFont font = p.font();
        font.setPixelSize(13);
        p.setFont(font);
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            // Cell 8, for example, falls in column 8 % 6 = 2 and row 8 / 6 = 1, both counted from
            // zero.
            const QRectF cell((static_cast<int>(i) % columns) * cell_w, (static_cast<int>(i) / columns) * cell_h,
                              cell_w, cell_h);
            // The wider bottom margin of 34 pixels keeps the picture clear of the name, which
            // starts 30 pixels above the cell's lower edge.
            const QRectF picture = cell.adjusted(10, 10, -10, -34);
            // A checker behind each picture shows its transparency.
            p.fillRect(picture, QColor(70, 74, 86));
            const auto& [name, pixmap] = cells_[i];
            if (!pixmap.isNull()) {
                // Fits the whole picture without distortion: 400 x 200 in a 200 x 150 space
                // becomes 200 x 100, then gets centred. Small pictures are enlarged in the same
                // way.
                const QSizeF fitted = QSizeF(pixmap.size()).scaled(picture.size(), Qt::KeepAspectRatio);
                const QRectF target(picture.center().x() - fitted.width() / 2,
                                    picture.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
                p.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
            }
            p.setPen(QColor(230, 232, 238));
            // The names have no spaces to break at, so a long path may wrap at any character.
            p.drawText(QRectF(cell.left() + 4, cell.bottom() - 30, cell.width() - 8, 26),
                       Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWrapAnywhere, name);
        }
    }

private:
    std::vector<std::pair<QString, QPixmap>> cells_;
};

std::unique_ptr<QWidget> make(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<ArtworkSheet>(context.assets_root);
}

}  // namespace

LORVANE_SCREENSHOT("artwork", make);
