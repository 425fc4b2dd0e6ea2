#pragma once

// The register table's painted cells and the directory's artwork panel:
// FealtAction (the Fealt column: a framed "You", "Fealted" or "Fealt" that a
// left click flips), ArchetypeMedallions (the Classes column: up to three
// class medallions, or "Not qualified") and FealtArtwork (one image cropped
// to cover its area under a dark gradient). GUI thread only.

#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "ui/theme/deferred_picture.h"

namespace lorvane::ui {

class RosterCatalog;

// The Fealt cell's frame inset, left and right, top and bottom.
inline constexpr int FEALT_ACTION_INSET_X = 5;
inline constexpr int FEALT_ACTION_INSET_Y = 13;
inline constexpr const char* NOT_QUALIFIED_TEXT = "Not qualified";

class FealtAction : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The catalog names each row's player; it outlives the delegate.
    FealtAction(RosterCatalog* catalog, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The framed rectangle of a cell.
    [[nodiscard]] static QRectF frame_of(const QRect& cell);

private:
    RosterCatalog* catalog_;
};

class ArchetypeMedallions : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The class icons are read from the assets folder's "class_icons" once.
    ArchetypeMedallions(const std::filesystem::path& assets, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The medallions' diameter in a cell of that width (8 to 34).
    [[nodiscard]] static int diameter(int cell_width) noexcept;
    [[nodiscard]] const std::map<std::string, QPixmap>& icons() const noexcept { return icons_; }
    // The class's icon smoothly scaled to fit a square of that side, made
    // once per class and side (null for an unknown class).
    [[nodiscard]] const QPixmap& fitted_icon(const std::string& class_key, int side) const;

private:
    std::map<std::string, QPixmap> icons_;
    mutable std::map<std::pair<std::string, int>, QPixmap> fitted_;
};

class FealtArtwork : public QWidget {
    Q_OBJECT

public:
    // `file` is read once; a missing one leaves the fill and the gradient.
    explicit FealtArtwork(const std::filesystem::path& file, QWidget* parent = nullptr);

    [[nodiscard]] const QPixmap& image() const { return image_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DeferredPicture<QPixmap> image_;
};

}  // namespace lorvane::ui
