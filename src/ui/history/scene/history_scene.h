#pragma once

// The archive pieces of the Match History tab: the CANCELLED ink stamp of a
// history table's exclusion column, the ledger keeper's banner and a framed
// archive surface for a handwritten table. GUI thread only.

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include <filesystem>
#include <optional>

#include "ui/theme/deferred_pixmap.h"

class QLabel;

namespace lorvane::ui {

// Makes "Segoe Print" available from the system font folder when it is not
// installed. Off the application's thread a StateError.
void load_handwriting_font();

// The stamp's ink and opacity for its state.
[[nodiscard]] QColor history_stamp_ink(bool active, bool hovered);

// Paints the stamp of one column and toggles the item's check state through
// the model; it emits nothing of its own.
class HistoryStampDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit HistoryStampDelegate(QObject* parent = nullptr);

    [[nodiscard]] static QRect stamp_rect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// The keeper's banner, 268 high.
class HistoryHero : public QWidget {
    Q_OBJECT

public:
    // The banner picture comes from assets_root (the package assets by default).
    explicit HistoryHero(QWidget* parent = nullptr,
                         const std::optional<std::filesystem::path>& assets_root = std::nullopt);

    // Made from the decoded banner when it is first asked for.
    [[nodiscard]] const QPixmap& artwork() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DeferredPixmap artwork_;
};

// A framed archive panel with handwritten child styles and gold corner
// brackets.
class HistorySurface : public QFrame {
    Q_OBJECT

public:
    explicit HistorySurface(QWidget* parent = nullptr,
                            const std::optional<std::filesystem::path>& assets_root = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lorvane::ui
