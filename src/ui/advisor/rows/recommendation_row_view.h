#pragma once

// RecommendationRowView: the one deck row of the application (ranked decks,
// exact-list variations, the current deck, the Global decks page). It shows
// the class, the title, the cards as a strip of portraits, the estimated win
// rate, a copy action that turns into "I need dust" when the deck is out of
// reach, the anchor link of the list's first publisher and the track pin,
// over its own navy glass tinted with the class colour. It reports intents
// as signals and resolves nothing. GUI thread only.
//
// Also: CollectionActionButton (the copy or dust button with its pulsing
// ring), copy_deck_icon and FarmScoreBar (a score meter kept hidden).

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QSize>
#include <QString>

#include <optional>
#include <string>

#include "base/value.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "ui/core/desktop_commands.h"

class QHBoxLayout;
class QLabel;
class QVariantAnimation;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class BestAgainstStrip;
class CardDataSignals;
class CardPreview;
class ClassIconLabel;
class DeckStripWidget;
class MotionLifecycleController;
class TrackDeckButton;

inline constexpr const char* RECOMMENDATION_ROW_NAME = "recommendationRow";
inline constexpr const char* ROW_SELECTED_STYLE = "QFrame#recommendationRow { background:transparent; border:0; }";
inline constexpr const char* ROW_ICON_ACTION_NAME = "rowIconAction";
inline constexpr const char* ROW_DUST_ACTION_TEXT = "I need dust";
inline constexpr const char* ROW_COPY_ACTION_NAME = "Copy deck code";
inline constexpr const char* ROW_DECK_UNAVAILABLE = "Representative deck unavailable";
inline constexpr int RING_CYCLE_MS = 1800;

// The copy button's face until the row's first collection presentation.
inline constexpr const char* ROW_COPY_STYLE_FIRST =
    "QPushButton#rowIconAction{background:#102b34;color:#c9d1df;font-size:18px;font-weight:bold;"
    "border:1px solid #42646a;border-radius:17px;padding:0px;}"
    "QPushButton#rowIconAction:hover{background:#33463f;color:#f0d69f;border-color:#8b7650;}"
    "QPushButton#rowIconAction:pressed{background:#1b1724;}"
    "QPushButton#rowIconAction:disabled{color:#4e5869;border-color:#202a3a;}";
// The copy button's face after a collection presentation.
inline constexpr const char* ROW_COPY_STYLE_PRESENTED =
    "QPushButton#rowIconAction{background:#102b34;color:#c9d1df;border:1px solid #42646a;border-radius:17px;"
    "padding:0px;}QPushButton#rowIconAction:hover{border-color:#d5bc83;}";
// The "I need dust" face.
inline constexpr const char* ROW_DUST_STYLE =
    "QPushButton#rowIconAction{background:#152b3e;color:#f4dfaa;font-size:11px;font-weight:bold;"
    "border:1px solid #bda267;border-radius:10px;padding:3px;}"
    "QPushButton#rowIconAction:hover{background:#254258;border-color:#f4d28a;}";

// The copy icon, drawn in code: two overlapping rounded sheets, 18 x 18.
[[nodiscard]] QIcon copy_deck_icon();

class CollectionActionButton : public QPushButton {
    Q_OBJECT

public:
    explicit CollectionActionButton(QWidget* parent = nullptr);

    // The ring pulses while highlighted, motion-enabled and shown.
    void set_highlighted(bool highlighted);
    void set_motion_enabled(bool enabled);
    [[nodiscard]] bool highlighted() const noexcept { return highlighted_; }
    [[nodiscard]] bool motion_enabled() const noexcept { return motion_enabled_; }
    [[nodiscard]] double phase() const noexcept { return phase_; }
    [[nodiscard]] bool ring_running() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool highlighted_ = false;
    bool motion_enabled_ = true;
    double phase_ = 0.0;
    QVariantAnimation* ring_;
    MotionLifecycleController* motion_;
};

class FarmScoreBar : public QWidget {
    Q_OBJECT

public:
    explicit FarmScoreBar(QWidget* parent = nullptr, bool compact = false);

    // Moves the shown score to `score` over 240 ms (at once while the bar is
    // not on screen).
    void set_score(double score);
    // At least 0.1.
    void set_maximum(double maximum);
    [[nodiscard]] double score() const noexcept { return score_; }
    [[nodiscard]] double maximum() const noexcept { return maximum_; }
    [[nodiscard]] double displayed() const noexcept { return displayed_; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double score_ = 0.0;
    double maximum_ = 10.0;
    bool compact_ = false;
    double displayed_ = 0.0;
    QVariantAnimation* change_;
    MotionLifecycleController* motion_;
};

class RecommendationRowView : public QFrame, public DeckDustRow {
    Q_OBJECT

public:
    // The art cache, its carrier and the preview outlive the row.
    RecommendationRowView(const advisor::RecommendationRowModel& model, cards::HearthstoneJsonCache& art_cache,
                          CardDataSignals* art_signals, CardPreview* preview, QWidget* parent = nullptr);
    ~RecommendationRowView() override;

    [[nodiscard]] QSize sizeHint() const override;
    // "Auto", "1 row" or "2 rows"; nothing without a strip.
    void set_card_layout(const QString& mode);
    // Shows `model` in place: its recommendation and list, texts, score,
    // copy state, selection and anchor. Only for a model of the same shape
    // as the one the row was made from (advisor::same_row_shape).
    void present_row(const advisor::RecommendationRowModel& model);
    void set_anchor(const Value& anchor);
    virtual void present_anchor(const advisor::RecommendationAnchorModel& model);
    void present_collection(const advisor::RecommendationCollectionModel& model);
    void set_selected(bool selected);
    [[nodiscard]] bool selected() const noexcept { return selected_; }
    // The row's own style rules, which the selection keeps in place (a row
    // kind adds its own to the shared ones).
    [[nodiscard]] virtual QString selection_style() const;
    [[nodiscard]] bool hovered() const noexcept { return hovered_; }
    [[nodiscard]] bool dust_action() const noexcept { return dust_action_; }

    // DeckDustRow.
    [[nodiscard]] Value deck_visual() const override { return deck_visual_; }
    [[nodiscard]] Value recommendation() const override { return recommendation_; }
    [[nodiscard]] std::string deck_class() const override { return deck_class_; }
    // The last presented status as a map, null before the first presentation.
    [[nodiscard]] Value collection_status() const override;
    [[nodiscard]] const std::optional<cards::DeckCollectionStatus>& collection_state() const noexcept {
        return collection_status_;
    }
    [[nodiscard]] const Value& anchor() const noexcept { return anchor_; }
    [[nodiscard]] bool has_badges() const noexcept { return best_against_strip_ != nullptr; }

    // Owners recolour a row through these; painting reads them every time.
    QColor class_base_color;
    QColor accent_color;

    [[nodiscard]] QHBoxLayout* main_layout() const noexcept { return layout_; }
    [[nodiscard]] QWidget* identity() const noexcept { return identity_; }
    [[nodiscard]] ClassIconLabel* class_icon() const noexcept { return class_icon_; }
    [[nodiscard]] QLabel* title_label() const noexcept { return title_label_; }
    [[nodiscard]] QLabel* crafting_label() const noexcept { return crafting_label_; }
    [[nodiscard]] QLabel* dust_icon() const noexcept { return dust_icon_; }
    [[nodiscard]] QLabel* anchor_label() const noexcept { return anchor_label_; }
    [[nodiscard]] QLabel* craftable_label() const noexcept { return craftable_label_; }
    [[nodiscard]] const QString& craftable_text() const noexcept { return craftable_text_; }
    // Null when the visual has no cards.
    [[nodiscard]] DeckStripWidget* strip() const noexcept { return strip_; }
    [[nodiscard]] QLabel* score_label() const noexcept { return score_label_; }
    [[nodiscard]] FarmScoreBar* meter() const noexcept { return meter_; }
    [[nodiscard]] CollectionActionButton* copy_button() const noexcept { return copy_button_; }
    [[nodiscard]] TrackDeckButton* track_button() const noexcept { return track_button_; }
    // Null when the row has no badges.
    [[nodiscard]] BestAgainstStrip* best_against_strip() const noexcept { return best_against_strip_; }

Q_SIGNALS:
    void clicked();
    void doubleClicked();
    void anchorRequested(QString player_id);
    void copied(QString deck_code);
    void collectionRequested();
    void dustRequested(lorvane::ui::RecommendationRowView* row);
    void preferredHeightChanged(int height);

protected:
    // A row kind with style rules of its own names them here: the row takes
    // them before it makes its parts, so that they are styled once.
    RecommendationRowView(const advisor::RecommendationRowModel& model, cards::HearthstoneJsonCache& art_cache,
                          CardDataSignals* art_signals, CardPreview* preview, QWidget* parent,
                          const QString& row_style);

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void apply_resize();
    void elide_craftable_text(int available);
    void strip_rows_changed(int rows);
    void copy_clicked();
    void paint();
    void paint_surface(QPainter& painter);


    // The row's own style rules as made (a row kind's selection_style()).
    QString row_style_;
    Value recommendation_;
    Value deck_visual_;
    std::string deck_class_;
    Value anchor_ = Value::map({});
    // The anchor line as last presented.
    std::optional<advisor::RecommendationAnchorModel> shown_anchor_;
    std::optional<cards::DeckCollectionStatus> collection_status_;
    bool selected_ = false;
    bool hovered_ = false;
    // A queued check of a changed selection, the selection before the first
    // change, and whether the row was painted with another one meanwhile.
    bool selection_check_pending_ = false;
    bool selection_before_ = false;
    bool selection_painted_between_ = false;
    bool dust_action_ = false;

    QHBoxLayout* layout_ = nullptr;
    QWidget* identity_ = nullptr;
    ClassIconLabel* class_icon_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* crafting_label_ = nullptr;
    QLabel* dust_icon_ = nullptr;
    QLabel* anchor_label_ = nullptr;
    QLabel* craftable_label_ = nullptr;
    QString craftable_text_ = QStringLiteral("Craftable from your collection");  // in full; the label shows it elided to the text column
    DeckStripWidget* strip_ = nullptr;
    QLabel* score_label_ = nullptr;
    FarmScoreBar* meter_ = nullptr;
    CollectionActionButton* copy_button_ = nullptr;
    TrackDeckButton* track_button_ = nullptr;
    BestAgainstStrip* best_against_strip_ = nullptr;
};

}  // namespace lorvane::ui
