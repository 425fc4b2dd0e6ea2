#pragma once

// MatchupDossier: the catalog's matchup page laid over the smoked-glass
// dossier artwork: a class rail of sideways bookmarks, a search field, one
// class's opponents seven to a page as chips and the chosen opponent's
// statistics plate. Every decision comes from the pure dossier model.

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/catalog/dossier/matchup_dossier_model.h"

class QLabel;
class QLineEdit;

namespace lorvane::ui {

class ManualChoice;
class ManualStatistics;

class MatchupDossier : public QWidget {
    Q_OBJECT

public:
    explicit MatchupDossier(QWidget* parent = nullptr,
                            std::optional<std::filesystem::path> assets_root = std::nullopt);

    void set_entries(std::vector<catalog::DossierEntry> entries);
    void select_class(std::string_view class_key);
    void select_opponent(std::string_view key);
    void set_query(const QString& text);
    // Updates the plate only.
    void set_votes(std::map<std::string, Value> votes);
    void turn_page(int direction);
    void refresh();

    // The artwork's rectangle in widget pixels.
    [[nodiscard]] QRectF art_rect() const;
    [[nodiscard]] static QString class_name(std::string_view class_key);

    // An owner that wants its panel sized to the artwork.
    bool fit_width = false;

    [[nodiscard]] const catalog::MatchupDossierState& state() const noexcept { return state_; }
    [[nodiscard]] QLineEdit* search() const noexcept { return search_; }
    [[nodiscard]] QLabel* heading() const noexcept { return heading_; }
    [[nodiscard]] const std::vector<ManualChoice*>& bookmarks() const noexcept { return bookmarks_; }
    [[nodiscard]] QWidget* chip_host() const noexcept { return chip_host_; }
    [[nodiscard]] std::vector<ManualChoice*> chips() const;
    [[nodiscard]] ManualStatistics* detail() const noexcept { return detail_; }
    [[nodiscard]] QLabel* evidence_note() const noexcept { return evidence_note_; }
    [[nodiscard]] ManualChoice* previous() const noexcept { return previous_; }
    [[nodiscard]] ManualChoice* next() const noexcept { return next_; }
    [[nodiscard]] const QPixmap& artwork() const noexcept { return artwork_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply(const catalog::MatchupDossierView& view);
    void place();

    std::optional<std::filesystem::path> assets_root_;
    QPixmap artwork_;
    catalog::MatchupDossierState state_;
    QLineEdit* search_ = nullptr;
    QLabel* heading_ = nullptr;
    std::vector<ManualChoice*> bookmarks_;
    QWidget* chip_host_ = nullptr;
    std::vector<QPointer<ManualChoice>> chips_;
    ManualStatistics* detail_ = nullptr;
    QLabel* evidence_note_ = nullptr;
    ManualChoice* previous_ = nullptr;
    ManualChoice* next_ = nullptr;
};

}  // namespace lorvane::ui
