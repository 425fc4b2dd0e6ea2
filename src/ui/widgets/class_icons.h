#pragma once

// The round class icons of deck rows, wheels, legends and filters, and the
// constellation icons of deck variants cut from the shared atlas.

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QRectF>
#include <QSize>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

// Each class key's icon file in the assets folder "class_icons".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> CLASS_ICON_FILENAMES{{
    {"DEATHKNIGHT", "death-knight.png"},
    {"DEMONHUNTER", "demon-hunter.png"},
    {"DRUID", "druid.png"},
    {"HUNTER", "hunter.png"},
    {"MAGE", "mage.png"},
    {"PALADIN", "paladin.png"},
    {"PRIEST", "priest.png"},
    {"ROGUE", "rogue.png"},
    {"SHAMAN", "shaman.png"},
    {"WARLOCK", "warlock.png"},
    {"WARRIOR", "warrior.png"},
}};

// The letters shown when a class's icon file is missing.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> CLASS_FALLBACK{{
    {"DEATHKNIGHT", "DK"},
    {"DEMONHUNTER", "DH"},
    {"DRUID", "D"},
    {"HUNTER", "H"},
    {"MAGE", "M"},
    {"PALADIN", "P"},
    {"PRIEST", "P"},
    {"ROGUE", "R"},
    {"SHAMAN", "S"},
    {"WARLOCK", "W"},
    {"WARRIOR", "W"},
}};

// The constellations of the atlas, row by row from the top left.
inline constexpr std::array<std::string_view, 12> CONSTELLATION_ORDER{
    "WARRIOR", "PALADIN", "HUNTER",      "ROGUE",       "PRIEST", "SHAMAN",
    "MAGE",    "WARLOCK", "DEMONHUNTER", "DEATHKNIGHT", "DRUID",  "MONK",
};

inline constexpr std::string_view CONSTELLATION_ATLAS = "astral_zodiac/affinity-atlas.png";

// The class's icon file (found by the upper-cased text); none for a class
// outside CLASS_ICON_FILENAMES.
[[nodiscard]] std::optional<std::filesystem::path> class_icon_path(
    std::string_view card_class, const std::optional<std::filesystem::path>& assets_root = std::nullopt);

// The icon file's pixmap through the shared image cache; null when the class
// has no icon or its file is missing or unreadable.
[[nodiscard]] QPixmap class_icon_pixmap(std::string_view card_class,
                                        const std::optional<std::filesystem::path>& assets_root = std::nullopt);

// Where a label of that size draws an icon of that size: fitted within
// max(12, width - 2) by max(12, height - 2), centred, raised by 1 pixel.
[[nodiscard]] QRectF icon_target_rect(QSize label, QSize icon);

// A class icon over a soft round shadow; the class's letters (or "?") when
// it has no icon.
class ClassIconLabel : public QLabel {
public:
    ClassIconLabel(cards::HearthstoneJsonCache* art_cache, std::string_view card_class, QWidget* parent = nullptr,
                   std::optional<std::filesystem::path> assets_root = std::nullopt);

    void set_card_class(std::string_view card_class);
    [[nodiscard]] const std::string& card_class() const noexcept { return card_class_; }
    [[nodiscard]] const QPixmap& icon() const noexcept { return icon_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    cards::HearthstoneJsonCache* art_cache_;  // kept for the callers; drawing uses the package icons
    std::string card_class_;
    std::optional<std::filesystem::path> assets_root_;
    QPixmap icon_;
};

// The class's constellation cut from the atlas (greyed when disabled),
// through the shared cache; null when the atlas is missing. A class outside
// CONSTELLATION_ORDER is a ValueError.
[[nodiscard]] QPixmap constellation_pixmap(std::string_view card_class, bool disabled = false,
                                           const std::optional<std::filesystem::path>& assets_root = std::nullopt);
[[nodiscard]] QIcon constellation_icon(std::string_view card_class, bool disabled = false,
                                       const std::optional<std::filesystem::path>& assets_root = std::nullopt);
// The name the catalog pages use for constellation_icon.
[[nodiscard]] QIcon affinity_icon(std::string_view card_class, bool disabled = false,
                                  const std::optional<std::filesystem::path>& assets_root = std::nullopt);

}  // namespace lorvane::ui
