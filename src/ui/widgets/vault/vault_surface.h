#pragma once

// Vault panels: a frame that paints itself as one framed glass panel, and
// the filter panel that reports each time it is hidden.

#include <QFrame>

#include <filesystem>
#include <optional>

namespace lorvane::ui {

class VaultSurface : public QFrame {
    Q_OBJECT

public:
    explicit VaultSurface(QWidget* parent = nullptr,
                          std::optional<std::filesystem::path> assets_root = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::filesystem::path> assets_root_;
};

class VaultFilterPanel : public VaultSurface {
    Q_OBJECT

public:
    using VaultSurface::VaultSurface;

Q_SIGNALS:
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;
};

}  // namespace lorvane::ui
