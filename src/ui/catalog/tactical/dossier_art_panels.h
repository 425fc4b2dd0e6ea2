#pragma once

// The frames of the tactical dossier's right-hand side, cut out of its
// artwork so that illustrated corners keep their shape at any size: the
// nine-slice painter, the archetypes panel and the matchup card, the row
// painter of the opposing-archetype list, the Published decks control and
// the portrait strip. They paint what the dossier's view tells them.

#include <QFrame>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <QPushButton>
#include <QRectF>
#include <QStyledItemDelegate>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "engine/catalog/dossier_texts.h"
#include "engine/catalog/recorded_results.h"
#include "features/catalog/tactical/art_panel_geometry.h"

class QPainter;

namespace lorvane::ui {

class DossierPublishedButton;

// What the art panels read of the dossier.
class TacticalView {
public:
    TacticalView() = default;
    TacticalView(const TacticalView&) = delete;
    TacticalView& operator=(const TacticalView&) = delete;
    virtual ~TacticalView() = default;

    // The rail class.
    [[nodiscard]] virtual std::string own_class() const = 0;
    // The opposing class; none for every class.
    [[nodiscard]] virtual std::optional<std::string> opposing_class() const = 0;
    [[nodiscard]] virtual std::optional<std::string> selected_opponent() const = 0;
    [[nodiscard]] virtual std::optional<std::string> display_archetype() const = 0;
    [[nodiscard]] virtual bool comparison_active() const = 0;
    // Opposing archetype → the shown row.
    [[nodiscard]] virtual const std::map<std::string, engine::ArchetypeResultRow>& lookup() const = 0;
    // Opposing archetype → the whole archetype's row.
    [[nodiscard]] virtual const std::map<std::string, engine::ArchetypeResultRow>& base_lookup() const = 0;
    [[nodiscard]] virtual engine::RateText rate_display(std::int64_t wins, std::int64_t losses,
                                                        engine::WinLossTotal baseline,
                                                        std::string_view colour = engine::DOSSIER_RATE_COLOUR) const = 0;
    // The round class icon; nothing for a class without one.
    virtual void paint_class_icon(QPainter& painter, const std::string& card_class, const QRectF& rect) = 0;
    [[nodiscard]] virtual DossierPublishedButton* published() const = 0;
};

// The opposing side of a view: its class, or the class of the selected
// opposing archetype when every class is shown.
[[nodiscard]] std::string opposing_side_class(const TacticalView& view);

// A picture of the package assets (or below `root`), read through the shared
// cache when it is first painted or asked for; copies share that one
// reading. A picture given as pixmap is that pixmap.
class TacticalPicture {
public:
    TacticalPicture() = default;
    TacticalPicture(QPixmap pixmap);  // NOLINT(google-explicit-constructor): a pixmap is a read picture
    TacticalPicture(std::string_view name, std::optional<std::filesystem::path> root);

    // Null when the file is missing or unreadable.
    [[nodiscard]] const QPixmap& pixmap() const;
    [[nodiscard]] bool isNull() const { return pixmap().isNull(); }
    // The file the picture is read from; none for a given pixmap or a name
    // that names no asset.
    [[nodiscard]] std::optional<std::string> file() const;
    // Whether the picture was read (or given) already.
    [[nodiscard]] bool read() const noexcept { return !source_ || source_->pixmap.has_value(); }
    // Takes the file's image read on another thread as the picture, unless
    // it was read already.
    void adopt(const QImage& image) const;

private:
    struct Source {
        std::string name;
        std::optional<std::filesystem::path> root;
        std::optional<QPixmap> pixmap;
    };
    std::shared_ptr<Source> source_;
};

// Nine-slice painting of `source` of the picture into `target`; the centre
// stays empty. A null picture draws nothing.
void frame(QPainter& painter, const QPixmap& pixmap, const QRectF& source, const QRectF& target,
           const catalog::Margins& margins, qreal scale = 1, qreal left_crop = 0);

class DossierArtPanel : public QFrame {
    Q_OBJECT

public:
    enum class Kind { archetypes, matchup };

    DossierArtPanel(TacticalPicture skin, Kind kind, TacticalView* view, QWidget* parent = nullptr);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] catalog::MatchupTransform matchup_transform() const noexcept;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paint_archetypes(QPainter& painter);
    void paint_matchup(QPainter& painter);

    TacticalPicture skin_;
    Kind kind_;
    TacticalView* view_;
};

class DossierRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit DossierRowDelegate(TacticalPicture skin, QObject* parent = nullptr,
                                const std::optional<std::filesystem::path>& assets_root = std::nullopt);
    // Paints unselected rows with `inactive`, a picture shared with its
    // owner (read once for both).
    DossierRowDelegate(TacticalPicture skin, TacticalPicture inactive, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    [[nodiscard]] const QPixmap& inactive() const { return inactive_.pixmap(); }

private:
    TacticalPicture skin_;
    TacticalPicture inactive_;
};

class DossierPublishedButton : public QPushButton {
    Q_OBJECT

public:
    explicit DossierPublishedButton(QWidget* parent = nullptr,
                                    const std::optional<std::filesystem::path>& assets_root = std::nullopt);
    // Cuts its frame out of `reference`, a picture shared with its owner
    // (read once for both).
    DossierPublishedButton(TacticalPicture reference, QWidget* parent);

    [[nodiscard]] const QPixmap& reference() const { return reference_.pixmap(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TacticalPicture reference_;
};

class MatchupPortraits : public QFrame {
    Q_OBJECT

public:
    explicit MatchupPortraits(TacticalView* view, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TacticalView* view_;
};

// A picture of the package assets (or below `root`) through the shared
// cache; null when it is missing or unreadable.
[[nodiscard]] QPixmap tactical_picture(std::string_view name,
                                       const std::optional<std::filesystem::path>& root = std::nullopt);

inline constexpr std::string_view TACTICAL_REFERENCE_PICTURE = "global_tactical_reference.png";
inline constexpr std::string_view TACTICAL_CLEAN_PICTURE = "global_tactical_clean.png";
inline constexpr std::string_view TACTICAL_INACTIVE_PICTURE = "global_tactical_inactive.png";
inline constexpr std::string_view TACTICAL_WHEEL_PICTURE = "global_tactical_wheel.png";

}  // namespace lorvane::ui
