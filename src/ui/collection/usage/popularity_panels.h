#pragma once

// The card-usage panels: the category medallion, the inspector's panel with
// its choice between the last three days and the expansion, and the atlas
// leaf's variant that shows both periods in one table. They render the
// prepared popularity models; they compute nothing.

#include <QFrame>
#include <QWidget>

#include <array>
#include <string>

#include "base/value.h"
#include "cards/collection/collection_view_models.h"

class QButtonGroup;
class QColor;
class QPainter;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lorvane::ui {

// Category → colour and caption (index 0 is category 1).
inline constexpr const auto& COLORS = cards::POPULARITY_COLORS;
inline constexpr const auto& TITLES = cards::POPULARITY_TITLES;

// Paints a category's medallion (disc, glyph and marks) in the 38 by 38
// design space of the painter, lit in the given colour.
void paint_popularity_medallion(QPainter& painter, int category, const QColor& colour);

// The 38 by 38 medallion of a usage category, in the category's colour.
class PopularityIcon : public QWidget {
    Q_OBJECT

public:
    explicit PopularityIcon(QWidget* parent = nullptr);

    [[nodiscard]] int category() const noexcept { return category_; }
    void set_category(int category);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int category_ = 3;
};

class CardPopularityPanel : public QFrame {
    Q_OBJECT

public:
    explicit CardPopularityPanel(QWidget* parent = nullptr);

    void set_models(cards::PopularityModels models);
    void select_window(const std::string& key);
    // Validates the registry's report (reused while the report and the
    // registry's universe, collection hash and card count stay the same)
    // and shows the card's models.
    void set_card(const Value& registry, const Value& card);

    [[nodiscard]] const std::string& selected_window() const noexcept { return selected_; }
    [[nodiscard]] const cards::PopularityModels& models() const noexcept { return models_; }

    [[nodiscard]] QWidget* window_choice() const noexcept { return window_row_; }
    [[nodiscard]] QPushButton* recent_button() const noexcept { return recent_; }
    [[nodiscard]] QPushButton* expansion_button() const noexcept { return expansion_; }
    [[nodiscard]] PopularityIcon* medallion() const noexcept { return icon_; }
    [[nodiscard]] QLabel* title_label() const noexcept { return title_; }
    [[nodiscard]] QLabel* advice_label() const noexcept { return advice_; }
    [[nodiscard]] QLabel* rank_label(std::size_t cohort) const { return ranks_.at(cohort); }
    [[nodiscard]] QLabel* period_label() const noexcept { return period_; }

protected:
    void render();
    virtual void render_model(const cards::CardPopularityModel& model);

    QVBoxLayout* layout_ = nullptr;
    QWidget* window_row_ = nullptr;
    QWidget* head_ = nullptr;
    QPushButton* recent_ = nullptr;
    QPushButton* expansion_ = nullptr;
    QButtonGroup* windows_ = nullptr;
    PopularityIcon* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* advice_ = nullptr;
    std::array<QLabel*, 2> ranks_{};
    QLabel* period_ = nullptr;

private:
    cards::PopularityModels models_;
    std::string selected_ = "last_3_days";
    // The last validation: the report's identity, the registry's triple and
    // the validated report.
    const void* report_identity_ = nullptr;
    bool validated_once_ = false;
    std::array<Value, 3> report_triple_;
    Value validated_;
};

class AtlasUsagePanel : public CardPopularityPanel {
    Q_OBJECT

public:
    explicit AtlasUsagePanel(QWidget* parent = nullptr);

    [[nodiscard]] QLabel* heading_label() const noexcept { return heading_; }
    [[nodiscard]] QLabel* table_label() const noexcept { return table_; }
    [[nodiscard]] QWidget* holder() const noexcept { return holder_; }

protected:
    void render_model(const cards::CardPopularityModel& model) override;

private:
    QWidget* holder_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* table_ = nullptr;
};

}  // namespace lorvane::ui
