#pragma once

// TacticalDossier: the art-framed matchup dossier of the Global Stats tab.
// It keeps the recorded-results dossier's data flow (surface model, hidden
// archetype list, exact-deck choice, details) and replaces its layout with
// a painted 1536 x 1024 reference canvas, transparent click areas over the
// artwork, the right-hand art panels and the constellation wheel. Every
// figure is a recorded result. Everything runs on the GUI thread.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/deck_affinities.h"
#include "engine/catalog/dossier.h"
#include "features/catalog/tactical/tactical_fields.h"
#include "features/catalog/tactical/tactical_geometry.h"
#include "ui/catalog/dossier/global_dossier.h"
#include "ui/catalog/tactical/dossier_art_panels.h"

class QAbstractButton;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QVBoxLayout;

namespace lorvane::ui {

class ArtButton;
class Jobs;
class AstralWheel;

class TacticalDossier : public GlobalDossier, public TacticalView {
    Q_OBJECT

public:
    explicit TacticalDossier(QWidget* parent = nullptr,
                             std::optional<std::filesystem::path> assets_root = std::nullopt);

    // Takes the host's source, rank and period pickers, refresh button and
    // notice label onto the canvas. The host connects its own handlers
    // first; the dossier's run after them.
    void attach_header(QComboBox* source, QComboBox* rank, QComboBox* window, QAbstractButton* refresh,
                       QLabel* notice);

    void set_model(engine::DossierSurfaceModel model) override;
    void select_class(std::string_view class_key) override;
    void refresh_picker() override;
    void select_opponent(const std::optional<std::string>& class_key) override;
    [[nodiscard]] std::pair<std::string, engine::ResultRows> display_selection() const override;
    void refresh_details() override;
    void present_tactical(const engine::DossierTacticalFrame& frame);

    // Answers to the controls.
    void choose_archetype(int slot);
    void preview_archetype(int slot);
    void clear_preview();
    void turn_page(int direction);
    void turn_opponent_page(int direction);
    void preview_variant(QListWidgetItem* entry);
    void choose_variant(QListWidgetItem* entry);
    void open_decks();
    void choose_friend();

    // The host's inputs of the variant panel and the source change.
    void set_global_affinities(bool global);
    void set_published_affinities(engine::AffinityAllocation allocation);
    void set_personal_affinities(std::optional<engine::AffinityAllocation> allocation);
    void set_source_selection(std::string card_class, std::optional<std::string> archetype);

    [[nodiscard]] DossierPublishedButton* published() const override { return published_; }
    [[nodiscard]] ArtButton* refresh_button() const noexcept { return refresh_button_; }

    // TacticalView.
    [[nodiscard]] std::string own_class() const override { return current_class; }
    [[nodiscard]] std::optional<std::string> opposing_class() const override { return opponent_class; }
    [[nodiscard]] std::optional<std::string> selected_opponent() const override { return selected_opponent_; }
    [[nodiscard]] std::optional<std::string> display_archetype() const override { return display_archetype_; }
    [[nodiscard]] bool comparison_active() const override { return comparison_active_; }
    [[nodiscard]] const std::map<std::string, engine::ArchetypeResultRow>& lookup() const override {
        return lookup_;
    }
    [[nodiscard]] const std::map<std::string, engine::ArchetypeResultRow>& base_lookup() const override {
        return base_lookup_;
    }
    [[nodiscard]] engine::RateText rate_display(std::int64_t wins, std::int64_t losses, engine::WinLossTotal baseline,
                                                std::string_view colour = engine::DOSSIER_RATE_COLOUR) const override;
    void paint_class_icon(QPainter& painter, const std::string& card_class, const QRectF& rect) override;
    // The class's constellation icon, cached per (class, disabled).
    [[nodiscard]] QIcon affinity_icon_for(const QString& card_class, bool disabled = false);

    // The canvas.
    [[nodiscard]] catalog::CanvasTransform canvas() const noexcept;
    [[nodiscard]] const std::vector<catalog::TacticalField>& fields() const noexcept { return fields_; }
    [[nodiscard]] catalog::TacticalCanvasState canvas_state() const;
    [[nodiscard]] std::optional<catalog::TacticalHeader> header_state() const;
    // The reference-size composition of the current state; painted again
    // only when something it shows changed.
    [[nodiscard]] const QImage& compose();
    // How many times the composition was painted.
    [[nodiscard]] std::size_t compositions() const noexcept { return compositions_; }
    // A paint shows the widget's picture kept at the target's own pixels,
    // drawn again only when the composition, the size or the target's
    // scale changed; without it (for comparison) every paint draws it.
    void set_keeps_picture(bool keeps) {
        keeps_picture_ = keeps;
        update();
    }
    // How many times the kept picture was drawn.
    [[nodiscard]] std::size_t pictures_drawn() const noexcept { return pictures_drawn_; }
    // A composition copies each class icon's pixels from the last time it
    // was drawn at the same place over the same pixels; without it (for
    // comparison) every icon is drawn.
    void set_remembers_icons(bool remembers) { remembers_icons_ = remembers; }
    // How many icons of compositions were copied rather than drawn.
    [[nodiscard]] std::size_t icons_copied() const noexcept { return icons_copied_; }
    // A change of the header or the fields alone paints the composition
    // again only where it differs, and the kept picture only in the widget
    // rows that show those places; the widget is updated in those rows.
    // Without it (for comparison) every change paints everything again.
    void set_composes_parts(bool parts) { composes_parts_ = parts; }
    // How many compositions, and how many kept pictures, were painted again
    // in part.
    [[nodiscard]] std::size_t partial_compositions() const noexcept { return partial_compositions_; }
    [[nodiscard]] std::size_t partial_pictures() const noexcept { return partial_pictures_; }
    [[nodiscard]] bool reference_loaded() const { return !art_.isNull(); }
    // A hidden dossier whose pictures are read composes what changed on a
    // job thread, so that its first paint when shown finds the composition;
    // without it (for comparison) the paint composes.
    void set_composes_ahead(bool ahead) { composes_ahead_ = ahead; }
    // How many compositions were painted on the job thread, and whether one
    // is being painted.
    [[nodiscard]] std::size_t compositions_ahead() const noexcept { return compositions_ahead_; }
    [[nodiscard]] bool composing_ahead() const noexcept { return composer_busy_; }

    // State.
    [[nodiscard]] std::int64_t arch_page() const noexcept { return arch_page_; }
    [[nodiscard]] std::int64_t opponent_page() const noexcept { return opponent_page_; }
    [[nodiscard]] const std::vector<std::string>& members() const noexcept { return members_; }
    [[nodiscard]] const std::vector<std::string>& opponents() const noexcept { return opponents_; }
    [[nodiscard]] const engine::DossierTacticalModel& tactical() const noexcept { return tactical_; }
    // Whether the four pictures of the canvas were read (ahead or by a paint).
    [[nodiscard]] bool pictures_read() const noexcept {
        return art_.read() && skin_.read() && inactive_.read() && wheel_skin_.read();
    }
    // The reference picture as the canvas paints it.
    [[nodiscard]] const QPixmap& reference_picture() const { return art_.pixmap(); }
    [[nodiscard]] bool previewing() const noexcept { return preview_.has_value(); }

    // Controls.
    [[nodiscard]] ArtButton* rail_button(std::size_t i) const { return rail_.at(i); }
    [[nodiscard]] ArtButton* node_button(std::size_t i) const { return nodes_.at(i); }
    [[nodiscard]] ArtButton* slot_button(std::size_t i) const { return slots_.at(i); }
    [[nodiscard]] ArtButton* previous_button() const noexcept { return previous_; }
    [[nodiscard]] ArtButton* next_button() const noexcept { return next_; }
    [[nodiscard]] ArtButton* centre_button() const noexcept { return centre_; }
    [[nodiscard]] ArtButton* global_button() const noexcept { return global_button_; }
    [[nodiscard]] ArtButton* own_button() const noexcept { return own_button_; }
    [[nodiscard]] ArtButton* friend_button() const noexcept { return friend_button_; }
    [[nodiscard]] QFrame* variant_panel() const noexcept { return variant_panel_; }
    [[nodiscard]] QListWidget* variant_list() const noexcept { return variant_list_; }
    [[nodiscard]] AstralWheel* wheel() const noexcept { return wheel_; }
    [[nodiscard]] DossierArtPanel* archetypes_panel() const noexcept { return archetypes_panel_; }
    [[nodiscard]] DossierArtPanel* matchup_card() const noexcept { return matchup_card_; }
    [[nodiscard]] QListWidget* opponent_list() const noexcept { return opponent_list_; }
    [[nodiscard]] QLabel* archetypes_heading() const noexcept { return archetypes_heading_; }

    // Runs the friend chooser; exec() unless replaced.
    std::function<int(QDialog&)> dialog_runner;

Q_SIGNALS:
    void catalogDeckRequested(const QString& archetype, const QString& label);
    void publishedDecksRequested();

protected:
    void choose_item(QListWidgetItem* item) override;
    [[nodiscard]] bool shows_preview() const override { return preview_.has_value(); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A style sheet's polish clears the opaque-paint attribute of a widget
    // whose own rule has a transparent background; it is set again after
    // every polish, so that nothing beneath the dossier is painted under it.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Reads the pictures on a job thread so that the first paint finds them.
    void read_pictures_ahead();

    struct Preview {
        std::string archetype;
        std::optional<engine::ResultRows> rows;
    };

    void build_controls();
    void build_panels();
    void place_controls();
    void sync_slots();
    void sync_variants();
    void sync_matchup_panels();
    void silence_tooltips();
    void make_fields();
    [[nodiscard]] bool inside_popup(const QWidget* widget) const;
    // Everything the composition's pixels depend on.
    struct CompositionKey {
        catalog::TacticalCanvasState state;
        std::optional<catalog::TacticalHeader> header;
        std::vector<catalog::TacticalField> fields;
        std::optional<std::string> opponent_class;
        // Class, then its name, rate, rate colour and count.
        std::vector<std::array<std::string, 5>> classes;
        bool widened = false;
        std::array<qint64, 4> pictures{};

        friend bool operator==(const CompositionKey&, const CompositionKey&) = default;
    };
    [[nodiscard]] CompositionKey composition_key() const;
    // The reference rectangles outside of which two compositions that
    // differ only in their header and fields have the same pixels; nothing
    // when they differ in anything else.
    [[nodiscard]] std::optional<std::vector<QRectF>> changed_areas(const CompositionKey& from,
                                                                  const CompositionKey& to) const;
    // The whole-width widget rows that show the reference rectangles.
    [[nodiscard]] QRegion widget_rows(const std::vector<QRectF>& areas) const;
    // Updates the widget where what it shows changed.
    void changed();
    // What a composition is painted from: its key and the pictures (the
    // class icons only for a composition on a job thread).
    struct CompositionSource {
        CompositionKey key;
        QImage art;
        QImage skin;
        QImage inactive;
        QImage wheel_skin;
        std::map<std::string, QImage> icons;
    };
    [[nodiscard]] CompositionSource composition_source(CompositionKey key) const;
    // Paints a class icon at a reference rectangle.
    using IconPainter = std::function<void(QPainter&, const std::string&, const QRectF&)>;
    // compose_class_icon.
    [[nodiscard]] IconPainter composed_icon();
    // Paints the composition; with `part`, only the reference pixels in it.
    // Touches nothing of the dossier: it runs on a job thread too.
    static void paint_composition(QPainter& painter, const CompositionSource& source, const IconPainter& icon,
                                  const QRegion* part = nullptr);
    // Starts the composition of the current state on the job thread when
    // the dossier is hidden and it was not composed.
    void compose_ahead();
    // The widened reference composition over the whole widget.
    void paint_widget(QPainter& painter, const QImage& composition);
    // What the kept picture depends on besides the composition.
    struct PictureKey {
        QSize size;
        qint64 skin = 0;
        std::array<double, 4> placement{};
        QSize pixels;
        int hints = 0;

        friend bool operator==(const PictureKey&, const PictureKey&) = default;
    };
    [[nodiscard]] QPixmap class_pixmap(const std::string& card_class);
    // paint_class_icon onto the composition, through the icon memory.
    void compose_class_icon(QPainter& painter, const std::string& card_class, const QRectF& rect);
    // A class icon as last composed at one place: the pixels beneath it and
    // the pixels it left.
    struct ComposedIcon {
        qint64 pixmap = 0;
        QImage beneath;
        QImage result;
    };

    std::optional<std::filesystem::path> assets_root_;
    // The dossier's pictures, read on a job thread from the start, or when
    // first painted if that comes first.
    TacticalPicture art_;
    TacticalPicture skin_;
    TacticalPicture inactive_;
    TacticalPicture wheel_skin_;
    Jobs* picture_reader_ = nullptr;
    Jobs* composer_ = nullptr;
    bool composes_ahead_ = true;
    bool composer_busy_ = false;
    std::size_t compositions_ahead_ = 0;
    QImage composition_;
    std::optional<CompositionKey> composed_;
    std::size_t compositions_ = 0;
    bool keeps_picture_ = true;
    QImage picture_;
    std::optional<PictureKey> picture_key_;
    std::size_t pictures_drawn_ = 0;
    bool composes_parts_ = true;
    std::size_t partial_compositions_ = 0;
    std::size_t partial_pictures_ = 0;
    // What of the kept picture shows an older composition: all of it, or
    // the widget rows here.
    bool picture_outdated_ = true;
    QRegion outdated_rows_;
    bool remembers_icons_ = true;
    std::map<std::pair<std::string, std::array<double, 4>>, ComposedIcon> composed_icons_;
    std::size_t icons_copied_ = 0;

    std::optional<std::string> selected_opponent_;
    std::int64_t arch_page_ = 0;
    std::int64_t opponent_page_ = 0;
    std::vector<std::string> members_;
    std::vector<std::string> opponents_;
    std::optional<Preview> preview_;
    std::optional<std::string> display_archetype_;
    bool comparison_active_ = false;
    std::map<std::string, engine::ArchetypeResultRow> lookup_;
    std::map<std::string, engine::ArchetypeResultRow> base_lookup_;
    engine::DossierTacticalModel tactical_;
    engine::DossierArchetypePage page_;
    bool global_affinities_ = false;
    engine::AffinityAllocation published_affinities_;
    std::optional<engine::AffinityAllocation> personal_affinities_;
    std::optional<Value> variant_signature_;
    std::vector<engine::DossierVariantEntry> variant_entries_;
    std::vector<std::string> listed_opponents_;
    std::map<std::string, QPixmap> icon_cache_;
    std::map<std::pair<std::string, bool>, QIcon> affinity_cache_;
    std::vector<catalog::TacticalField> fields_;
    std::vector<std::pair<QPointer<QWidget>, catalog::DesignRect>> header_controls_;
    int search_px_ = 0;

    std::array<ArtButton*, 11> rail_{};
    std::array<ArtButton*, 11> nodes_{};
    std::array<ArtButton*, 4> slots_{};
    ArtButton* previous_ = nullptr;
    ArtButton* next_ = nullptr;
    ArtButton* centre_ = nullptr;
    ArtButton* global_button_ = nullptr;
    ArtButton* own_button_ = nullptr;
    ArtButton* friend_button_ = nullptr;
    ArtButton* refresh_button_ = nullptr;
    QPointer<QComboBox> source_;
    QPointer<QComboBox> rank_;
    QPointer<QComboBox> window_;
    QPointer<QAbstractButton> refresh_;
    QPointer<QLabel> notice_;

    QFrame* variant_panel_ = nullptr;
    QVBoxLayout* variant_layout_ = nullptr;
    QLabel* variant_heading_ = nullptr;
    QLabel* variant_note_ = nullptr;
    QListWidget* variant_list_ = nullptr;
    AstralWheel* wheel_ = nullptr;
    DossierArtPanel* archetypes_panel_ = nullptr;
    QLabel* archetypes_heading_ = nullptr;
    QListWidget* opponent_list_ = nullptr;
    DossierArtPanel* matchup_card_ = nullptr;
    DossierPublishedButton* published_ = nullptr;
    MatchupPortraits* portraits_ = nullptr;
};

}  // namespace lorvane::ui
