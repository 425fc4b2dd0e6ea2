#pragma once

// DeckStripWidget: the cards of one resolved deck list as small round
// portraits of their art, overlapping when room is short or wrapped into two
// rows, greyed where the player lacks copies, with the large preview while
// the pointer rests on a card. Missing art is asked for once and replaces the
// card's cost circle when it arrives. GUI thread only.

#include <QPixmap>
#include <QPixmapCache>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "cards/decks/deck_collection.h"
#include "features/shell/deck_strip_layout.h"

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class CardDataSignals;
class CardPreview;

class DeckStripWidget : public QWidget {
    Q_OBJECT

public:
    ~DeckStripWidget() override;

    // `cards`: a list of maps with `card_id`, `cost`, `copies` and `name`.
    // The art cache, its carrier and the preview outlive the strip.
    DeckStripWidget(const Value& cards, cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                    CardPreview* preview, QWidget* parent = nullptr);

    // "Auto", "1 row" or "2 rows"; anything else is "Auto".
    void set_layout_mode(const QString& mode);
    // Keeps the per-card states of a known status; an unknown one greys nothing.
    void set_collection_status(const cards::DeckCollectionStatus& status);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] int rows() const noexcept { return rows_; }
    [[nodiscard]] int hover_index() const noexcept { return hover_; }
    [[nodiscard]] const std::string& layout_mode() const noexcept { return mode_; }
    [[nodiscard]] std::size_t card_count() const noexcept { return cards_.size(); }
    // The circles at the current size, in list order. Smaller strips place
    // their own.
    [[nodiscard]] virtual shell::DeckStripGeometry geometry() const;
    // Draws the cards as they stand now straight onto `painter`, bypassing
    // the kept frame; the painter's font is the strip's.
    void paint_cards(QPainter& painter);
    // How many frames the strip has painted for keeping; a paint that finds
    // its frame current blits it and paints none.
    [[nodiscard]] std::uint64_t frames_painted() const noexcept { return frames_painted_; }

Q_SIGNALS:
    void clicked();
    void rowsChanged(int rows);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the kept frame was painted for: anything that alters the picture
    // either changes one of these or bumps `version`.
    struct FrameState {
        QSize size;
        qreal scale = 0;
        int hover = -1;
        int rows = 0;
        std::uint64_t version = 0;
        friend bool operator==(const FrameState&, const FrameState&) = default;
    };

    struct Card {
        Value entry;
        std::string id;
        QString cost;
        std::int64_t copies = 1;
    };

    void recompute_rows();
    void show_preview(int index, const QPoint& global_position);
    void art_arrived(const QString& card_id, const QString& path);
    [[nodiscard]] int card_at(const QPointF& point) const;
    [[nodiscard]] const QPixmap& grey_portrait(const std::string& id, const QPixmap& portrait);
    void paint_card(QPainter& painter, int index, const shell::RectF& circle, bool hovered);
    void paint_badge(QPainter& painter, int index, const shell::RectF& circle, bool hovered);
    [[nodiscard]] std::optional<cards::DeckCollectionCard> card_state(const Card& card) const;
    void invalidate_frame();

    std::vector<Card> cards_;
    cards::HearthstoneJsonCache& art_cache_;
    CardPreview* preview_ = nullptr;
    std::map<std::string, QPixmap> portraits_;
    std::map<std::string, QPixmap> grey_portraits_;
    std::map<std::string, cards::DeckCollectionCard> states_;
    int hover_ = -1;
    std::string mode_ = std::string(shell::DECK_LAYOUT_AUTO);
    int rows_ = 1;
    // The last painted frame lives in the global, size-bounded pixmap cache
    // so that a long list of strips cannot hold a frame each.
    QPixmapCache::Key frame_key_;
    FrameState frame_state_;
    std::uint64_t frame_version_ = 0;
    std::uint64_t frames_painted_ = 0;
};

// The uniform device scale of a painter whose device pixels line up with the
// widget's, so that a frame painted at that scale blits one to one; nullopt
// for rotations, shears, uneven scales and fractional offsets.
[[nodiscard]] std::optional<qreal> pixel_aligned_scale(const QPainter& painter);

// The round portrait cut from a card's art (null for null art), made once
// per art pixmap through the shared image cache.
[[nodiscard]] QPixmap deck_portrait(const QPixmap& art);

}  // namespace lorvane::ui
