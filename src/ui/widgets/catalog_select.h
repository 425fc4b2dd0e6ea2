#pragma once

// Themed drop-downs of the catalog pages. Their list opens as a real
// top-level window in screen coordinates, sized to the design canvas's
// current zoom at the select and kept inside the screen, so the canvas's
// scaling never shifts where the list shows or where its clicks land.

#include <QComboBox>
#include <QPixmap>
#include <QPointer>

#include <array>
#include <filesystem>
#include <optional>

#include "ui/canvas/dropdown_toggle_guard.h"
#include "ui/theme/deferred_picture.h"

class QFrame;
class QListView;

namespace lorvane::ui {

class CatalogSelect : public QComboBox, public FramedPopupPicker {
    Q_OBJECT

public:
    // The glass symbols come from the atlas below assets_root (the package
    // assets by default).
    explicit CatalogSelect(QWidget* parent = nullptr,
                           const std::optional<std::filesystem::path>& assets_root = std::nullopt);

    [[nodiscard]] QWidget* framed_popup() const override;
    [[nodiscard]] QListView* popup_list() const noexcept { return list_; }

    void showPopup() override;
    void hidePopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void make_popup();
    void choose(int row);

    // The three glass symbols, cut when first painted.
    DeferredPicture<std::array<QPixmap, 3>> symbols_;
    QPointer<QFrame> popup_;
    QListView* list_ = nullptr;
};

// The same popup list under the style sheet's standard combo-box face.
class CanvasSelect : public CatalogSelect {
    Q_OBJECT

public:
    explicit CanvasSelect(QWidget* parent = nullptr);

    // Keeps the face at least `design` pixels wide and as wide as its
    // longest entry needs, measured again whenever its style or font changes
    // (a style sheet applied later moves the arrow and the padding).
    void fit_width_to_entries(int design);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void apply_fitted_width();

    int design_width_ = -1;
};

}  // namespace lorvane::ui
