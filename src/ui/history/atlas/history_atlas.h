#pragma once

// The history atlas: the navy, gold-inked look of the "My history" journal.
// build_history_layout builds the whole widget tree into a journal; the
// journal fills it with days and match cards. Everything drawn here comes
// from the pictures of the assets folder "history_atlas", each read once per
// process; a missing picture leaves its element undrawn. GUI thread only.

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/value.h"
#include "features/history/history_view_model.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/deck_strip.h"

class QButtonGroup;
class QHBoxLayout;
class QMenu;
class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class CardDataSignals;
class CardPreview;
class HistoryCalendarSelect;
class HistoryPeriodButton;

namespace atlas {

inline const QColor IVORY{0xe8, 0xe9, 0xe7};
inline const QColor HEADING{0xec, 0xd3, 0xa0};
inline const QColor INK{0xc4, 0xa2, 0x61};
inline const QColor MUTED{0xad, 0xbf, 0xcd};
inline const QColor NAVY{0x06, 0x1a, 0x29};

using AssetsRoot = std::optional<std::filesystem::path>;

// The picture "history_atlas/<name>.png" below the root (the package assets
// by default), read on first use and kept for the process, a missing or
// unreadable file as a null pixmap. Off the application's thread a
// StateError.
[[nodiscard]] const QPixmap& art(const QString& name, const AssetsRoot& root = std::nullopt);

// The named picture as a horizontal three-slice plate with ends of `cap`.
void plate(QPainter& painter, const QRectF& rect, const QString& name, double cap = 14,
           const AssetsRoot& root = std::nullopt);
// The eight border pieces of a frame kind ("outer", "toolbar", "index", "session").
void frame(QPainter& painter, const QRectF& rect, const QString& kind, const AssetsRoot& root = std::nullopt);

// Gives the widget the font and writes it into the widget's own style sheet,
// so that the window's style sheet (which sets a font on every widget) does
// not replace it. A later pin replaces the earlier font.
void pin_font(QWidget* widget, const QFont& font);
// The same over `base`, the widget's own sheet without a font, in one write
// of the sheet (as if the widget had been given `base` first).
void pin_font(QWidget* widget, const QFont& font, const QString& base);

// A plain-text label on a transparent background, its font pinned.
[[nodiscard]] QLabel* label(const QString& text, int size = 13, bool serif = false, bool bold = false,
                            const QColor& colour = IVORY, QWidget* parent = nullptr);
// The same in a font of the caller's.
[[nodiscard]] QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// A frameless, transparent scroll area around host that resizes it with the
// viewport: no horizontal bar, a thin vertical one, 36 pixels a wheel step.
[[nodiscard]] QScrollArea* make_scroll(QWidget* host);

}  // namespace atlas

// The widgets the atlas builds into a journal, for the journal to fill.
struct HistoryLayout {
    QFrame* page = nullptr;
    HistoryCalendarSelect* time_filter = nullptr;
    std::map<std::string, HistoryPeriodButton*> period_buttons;
    QButtonGroup* period_group = nullptr;
    QLabel* tally = nullptr;
    QComboBox* result_filter = nullptr;
    QComboBox* rank_filter = nullptr;
    QPushButton* export_button = nullptr;
    QMenu* export_menu = nullptr;
    QPushButton* tools_button = nullptr;
    QWidget* actions = nullptr;
    QHBoxLayout* actions_layout = nullptr;
    QFrame* index_panel = nullptr;
    QLabel* context = nullptr;
    QScrollArea* days_scroll = nullptr;
    QVBoxLayout* days_layout = nullptr;
    QFrame* session_panel = nullptr;
    QLabel* title = nullptr;
    QLabel* summary_note = nullptr;
    QScrollArea* entries_scroll = nullptr;
    QVBoxLayout* entries_layout = nullptr;
    QLabel* match_count = nullptr;
    QLabel* page_label = nullptr;
    QPushButton* previous_button = nullptr;
    QPushButton* next_button = nullptr;
};

using DeckResolver = std::function<std::optional<Value>(const Value&)>;

// What the atlas asks of the journal it is built into.
class HistoryJournalBase : public QWidget {
    Q_OBJECT

public:
    explicit HistoryJournalBase(QWidget* parent = nullptr) : QWidget(parent) {}

    [[nodiscard]] HistoryLayout& atlas() noexcept { return atlas_; }
    [[nodiscard]] const HistoryLayout& atlas() const noexcept { return atlas_; }

    virtual void time_filter_changed() {}
    virtual void open_page(int index) { (void)index; }
    [[nodiscard]] virtual int page_index() const { return 0; }
    // The card preview of expanded cards' strips; may be null.
    [[nodiscard]] virtual CardPreview* card_popup() const { return nullptr; }
    // The record of an identity, or null.
    [[nodiscard]] virtual const Value* record_by_id(const std::string& id) const {
        (void)id;
        return nullptr;
    }
    // Turns a record into its deck ({"cards": [...]}); empty without one.
    [[nodiscard]] virtual DeckResolver deck_resolver() const { return {}; }
    [[nodiscard]] virtual cards::HearthstoneJsonCache* art_cache() const { return nullptr; }
    [[nodiscard]] virtual CardDataSignals* art_signals() const { return nullptr; }

Q_SIGNALS:
    void filters_changed();

private:
    HistoryLayout atlas_;
};

using SelectFactory = std::function<QComboBox*(QWidget*)>;

// Sets each period button on exactly when its window is the picker's.
void sync_period_buttons(HistoryJournalBase& journal);

// Builds the atlas into the journal (once, from its constructor) with drop-
// downs made by make_select (a plain CanvasSelect without one).
void build_history_layout(HistoryJournalBase& journal, const SelectFactory& make_select = {});

class HistoryAtlasFrame : public QFrame {
    Q_OBJECT

public:
    explicit HistoryAtlasFrame(const QString& kind = QStringLiteral("session"), QWidget* parent = nullptr,
                               const atlas::AssetsRoot& root = std::nullopt);
    [[nodiscard]] const QString& kind() const noexcept { return kind_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString kind_;
    atlas::AssetsRoot root_;
};

class HistoryPeriodButton : public QPushButton {
    Q_OBJECT

public:
    explicit HistoryPeriodButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HistoryDayButton : public QPushButton {
    Q_OBJECT

public:
    explicit HistoryDayButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The period picker: the drop-down's list, a calendar glyph for a face.
class HistoryCalendarSelect : public CanvasSelect {
    Q_OBJECT

public:
    explicit HistoryCalendarSelect(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HistoryDivider : public QWidget {
    Q_OBJECT

public:
    explicit HistoryDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HistoryChevron : public QToolButton {
    Q_OBJECT

public:
    explicit HistoryChevron(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HistoryResult : public QLabel {
    Q_OBJECT

public:
    explicit HistoryResult(const history::HistoryEncounterModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString result_;
    QColor colour_;
};

class HistoryRegion : public QWidget {
    Q_OBJECT

public:
    explicit HistoryRegion(const QString& region, QWidget* parent = nullptr);
    [[nodiscard]] QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString region_;
};

class HistoryClassIcon : public QWidget {
    Q_OBJECT

public:
    explicit HistoryClassIcon(const QIcon& icon, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap pixmap_;
};

// The deck strip with 36-pixel portraits in one row.
class HistoryDeckStrip : public DeckStripWidget {
    Q_OBJECT

public:
    HistoryDeckStrip(const Value& cards, cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                     CardPreview* preview, QWidget* parent = nullptr);
    [[nodiscard]] shell::DeckStripGeometry geometry() const override;
};

// One side of a match: class icon, eyebrow, deck title and class.
class HistoryDeckIdentity : public QWidget {
    Q_OBJECT

public:
    HistoryDeckIdentity(const history::HistoryDeckModel& deck, const QIcon& icon, bool opponent,
                        QWidget* parent = nullptr);
    [[nodiscard]] QLabel* name() const noexcept { return title_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    HistoryClassIcon* icon_ = nullptr;
    QLabel* eyebrow_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* class_name_ = nullptr;
};

// The 52-pixel summary row of a match card.
class HistorySummary : public QWidget {
    Q_OBJECT

public:
    HistorySummary(const history::HistoryEncounterModel& model, const QIcon& own_icon, const QIcon& opponent_icon,
                   const QPixmap& rank_badge, QWidget* parent = nullptr);

    [[nodiscard]] std::pair<QLabel*, QLabel*> names() const { return {own_->name(), opponent_->name()}; }
    [[nodiscard]] QLabel* badge() const noexcept { return badge_; }
    [[nodiscard]] QLabel* rank() const noexcept { return rank_; }
    [[nodiscard]] QLabel* time() const noexcept { return time_; }
    [[nodiscard]] HistoryRegion* region() const noexcept { return region_; }
    [[nodiscard]] HistoryResult* result() const noexcept { return result_; }
    [[nodiscard]] HistoryChevron* toggle() const noexcept { return toggle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HistoryDeckIdentity* own_ = nullptr;
    QLabel* versus_ = nullptr;
    HistoryDeckIdentity* opponent_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* rank_ = nullptr;
    HistoryRegion* region_ = nullptr;
    QLabel* time_ = nullptr;
    HistoryResult* result_ = nullptr;
    HistoryChevron* toggle_ = nullptr;
};

// A read-only match card, 62 high collapsed and 129 expanded.
class HistoryCard : public QFrame {
    Q_OBJECT

public:
    explicit HistoryCard(std::string identity, QWidget* parent = nullptr);

    void configure(const history::HistoryEncounterModel& model, const QIcon& own_icon, const QIcon& opponent_icon,
                   const QPixmap& rank_badge, HistoryJournalBase* journal);
    void set_expanded(bool expanded);

    [[nodiscard]] const std::string& identity() const noexcept { return identity_; }
    [[nodiscard]] bool expanded() const noexcept { return expanded_; }
    [[nodiscard]] HistorySummary* summary() const noexcept { return summary_; }
    [[nodiscard]] QWidget* details() const noexcept { return details_; }
    [[nodiscard]] const std::optional<history::HistoryEncounterModel>& model() const noexcept { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build_details();

    std::string identity_;
    std::optional<history::HistoryEncounterModel> model_;
    QPointer<HistoryJournalBase> journal_;
    HistorySummary* summary_ = nullptr;
    QWidget* details_ = nullptr;
    bool expanded_ = false;
};

}  // namespace lorvane::ui
