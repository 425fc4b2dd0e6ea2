#pragma once

// The catalog pages' painted pieces: the navy panel with its gold sheen, the
// parchment panel cut from the smoked-glass artwork atlas with its bookmark
// band, bar and pickers, the leather book spines and the tones they come in.
// Missing artwork never fails: the parchment falls back to a flat fill, the
// band is left out and a spine without its sheet is drawn as leather.

#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>

#include <filesystem>
#include <optional>

class QPainter;
class QVariant;

namespace lorvane::ui {

enum class SpineTone { navy, wine, teal };

// "navy", "wine" or "teal"; anything else is navy.
[[nodiscard]] SpineTone spine_tone(const QVariant& value);

// A region of the glass atlas, given in its 1672 by 941 reference
// coordinates, cut once; null when the atlas is missing.
[[nodiscard]] QPixmap glass_art(const QRect& region,
                                const std::optional<std::filesystem::path>& assets_root = std::nullopt);

// The leather spine sheet (navy, wine and teal bands from the top) that
// callers hand to paint_book_spine as its skin; null when it is missing.
[[nodiscard]] QPixmap book_spine_sheet(const std::optional<std::filesystem::path>& assets_root = std::nullopt);

// Makes the families the catalog painters name available; the work is done
// on the first call only. GUI thread only.
void ensure_catalog_fonts();

inline constexpr const char* NAVY_PANEL_STYLE =
    "QFrame#catalogPanel{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #18283c,stop:0.55 #132133,"
    "stop:1 #101b2b);border:1px solid #33465c;border-radius:14px;}";
inline constexpr const char* PARCHMENT_PANEL_STYLE = "QFrame#catalogDeckManual{background:transparent;border:0;}";
inline constexpr const char* PARCHMENT_INSET_STYLE = "lorvane--ui--ParchmentInset{background:transparent;border:0;}";

// A rounded navy container with a gold sheen along its top edge.
class NavyPanel : public QFrame {
    Q_OBJECT

public:
    explicit NavyPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A container painted from the atlas's parchment artwork. The owner may
// attach a header frame (whose top edge anchors the artwork's header zone),
// a bookmark bar of class buttons and the period and rank pickers beside it;
// the panel keeps them placed and sized as it resizes.
class ParchmentPanel : public QFrame {
    Q_OBJECT

public:
    explicit ParchmentPanel(QWidget* parent = nullptr,
                            const std::optional<std::filesystem::path>& assets_root = std::nullopt);

    void set_header_frame(QWidget* frame);
    void set_bookmark_bar(QWidget* bar);
    void set_period_picker(QWidget* picker);
    void set_rank_picker(QWidget* picker);

    [[nodiscard]] const QPixmap& artwork() const noexcept { return artwork_; }
    [[nodiscard]] const QPixmap& bookmark_band() const noexcept { return band_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The header frame's top edge in the panel, or 0 without one.
    [[nodiscard]] int header_top() const;
    void place_bookmarks();

    QPixmap artwork_;
    QPixmap band_;
    QPointer<QWidget> header_;
    QPointer<QWidget> bar_;
    QPointer<QWidget> period_;
    QPointer<QWidget> rank_;
};

// A transparent container, 92 high, that paints nothing (the header inset of
// a parchment panel).
class ParchmentInset : public QFrame {
    Q_OBJECT

public:
    explicit ParchmentInset(QWidget* parent = nullptr);
};

// One spine cut from the sheet's band for the tone: end caps kept in
// proportion, the middle stretched, the title centred between them.
void paint_riraz_spine(QPainter& painter, const QRectF& rect, const QString& title, const QIcon& icon, bool active,
                       bool hovered, bool arrow, SpineTone tone, const QPixmap& sheet);

// One spine: from the sheet when a skin is given, else drawn as leather with
// metal bands; `scale` multiplies the leather's sizes.
void paint_book_spine(QPainter& painter, const QRectF& rect, const QString& title, const QIcon& icon = QIcon(),
                      bool active = false, bool hovered = false, bool arrow = false, double scale = 1.0,
                      SpineTone tone = SpineTone::navy, const QPixmap& skin = QPixmap());

}  // namespace lorvane::ui
