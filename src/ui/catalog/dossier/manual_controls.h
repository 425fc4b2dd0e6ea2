#pragma once

// The live controls laid over the painted glass dossier: the font loader,
// one-line lettering, the painted bookmark and chip button ManualChoice and
// the statistics plate ManualStatistics. They paint only lettering,
// highlights, sprites, icons and value bars; frames and tracks belong to the
// artwork below them.

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "features/catalog/dossier/manual_statistics.h"
#include "features/catalog/dossier/matchup_dossier_model.h"

class QPainter;

namespace lorvane::ui {

// Makes "Georgia" available from the system fonts when it is missing. GUI
// thread only; repeatable.
void load_manual_fonts();

// One line of "Bahnschrift" at the pixel size, centred in the rectangle and
// elided at the right to its width.
void lettering(QPainter& painter, const QRectF& rect, const QString& text, int px, const QColor& colour,
               bool bold = false);

// A checkable push button painted as a class bookmark (with a class icon) or
// as a text chip (without one). The owner sets the members directly.
class ManualChoice : public QPushButton {
    Q_OBJECT

public:
    explicit ManualChoice(const QString& text = QString(), QWidget* parent = nullptr);

    // Reference to screen pixels.
    double scale = 1.0;
    // Set: the bookmark form.
    QPixmap class_icon;
    std::optional<std::string> deck_class;
    bool sideways = false;
    // The text form paints its own dark plate.
    bool outlined = false;
    // Where the sprite sheet is looked up; the package's assets by default.
    std::optional<std::filesystem::path> assets_root;

    // The resting, hovered and checked frames; empty until the first
    // bookmark paint, null when the sheet is missing.
    [[nodiscard]] const std::array<QPixmap, 3>& frames() const noexcept { return frames_; }
    [[nodiscard]] bool frames_cut() const noexcept { return frames_cut_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paint_bookmark(QPainter& painter);
    void paint_chip(QPainter& painter);

    bool frames_cut_ = false;
    std::array<QPixmap, 3> frames_;
};

// The statistics plate of one opponent: its name, the Final, Global, Fealt
// and Personal rows and the matchup health, with the description as help.
class ManualStatistics : public QWidget {
    Q_OBJECT

public:
    explicit ManualStatistics(QWidget* parent = nullptr);

    // The opponent shown; set before set_vote.
    catalog::DossierEntry entry{"", "Choose an opponent", ""};

    void set_vote(const std::optional<catalog::ManualVote>& vote);
    [[nodiscard]] const std::optional<catalog::ManualVote>& vote() const noexcept { return vote_; }
    [[nodiscard]] const QString& description() const noexcept { return description_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<catalog::ManualVote> vote_;
    QString description_;
};

}  // namespace lorvane::ui
