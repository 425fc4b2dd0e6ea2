// "overlay-art": the overlay panels' artwork in its three modes side by side:
// the night skin, the reference sheet alone (the skin left out) and an empty
// assets folder (glass frames, the anchor glyph and the vector gem).
#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <system_error>

#include "tool/screenshots.h"
#include "ui/overlay/lodge_art.h"
#include "ui/overlay/overlay_glyphs.h"

namespace {

using namespace lorvane::ui;
namespace fs = std::filesystem;

// Holds three LodgeArt objects, each reading its own folder, and paints four columns from them;
// the night skin is used twice, once for each side.
class OverlayArtSheet : public QWidget {
public:
    // The folder helpers run inside the initializer list, so each folder exists and is filled
    // before the LodgeArt over it is constructed. They are static because the widget's members are
    // not ready at that point.
    explicit OverlayArtSheet(const lorvane::tool::ScreenshotContext& context)
        : skin_(context.assets_root), sheet_(sheet_folder(context)), glass_(empty_folder(context)) {
        setObjectName(QStringLiteral("overlayArtSheet"));
        setAccessibleName(QStringLiteral("Overlay artwork sheet"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), QColor(40, 46, 52));
        // Columns are 330 wide and start 380 apart, which leaves gaps of 50. The last one ends at
        // 1180 + 330 = 1510 and the panels end at 70 + 560 = 630, so a smaller widget cuts them
        // off.
        column(p, skin_, 40, "Night skin", false);
        column(p, sheet_, 420, "Reference sheet", true);
        column(p, glass_, 800, "No artwork", false);
        column(p, skin_, 1180, "Night skin, opponent", true);
    }

private:
    // Builds an assets folder holding at most these three files, so LodgeArt finds no skin there.
    // Errors are ignored: a file that cannot be copied is simply absent and the picture is still
    // made.
    static fs::path sheet_folder(const lorvane::tool::ScreenshotContext& context) {
        const fs::path folder = context.profile_root / "overlay-art-sheet";
        std::error_code ignored;
        // Creates the subfolder along with its parent, because copy_file does not create folders
        // and the mage icon would fail to copy.
        fs::create_directories(folder / "class_icons", ignored);
        for (const char* name : {"overlay_lodge_reference.png", "hearthstone_mana_crystal.png",
                                 "class_icons/mage.png"}) {
            // Overwriting refreshes copies left in the profile by an earlier run; without it
            // copy_file would report an error and keep the old file.
            fs::copy_file(context.assets_root / name, folder / name, fs::copy_options::overwrite_existing, ignored);
        }
        return folder;
    }
    // Creates the folder but does not clear it, so nothing else may write to this name in the
    // profile.
    static fs::path empty_folder(const lorvane::tool::ScreenshotContext& context) {
        const fs::path folder = context.profile_root / "overlay-art-empty";
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        return folder;
    }

    // Paints one panel from the back to the front, so the background has to come before the
    // ornaments, banner and marks laid over it. The opponent form has a taller banner, 115 instead
    // of 97, and passes an empty class name to the emblem.
    static void column(QPainter& p, LodgeArt& art, double x, const char* title, bool opponent) {
        text(p, QRectF(x, 8, 330, 22), title, 15, TEXT_COLOUR, {.bold = true});
        const QRectF panel(x, 70, 330, 560);
        art.panel(p, panel, 0.9, opponent);
        art.ornaments(p, panel, opponent);
        art.banner(p, QRectF(panel.left(), panel.top(), panel.width(), opponent ? 115 : 97), opponent);
        art.emblem(p, QRectF(panel.left() + 14, panel.top() + 24, 60, 60), opponent ? "" : "MAGE");
        text(p, QRectF(panel.left() + 82, panel.top() + 38, panel.width() - 94, 25), opponent ? "OPPONENT" : "MAGE",
             17, QColor(0xf3, 0xe6, 0xc5), {.bold = true, .serif = true});
        art.mark(p, QRectF(panel.left() + 16, panel.top() + 150, 22, 22));
        art.mark(p, QRectF(panel.left() + 16, panel.top() + 190, 22, 22), MarkKind::estimated);
        const char* costs[] = {"1", "4", "10", "?"};
        // Gems 34 wide stand 50 apart, at offsets 60, 110, 160 and 210. The costs cover one digit,
        // two digits and a sign that is no number.
        for (int i = 0; i < 4; ++i) art.gem(p, QRectF(panel.left() + 60 + i * 50, panel.top() + 240, 34, 34), costs[i]);
        card_state_mark(p, QRectF(panel.left() + 60, panel.top() + 300, 24, 24), STATE_DEAD);
        card_state_mark(p, QRectF(panel.left() + 100, panel.top() + 300, 24, 24), STATE_BURNED);
    }

    LodgeArt skin_;
    LodgeArt sheet_;
    LodgeArt glass_;
};

std::unique_ptr<QWidget> make_overlay_art(lorvane::tool::ScreenshotContext& context) {
    context.own_window = true;
    return std::make_unique<OverlayArtSheet>(context);
}

}  // namespace

LORVANE_SCREENSHOT("overlay-art", make_overlay_art);
