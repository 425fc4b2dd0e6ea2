#pragma once

// The scenery of the catalog book: the cover banner with the two book spines
// that open the books, the spine painter and its button, and the round card
// bubble that shows one card of the open deck and previews it on hover.
// Spare pieces of the same scenery (composed by no page): the spine-shaped
// edition drop-down and its row painter, the collapsible class chapter
// header, a plain-widget matchup dossier and its vote card.
//
// Missing pictures draw nothing; text and badges still appear. GUI thread
// only.

#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/catalog/dossier/manual_statistics.h"
#include "features/catalog/dossier/matchup_dossier_model.h"
#include "ui/widgets/catalog_select.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPainter;
class QRectF;
class QScrollArea;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class CardDataSignals;
class CardPreviewPopup;

inline constexpr const char* DEFAULT_BOOK_TITLE = "Hearthstone Archetypes";
inline constexpr const char* EDITION_SPINE_SKIN = "catalog_edition_spine.png";
inline constexpr const char* EXTENDED_SPINE_SKIN = "catalog_extended_spine.png";
inline constexpr const char* LATEST_BOOK_TEXT = "Latest book";
inline constexpr const char* VOLUME_SELECTED_PROPERTY = "volumeSelected";

// A package picture through the shared pixmap cache; null when missing.
[[nodiscard]] QPixmap scene_asset(const char* name);

// One book spine: the skin stretched into the rectangle, the glow when
// hovered or selected, the title and the edition text (up to its first
// " \u00b7") in Georgia over their shadows, and the drop-down chevron.
void paint_edition_spine(QPainter& painter, const QRectF& rect, const QPixmap& skin, const QString& edition,
                         bool hovered, bool selected, bool arrow = false,
                         const QString& title = QString::fromLatin1(DEFAULT_BOOK_TITLE));

// A book spine that opens a volume. Painted selected while pressed down or
// while the dynamic property "volumeSelected" is true; the owner repaints it
// after setting the property.
class EditionSpineButton : public QPushButton {
    Q_OBJECT

public:
    explicit EditionSpineButton(QWidget* parent = nullptr);

    QString book_title = QString::fromLatin1(DEFAULT_BOOK_TITLE);
    QPixmap edition_skin;

    [[nodiscard]] bool painted_selected() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The cover banner: the keeper's picture (the first of the chain that loads),
// the text block, and the spines attached to it.
class MerchantCover : public QWidget {
    Q_OBJECT

public:
    MerchantCover(QWidget* parent = nullptr);

    void attach_edition_picker(QWidget* spine);
    void attach_extended_picker(QWidget* spine);

    [[nodiscard]] const QPixmap& art() const noexcept { return art_; }
    [[nodiscard]] QWidget* copy() const noexcept { return copy_; }
    [[nodiscard]] QWidget* edition_picker() const { return edition_picker_; }
    [[nodiscard]] QWidget* extended_edition_picker() const { return extended_picker_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_spines();

    QPixmap art_;
    QWidget* copy_ = nullptr;
    QPointer<QWidget> edition_picker_;
    QPointer<QWidget> extended_picker_;
};

// One card of the open deck: the art disc with its rim, the mana crystal,
// the copies badge and the name on two lines; hovering previews the card.
class CardBubble : public QWidget {
    Q_OBJECT

public:
    CardBubble(Value card, cards::HearthstoneJsonCache& cache, CardDataSignals* signals, CardPreviewPopup& popup,
               QWidget* parent = nullptr);

    // The art circle: diameter min(60, width - 14), centred, top 6.
    [[nodiscard]] QRectF card_circle() const;
    // The name's lines as drawn at the current width.
    [[nodiscard]] std::vector<QString> name_lines() const;

    [[nodiscard]] const Value& card() const noexcept { return card_; }
    [[nodiscard]] const QPixmap& art() const noexcept { return art_; }
    [[nodiscard]] bool hovered() const noexcept { return hovered_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void load_art(bool ask);
    void show_preview();
    void art_arrived(const QString& card_id, const QString& path);

    Value card_;
    std::string id_;
    cards::HearthstoneJsonCache& cache_;
    CardPreviewPopup& popup_;
    QPixmap art_;
    QPixmap mana_art_;
    bool hovered_ = false;
};

// The spine-shaped edition drop-down (spare).
class EditionSpineSelect : public CatalogSelect {
    Q_OBJECT

public:
    explicit EditionSpineSelect(QWidget* parent = nullptr);

    QString book_title = QString::fromLatin1(DEFAULT_BOOK_TITLE);
    QPixmap edition_skin;
    // Answers false: the popup stays closed.
    std::function<bool()> before_open;

    void showPopup() override;
    void hidePopup() override;
    [[nodiscard]] bool painted_selected() const;
    [[nodiscard]] bool popup_open() const noexcept { return open_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool open_ = false;
};

// Paints each row of an EditionSpineSelect's list as a spine.
class EditionSpineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit EditionSpineDelegate(EditionSpineSelect& select);

    int row_height = 39;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    EditionSpineSelect& select_;
};

// A clickable class header of a chapter list (spare).
class ClassChapter : public QWidget {
    Q_OBJECT

public:
    ClassChapter(std::string class_key, int count, QWidget* parent = nullptr);

    bool expanded = false;
    [[nodiscard]] const std::string& class_key() const noexcept { return class_key_; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string class_key_;
    int count_;
    bool hover_ = false;
};

// One matchup's vote card in compact or dossier form (spare).
class MatchupBars : public QWidget {
    Q_OBJECT

public:
    MatchupBars(catalog::DossierEntry entry, bool dossier, QWidget* parent = nullptr);

    void set_vote(const std::optional<catalog::ManualVote>& vote);
    void set_entry(catalog::DossierEntry entry);
    [[nodiscard]] const QString& description() const noexcept { return description_; }
    [[nodiscard]] const std::optional<catalog::ManualVote>& vote() const noexcept { return vote_; }
    [[nodiscard]] bool dossier_form() const noexcept { return dossier_; }

    // The colour rules of both forms.
    [[nodiscard]] static QColor final_colour(double opinion, bool dossier);
    [[nodiscard]] static QColor health_colour(double health);
    [[nodiscard]] static QColor source_colour(int source, bool dossier);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    catalog::DossierEntry entry_;
    bool dossier_;
    bool hover_ = false;
    std::optional<catalog::ManualVote> vote_;
    QString description_;
};

// The glass value bar of the vote cards.
void paint_glass_bar(QPainter& painter, const QRectF& rect, double value, const QColor& colour, bool populated);

namespace catalog_scene {

// A plain-widget matchup dossier (spare): a class rail, a scrolling column
// with the class heading, every member as a chip and the selected matchup's
// vote card.
class MatchupDossier : public QWidget {
    Q_OBJECT

public:
    explicit MatchupDossier(QWidget* parent = nullptr);

    void set_entries(std::vector<catalog::DossierEntry> entries);
    void select_class(std::string_view class_key);
    void select_opponent(std::string_view key);
    void set_query(const QString& text);
    void set_votes(std::map<std::string, Value> votes);
    void refresh();

    [[nodiscard]] const catalog::MatchupDossierState& state() const noexcept { return state_; }
    [[nodiscard]] QLineEdit* search() const noexcept { return search_; }
    [[nodiscard]] QLabel* heading() const noexcept { return heading_; }
    [[nodiscard]] const std::vector<QPushButton*>& rail() const noexcept { return rail_; }
    [[nodiscard]] std::vector<QPushButton*> chips() const;
    [[nodiscard]] MatchupBars* bars() const noexcept { return bars_; }

private:
    // The visible members of the current class.
    [[nodiscard]] std::vector<catalog::DossierEntry> members() const;

    catalog::MatchupDossierState state_;
    QLineEdit* search_ = nullptr;
    QLabel* heading_ = nullptr;
    std::vector<QPushButton*> rail_;
    QScrollArea* scroll_ = nullptr;
    QWidget* chip_host_ = nullptr;
    QGridLayout* chip_grid_ = nullptr;
    std::vector<QPointer<QPushButton>> chips_;
    MatchupBars* bars_ = nullptr;
};

}  // namespace catalog_scene

}  // namespace lorvane::ui
