#pragma once

// The catalog-styled album frame, the class bookmarks and the keeper cameo
// of the collection.

#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace lorvane::ui {

// A frame painted from the glass artwork: its inner band stretched under a
// veil, its border as a nine-slice; a flat #152235 without the artwork.
class CollectionAlbum : public QFrame {
    Q_OBJECT

public:
    // The glass artwork's region in its 1672 by 941 reference space.
    static constexpr QRect GLASS_REGION{289, 415, 860, 476};

    explicit CollectionAlbum(QWidget* parent = nullptr,
                             std::optional<std::filesystem::path> assets_root = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::filesystem::path> assets_root_;
};

// A checkable class bookmark with a coloured left edge.
class ClassBookmark : public QPushButton {
    Q_OBJECT

public:
    ClassBookmark(const QString& title, const QString& key, const QString& accent, const QIcon& icon,
                  QWidget* parent = nullptr);

    [[nodiscard]] const QString& key() const noexcept { return key_; }

private:
    QString key_;
};

// The circular cameo of the collection's keeper.
class RirazPortrait : public QWidget {
    Q_OBJECT

public:
    explicit RirazPortrait(QWidget* parent = nullptr,
                           std::optional<std::filesystem::path> assets_root = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::filesystem::path> assets_root_;
};

}  // namespace lorvane::ui
