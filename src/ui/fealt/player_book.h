#pragma once

// FealtPlayerProfile: the player book of the Fealt directory. Real controls
// sit on the logbook artwork, which is drawn on a 1586 x 992 design canvas
// fitted (letterboxed) into the widget; the artwork's three zones are themed
// by the classes of the player's best qualified decks. The book only shows
// the prepared book models and emits intents. GUI thread only.

#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/fealt/directory/fealt_view_model.h"
#include "ui/fealt/book_artwork_source.h"

class QPainter;

namespace lorvane::ui {

// The pixmap of a file under `fealt_book` of the assets folder (the package
// folder without `assets`), loaded once per process and never dropped; a
// missing file stays a null pixmap.
[[nodiscard]] QPixmap picture(const QString& name, const std::optional<std::filesystem::path>& assets = std::nullopt);
// Georgia at max(8, round(px)) pixels.
[[nodiscard]] QFont font(double px, bool bold);
// Paints the class emblem of a deck or opponent into the rectangle; nothing
// when the class (or its picture) is unknown.
void emblem(QPainter& painter, const QRectF& target, const Value& mapping,
            const std::optional<std::filesystem::path>& assets = std::nullopt);

// A widget's whole paint onto an image, kept with the pixels that lay under
// it and a text of everything else it showed, and copied back while both are
// unchanged: then it is the picture the widget would paint. Only the second
// of two equal paints is kept (a widget's first paint after a change may
// place text a little differently from the paints after it).
class KeptPixels {
public:
    // Before the paint, on a fresh painter: copies the kept pixels back and
    // answers true when nothing changed; otherwise notes the target for keep().
    bool copy_back(QPainter& painter, const QWidget& widget, const QString& key);
    // After the paint, once its painters have ended.
    void keep();
    // Paints answered by copying back.
    [[nodiscard]] std::int64_t copies() const noexcept { return copies_; }

private:
    struct Paint {
        QImage under;
        QImage painted;
        QRect pixels;
        QSize device_size;
        QString key;
        [[nodiscard]] bool same_ground(const Paint& other) const {
            return pixels == other.pixels && device_size == other.device_size && key == other.key &&
                   under == other.under;
        }
    };
    QImage* device_ = nullptr;  // the running paint's target, between copy_back and keep
    Paint running_;
    std::optional<Paint> seen_;  // the last direct paint
    std::optional<Paint> kept_;
    std::int64_t copies_ = 0;
};

// A label on the canvas: its canvas rect, size, weight, ink and full text.
class BookLabel : public QLabel {
    Q_OBJECT

public:
    BookLabel(QWidget* parent, QRect book_rect, double px, bool bold, QString ink, bool centred = false,
              bool wrap = false);

    [[nodiscard]] QRect book_rect() const noexcept { return book_rect_; }
    [[nodiscard]] const QString& full_text() const noexcept { return full_; }
    [[nodiscard]] int font_px() const noexcept { return font_px_; }
    void set_full_text(const QString& text);
    // Fonts, style and elision for the scale.
    virtual void fit(double scale);
    // Lower the size 1 px at a time (not below 8) until the text fits.
    void set_shrink_to_fit(bool shrink) noexcept { shrink_ = shrink; }
    // Paints answered by copying the kept pixels back.
    [[nodiscard]] std::int64_t kept_paints() const noexcept { return kept_.copies(); }

protected:
    void paintEvent(QPaintEvent* event) override;

    QRect book_rect_;
    double px_;
    bool bold_;
    QString ink_;
    bool wrap_;
    bool shrink_ = false;
    QString full_;
    int font_px_ = 8;

private:
    KeptPixels kept_;
};

// A flat button on the canvas.
class BookAction : public QPushButton {
    Q_OBJECT

public:
    BookAction(QWidget* parent, QRect book_rect, const QString& text, double px = 20,
               QString ink = QStringLiteral("#e5c68a"));
    [[nodiscard]] QRect book_rect() const noexcept { return book_rect_; }
    void fit(double scale);

private:
    QRect book_rect_;
    double px_;
    QString ink_;
};

// The player's name, with a BattleTag suffix drawn small.
class PlayerName : public BookLabel {
    Q_OBJECT

public:
    PlayerName(QWidget* parent, QRect book_rect);
    void fit(double scale) override;
    // The name's size at the last paint (bold face; the suffix is 0.67 of it).
    [[nodiscard]] int painted_size() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale_ = 1.0;
};

// One qualified deck of the tabs, or the "?" placeholder.
class DeckTile : public QPushButton {
    Q_OBJECT

public:
    DeckTile(QWidget* parent, std::optional<std::filesystem::path> assets);
    void set_deck(Value deck, bool placeholder, bool selected);
    [[nodiscard]] const Value& deck() const noexcept { return deck_; }
    [[nodiscard]] bool placeholder() const noexcept { return placeholder_; }
    [[nodiscard]] bool selected() const noexcept { return selected_; }
    // Paints answered by copying the kept pixels back.
    [[nodiscard]] std::int64_t kept_paints() const noexcept { return kept_.copies(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paint_tile(QPainter& painter);

    std::optional<std::filesystem::path> assets_;
    Value deck_;
    bool placeholder_ = false;
    bool selected_ = false;
    bool hovered_ = false;
    KeptPixels kept_;
};

// Up to three qualified decks as tiles with a current row.
class DeckTabs : public QWidget {
    Q_OBJECT

public:
    DeckTabs(QWidget* parent, std::optional<std::filesystem::path> assets);
    void set_decks(const Value& decks, const std::optional<std::string>& selected);
    void setCurrentRow(int index);
    [[nodiscard]] int currentRow() const noexcept { return current_; }
    [[nodiscard]] int count() const noexcept { return static_cast<int>(decks_.size()); }
    [[nodiscard]] const Value& decks() const noexcept { return decks_value_; }
    [[nodiscard]] DeckTile* tile(int index) const { return tiles_.at(static_cast<std::size_t>(index)); }

Q_SIGNALS:
    void currentRowChanged(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layout_tiles();

    std::array<DeckTile*, 3> tiles_{};
    std::vector<Value> decks_;
    Value decks_value_ = Value::list({});
    int current_ = -1;
};

// One defeated-opponent row.
class MatchupRow : public QWidget {
    Q_OBJECT

public:
    MatchupRow(QWidget* parent, std::optional<std::filesystem::path> assets);
    void set_slot(const fealt::FealtMatchupModel& model);
    [[nodiscard]] const Value& matchup() const noexcept { return model_.match; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::filesystem::path> assets_;
    fealt::FealtMatchupModel model_;
};

// The deck-list bookmark button with its list glyph.
class DeckListButton : public BookAction {
    Q_OBJECT

public:
    explicit DeckListButton(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class FealtPlayerProfile : public QWidget {
    Q_OBJECT

public:
    // `assets` replaces the package assets folder (tests).
    explicit FealtPlayerProfile(QWidget* parent = nullptr, std::optional<std::filesystem::path> assets = std::nullopt);
    ~FealtPlayerProfile() override;

    using QWidget::render;
    void render(const Value& data, const QString& player_name, const QString& rank);
    void select_deck(const std::optional<QString>& name);

    [[nodiscard]] const Value& data() const noexcept { return data_; }
    [[nodiscard]] std::optional<QString> deck_name() const { return deck_name_; }
    void set_deck_name(std::optional<QString> name) { deck_name_ = std::move(name); }
    [[nodiscard]] const std::array<std::string, 3>& art_signature() const noexcept { return signature_; }
    [[nodiscard]] double scale() const noexcept { return scale_; }
    [[nodiscard]] QSize sizeHint() const override { return {1100, 688}; }

    // The controls, for the host and tests.
    [[nodiscard]] PlayerName* player_name_label() const noexcept { return name_; }
    [[nodiscard]] BookLabel* rank_label() const noexcept { return rank_; }
    [[nodiscard]] BookLabel* rate_label() const noexcept { return rate_; }
    [[nodiscard]] BookLabel* title_label() const noexcept { return title_; }
    [[nodiscard]] BookLabel* context_label() const noexcept { return context_; }
    [[nodiscard]] BookLabel* metric_label(int i) const { return metrics_.at(static_cast<std::size_t>(i)); }
    [[nodiscard]] BookAction* back_action() const noexcept { return back_; }
    [[nodiscard]] BookAction* fealt_action() const noexcept { return fealt_; }
    [[nodiscard]] DeckListButton* deck_list_button() const noexcept { return deck_list_; }
    [[nodiscard]] DeckTabs* tabs() const noexcept { return tabs_; }
    [[nodiscard]] MatchupRow* matchup_row(int i) const { return rows_.at(static_cast<std::size_t>(i)); }
    // Whether the neutral atlas exists (else the static book is drawn).
    [[nodiscard]] bool themed() const;

Q_SIGNALS:
    void backRequested();
    void fealtRequested(QString player_id, bool fealt);
    void deckListRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    // The artwork, shades, emblem and spine caption under the controls.
    void paint_background(QPainter& painter);
    void show_selection();
    void on_tab_changed(int row);
    void on_fealt_clicked();
    [[nodiscard]] std::optional<std::string> selected_std() const;

    std::optional<std::filesystem::path> assets_;
    std::unique_ptr<BookArtworkSource> art_;
    Value data_;
    std::optional<QString> deck_name_;
    bool small_selection_ = false;
    std::array<std::string, 3> signature_{"NEUTRAL", "NEUTRAL", "NEUTRAL"};
    double scale_ = 1.0;
    QPointF origin_;
    // The background as last painted, with what it was painted from: a
    // repaint of the same state blits it.
    struct BackgroundKey {
        QSize pixels;
        qreal ratio = 0;
        bool themed = false;
        std::array<std::string, 3> signature;
        std::optional<QString> deck;
        Value decks;
        friend bool operator==(const BackgroundKey&, const BackgroundKey&) = default;
    };
    std::optional<BackgroundKey> background_key_;
    QImage background_;

    PlayerName* name_ = nullptr;
    BookLabel* rank_ = nullptr;
    BookLabel* rank_caption_ = nullptr;
    BookAction* back_ = nullptr;
    BookAction* fealt_ = nullptr;
    BookLabel* decks_heading_ = nullptr;
    DeckTabs* tabs_ = nullptr;
    BookLabel* title_ = nullptr;
    std::array<BookLabel*, 3> metrics_{};
    BookLabel* highlights_ = nullptr;
    BookLabel* rate_ = nullptr;
    BookLabel* rate_caption_ = nullptr;
    BookLabel* record_ = nullptr;
    BookLabel* period_ = nullptr;
    std::array<MatchupRow*, 3> rows_{};
    BookLabel* context_ = nullptr;
    DeckListButton* deck_list_ = nullptr;
};

}  // namespace lorvane::ui
