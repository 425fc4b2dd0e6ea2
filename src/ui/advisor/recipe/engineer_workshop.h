#pragma once

// The workshop scene of Professor Derazaz at the top of the recipe
// controls: the artwork scaled to the scene's height and darkened on the
// text side, with the eyebrow, the name and the workshop dialogue. The
// scene is placed from the artwork's size alone; the artwork is decoded when
// the scene is first painted.

#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/theme/deferred_pixmap.h"

class QLabel;

namespace lorvane::ui {

class SourceControlView;

inline constexpr const char* WORKSHOP_ART = "derazaz_glass_installed.png";

class EngineerWorkshop : public QWidget {
    Q_OBJECT

public:
    explicit EngineerWorkshop(QWidget* parent = nullptr,
                              const std::optional<std::filesystem::path>& assets_root = std::nullopt);

    // The dialogue of the workshop model made from the controls.
    void set_recipe(const std::vector<SourceControlView*>& sources);

    [[nodiscard]] QLabel* dialogue() const noexcept { return dialogue_; }
    [[nodiscard]] QWidget* text_block() const noexcept { return text_block_; }
    [[nodiscard]] const QRectF& art_rect() const noexcept { return art_rect_; }
    [[nodiscard]] bool has_art() const { return !art().isNull(); }
    // Starts decoding the artwork on a thread of its own, once, so that the
    // first paint finds it; without it the first paint decodes it.
    void read_art_ahead();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_art();
    // The artwork, decoded on first use.
    [[nodiscard]] const QPixmap& art() const;

    std::string art_path_;
    // The artwork's size as its file states it; invalid: no readable image.
    QSize art_size_;
    mutable std::optional<QPixmap> art_;
    std::optional<DeferredPixmap> art_ahead_;
    QRectF art_rect_;
    QWidget* text_block_ = nullptr;
    QLabel* eyebrow_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* dialogue_ = nullptr;
};

}  // namespace lorvane::ui
