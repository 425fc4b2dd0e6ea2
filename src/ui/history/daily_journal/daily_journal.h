#pragma once

// The daily journals: a calendar of the recorded days as small volumes,
// nine to a page, with a search by date, and a detail page for one day that
// hosts the owner's table of that day's matches. GUI thread only.

#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/history/history_view_model.h"
#include "store/history/history_query.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QTableWidget;

namespace date {
class time_zone;
}

namespace lorvane::ui {

// One day volume: a leather-spined booklet on paper, 116 high.
class JournalDay : public QPushButton {
    Q_OBJECT

public:
    JournalDay(const std::string& key, const store::DailySummary& values, QWidget* parent = nullptr,
               const std::optional<std::filesystem::path>& assets_root = std::nullopt);

    [[nodiscard]] const std::string& key() const noexcept { return key_; }
    [[nodiscard]] const history::DailyTileModel& tile() const noexcept { return tile_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string key_;
    history::DailyTileModel tile_;
    QPixmap paper_;
    QPixmap spines_;
};

// The scribe's banner over the calendar, 184 high.
class JournalHero : public QWidget {
    Q_OBJECT

public:
    explicit JournalHero(QWidget* parent = nullptr,
                         const std::optional<std::filesystem::path>& assets_root = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap artwork_;
};

class DailyJournal : public QWidget {
    Q_OBJECT

public:
    // The table stays the owner's to fill; the journal shows it on the day page.
    explicit DailyJournal(QTableWidget* table, QWidget* parent = nullptr);

    // Regroups the records by day (in the zone; the local zone without one).
    void set_records(std::span<const Value> records, const store::ExcludedIds& excluded,
                     const date::time_zone* zone = nullptr);
    void open_day(const std::string& key);
    void show_days();
    // +1 the older neighbour, -1 the newer.
    void move_day(int offset);

    [[nodiscard]] const std::optional<std::string>& selected_day() const noexcept { return selected_; }
    [[nodiscard]] std::int64_t page() const noexcept { return page_; }
    [[nodiscard]] bool showing_day() const;
    [[nodiscard]] std::vector<JournalDay*> volumes() const;
    [[nodiscard]] QLineEdit* search() const noexcept { return search_; }
    [[nodiscard]] QLabel* empty_label() const noexcept { return empty_; }
    [[nodiscard]] QLabel* page_label() const noexcept { return page_label_; }
    [[nodiscard]] QLabel* day_title() const noexcept { return day_title_; }
    [[nodiscard]] QLabel* day_summary() const noexcept { return day_summary_; }
    [[nodiscard]] QPushButton* newer_button() const noexcept { return newer_; }
    [[nodiscard]] QPushButton* older_button() const noexcept { return older_; }
    [[nodiscard]] QPushButton* previous_day_button() const noexcept { return previous_day_; }
    [[nodiscard]] QPushButton* next_day_button() const noexcept { return next_day_; }
    [[nodiscard]] QPushButton* back_button() const noexcept { return back_; }

Q_SIGNALS:
    void day_changed(const QString& key);

private:
    void render_calendar();
    void render_detail();
    void move_page(int offset);
    [[nodiscard]] std::ptrdiff_t selected_place() const;

    std::vector<store::HistoryDay> groups_;
    store::ExcludedIds excluded_;
    std::optional<std::string> selected_;
    std::int64_t page_ = 0;

    QStackedLayout* stack_ = nullptr;
    QWidget* calendar_page_ = nullptr;
    QWidget* detail_page_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* grid_host_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* page_label_ = nullptr;
    QPushButton* newer_ = nullptr;
    QPushButton* older_ = nullptr;
    QPushButton* back_ = nullptr;
    QLabel* day_title_ = nullptr;
    QPushButton* previous_day_ = nullptr;
    QPushButton* next_day_ = nullptr;
    QLabel* day_summary_ = nullptr;
    QTableWidget* table_ = nullptr;
};

}  // namespace lorvane::ui
