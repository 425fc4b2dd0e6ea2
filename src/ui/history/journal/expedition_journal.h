#pragma once

// The "My history" daily session journal: the recorded days grouped by month
// on the left, the selected day's matches as expandable cards on the right,
// five to a page, with result and rank filters, the period picker and a local
// exclusion in each card's menu. It applies prepared models and emits
// intents; it reads no store. GUI thread only.

#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QIcon>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/history/history_view_model.h"
#include "features/history/period_records.h"
#include "store/history/history_query.h"
#include "ui/history/atlas/history_atlas.h"
#include "ui/widgets/catalog_select.h"

class QAction;
class QContextMenuEvent;
class QLayout;
class QTableWidget;

namespace lorvane::ui {

inline constexpr std::string_view ENCOUNTER_MODELS_DIFFER = "History encounter models differ from the visible records";

// A transparent, borderless plain-text label in "Segoe UI" at `size` pixels.
[[nodiscard]] QLabel* text(const QString& value, int size = 14, const QString& colour = QStringLiteral("#e4eaf0"),
                           int weight = 400, QWidget* parent = nullptr);

// Takes every item out of the layout; each widget among them is hidden and
// deleted later.
void clear(QLayout* layout);

// The 64-pixel badge of a league and level: the Legend crest, a ladder
// league's frame (bare without a level 1 to 10) or its composed portrait; a
// null pixmap for any other league or a missing picture. Cached per league and
// level (56 entries).
[[nodiscard]] QPixmap rank_badge(const std::string& league, const Value& level);
// The entries the badge cache holds.
[[nodiscard]] std::size_t rank_badge_cache_size();

// Fills the record table from a page model: rows, class icons, result and
// rank colours and the exclusion stamp column (the record id as user data).
void render_history_table(QTableWidget& table, const history::HistoryPageModel& model);

// The journal's drop-down: the canvas select with a drawn chevron.
class SessionSelect : public CanvasSelect {
    Q_OBJECT

public:
    explicit SessionSelect(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A match card with its own menu of one checkable exclusion action.
class Encounter : public HistoryCard {
    Q_OBJECT

public:
    explicit Encounter(std::string identity, QWidget* parent = nullptr);

    [[nodiscard]] QMenu* menu() const noexcept { return menu_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* menu_ = nullptr;
};

class ExpeditionJournal : public HistoryJournalBase {
    Q_OBJECT

public:
    explicit ExpeditionJournal(QWidget* parent = nullptr);

    void set_preview_resources(cards::HearthstoneJsonCache* art_cache, CardPreview* card_popup,
                               DeckResolver deck_resolver, CardDataSignals* art_signals = nullptr);
    // Answers whether the selected day changed.
    bool set_records(std::span<const Value> records, const store::ExcludedIds& excluded);
    // The selected day's records that pass the result and rank filters.
    [[nodiscard]] std::vector<Value> filtered_records() const;
    void open_day(const std::string& key);
    void open_page(int index) override;
    void render_entries(std::span<const history::HistoryEncounterModel> models, QTableWidget* table);
    // Cards from the table's cells when no models are given. ValueError
    // ENCOUNTER_MODELS_DIFFER when given models and records differ in identity.
    void set_entries(std::span<const Value> records, QTableWidget* table,
                     const std::optional<std::vector<history::HistoryEncounterModel>>& models = std::nullopt);

    [[nodiscard]] const std::vector<store::HistoryDay>& groups() const noexcept { return groups_; }
    [[nodiscard]] const std::optional<std::string>& selected_day() const noexcept { return selected_day_; }
    [[nodiscard]] const std::map<std::string, Value>& records_by_id() const noexcept { return record_by_id_; }
    [[nodiscard]] const store::ExcludedIds& excluded() const noexcept { return excluded_; }
    [[nodiscard]] const std::map<std::string, HistoryDayButton*>& day_buttons() const noexcept { return day_buttons_; }
    // The cards in the list: those of every page shown since the last
    // render_entries.
    [[nodiscard]] const std::map<std::string, Encounter*>& entry_widgets() const noexcept { return entry_widgets_; }
    [[nodiscard]] const std::vector<std::string>& entry_ids() const noexcept { return entry_ids_; }
    [[nodiscard]] int page_index() const override { return page_index_; }
    [[nodiscard]] static constexpr int page_size() noexcept { return 5; }
    [[nodiscard]] const std::set<std::string>& expanded_ids() const noexcept { return expanded_ids_; }

    [[nodiscard]] CardPreview* card_popup() const override { return card_popup_; }
    [[nodiscard]] const Value* record_by_id(const std::string& id) const override;
    [[nodiscard]] DeckResolver deck_resolver() const override { return deck_resolver_; }
    [[nodiscard]] cards::HearthstoneJsonCache* art_cache() const override { return art_cache_; }
    [[nodiscard]] CardDataSignals* art_signals() const override { return art_signals_; }

Q_SIGNALS:
    void day_changed(const QString& key);
    void exclusion_changed(const QString& id, bool excluded);

protected:
    void time_filter_changed() override;

private:
    void render_days();
    void render_header();
    [[nodiscard]] std::span<const Value> selected_rows() const;
    Encounter* make_entry(std::size_t position);
    // Puts the card of the position into the list, in display order among the
    // cards shown so far.
    void place_entry(std::size_t position, Encounter* card);
    // The put-aside card whose match reads as the model does, taken out of the
    // spare cards; none when there is no such card.
    Encounter* take_spare(const history::HistoryEncounterModel& model);
    // Hides the card and keeps it aside for a later page or filter that shows
    // its match again; the oldest go past SPARE_ENTRIES.
    void put_aside(Encounter* card);

    std::vector<store::HistoryDay> groups_;
    std::optional<std::string> selected_day_;
    // Every record given, each with the instant it counts at in a period.
    history::PeriodRecords records_;
    // The records of the period that the days were grouped from, none before the first records.
    std::optional<std::vector<Value>> grouped_from_;
    std::map<std::string, Value> record_by_id_;
    store::ExcludedIds excluded_;
    std::map<std::string, HistoryDayButton*> day_buttons_;
    // The days the list shows, as their models were when it was built.
    std::optional<std::vector<history::SessionDayModel>> days_shown_;
    std::map<std::string, Encounter*> entry_widgets_;
    // Cards out of the list, hidden, oldest first: those of matches another
    // filter or page left out.
    std::vector<Encounter*> spare_entries_;
    static constexpr std::size_t SPARE_ENTRIES = 40;
    std::vector<std::string> entry_ids_;
    std::vector<history::HistoryEncounterModel> entry_models_;
    std::vector<std::pair<QIcon, QIcon>> entry_icons_;
    int page_index_ = 0;
    std::set<std::string> expanded_ids_;
    cards::HearthstoneJsonCache* art_cache_ = nullptr;
    CardPreview* card_popup_ = nullptr;
    DeckResolver deck_resolver_;
    CardDataSignals* art_signals_ = nullptr;
};

}  // namespace lorvane::ui
