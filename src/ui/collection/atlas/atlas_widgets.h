#pragma once

// The painted widgets of the Cards page's atlas arrangement: the open book
// behind the two leaves, the brass plate and its four copy metrics, the
// round class medallions and the token rows that mirror a filter box.

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "ui/theme/deferred_pixmap.h"

class QButtonGroup;
class QComboBox;

namespace lorvane::ui {

inline constexpr double ATLAS_PLATE_GUTTER = 0.482;
inline constexpr double ATLAS_WIDGET_GUTTER = 0.45;
inline constexpr int ATLAS_BOOK_MIN_HEIGHT = 340;

// The art plate in two stretched parts, its gutter at 45 % of the widget.
class AtlasBook : public QWidget {
    Q_OBJECT

public:
    explicit AtlasBook(QWidget* parent = nullptr, std::optional<std::filesystem::path> assets_root = std::nullopt);

    [[nodiscard]] const QPixmap& plate() const { return plate_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DeferredPixmap plate_;
};

class BrassPlate : public QFrame {
    Q_OBJECT

public:
    explicit BrassPlate(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One copy metric painted from its text: a caption, a line break, the value.
class BrassMetric : public QLabel {
    Q_OBJECT

public:
    explicit BrassMetric(const QString& text = QString(), QWidget* parent = nullptr,
                         std::optional<std::filesystem::path> assets_root = std::nullopt);

    [[nodiscard]] QSize sizeHint() const override { return {90, 57}; }
    [[nodiscard]] QString caption() const;
    [[nodiscard]] QString value() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::filesystem::path> assets_root_;
    bool dust_loaded_ = false;
    QPixmap dust_;
};

class ClassMedallion : public QPushButton {
    Q_OBJECT

public:
    explicit ClassMedallion(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The diamond of one rarity colour on a transparent 48 × 48 picture.
[[nodiscard]] QIcon rarity_icon(const QColor& colour);

// A row of exclusive token buttons that mirrors one filter box.
class FilterTokens : public QWidget {
    Q_OBJECT

public:
    using Choice = std::pair<Value, QString>;
    FilterTokens(QComboBox* box, const std::vector<Choice>& choices, QWidget* parent = nullptr);

    // Enables each token while the box offers its value and checks the one
    // of the current value.
    void sync();

    QComboBox* combo = nullptr;
    std::vector<std::pair<Value, QPushButton*>> buttons;
    QButtonGroup* group = nullptr;

    [[nodiscard]] QPushButton* button(const Value& value) const;

private:
    void choose(const Value& value);
};

// The value a collection box holds at a row (null without one).
[[nodiscard]] Value combo_value(const QComboBox& box, int row);
// The row holding the value, or -1 (a null value: the first row).
[[nodiscard]] int combo_row_of(const QComboBox& box, const Value& value);

}  // namespace lorvane::ui
