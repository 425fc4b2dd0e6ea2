/*
 * Plays the application's main window for tests, so that help code can run against the HelpHost
 * interface without the full program. The constructor builds the whole widget tree and enters the
 * controls by name in one map. Help code then finds controls through widget() and moves about
 * through the navigation overrides, which also set the room guide for pages that have a room.
 * Tests steer the same state from outside, by switching the Advisor's content, forgetting a
 * control or marking the window as closed. On the way out the closed flag is set first, then the
 * tour is stopped, and only then does the store go away.
 */
#pragma once

// A small main window for the guided tour and the context help: the real
// scaled design canvas and graphics view over a 1600 x 900 design widget
// with the window's pages, Advisor and Match History sections and named
// controls, the shell's room guide and page-help marker, and a real client
// settings repository over an account store in a temporary folder.

#include <QCloseEvent>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "engine/settings/client_settings.h"
#include "features/help/context_help.h"
#include "store/persistent_data.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/help/help_host.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/help/window_help.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui::tour_test {

// One object is both the window and the help host, so code holding a HelpHost and code holding a
// QWidget act on the same state.
class TourTestHost : public QWidget, public HelpHost {
public:
    // Most widgets are created without a parent and get one from the layout, tab widget or scroll
    // area they are put into. The order in which pages are added fixes their indices, which the
    // navigation overrides rely on.
    explicit TourTestHost(const std::filesystem::path& store_folder)
        : store_(std::make_unique<store::PersistentDataManager>(store_folder / "matches.sqlite3")),
          cache_(engine::settings_cache(*store_)) {
        setObjectName(QStringLiteral("tourTestHost"));
        // Has no parent on purpose: a widget must be top-level to be embedded in a graphics scene,
        // and AspectCanvas receives it once the tree is complete.
        canvas_ = new QWidget;
        canvas_->setObjectName(QStringLiteral("tourDesignCanvas"));
        canvas_->setFixedSize(1600, 900);
        canvas_->setStyleSheet(QStringLiteral("QWidget#tourDesignCanvas{background:#0b1626;}"
                                              "QLabel,QPushButton{color:#dfe6ee;}"));
        auto* column = new QVBoxLayout(canvas_);
        auto* top = new QHBoxLayout;
        page_help_ = new HelpButton(QStringLiteral("Current section"),
                                    QStringLiteral("Open the illustrated guide for this section."));
        top->addWidget(page_help_);
        top->addStretch(1);
        add(top, "sync_button", new QPushButton(QStringLiteral("Sync now")));
        // Until now the row belonged to no widget; adding it to the column gives its controls
        // their parent, canvas_.
        column->addLayout(top);
        lodge_ = new LodgeGuideView(canvas_);
        column->addWidget(lodge_);
        pages_ = new QTabWidget(canvas_);
        column->addWidget(pages_, 1);

        // 0: Advisor with its three sections.
        advisor_ = new QTabWidget;
        auto* recommendations = new QWidget;
        auto* advisor_row = new QHBoxLayout(recommendations);
        // The wheel, the list and the empty journal share one row; set_recommendations() decides
        // which of them show.
        add(advisor_row, "mix_donut", fixed(new QLabel(QStringLiteral("wheel")), 300, 300));
        add(advisor_row, "rankings", fixed(new QLabel(QStringLiteral("decks")), 420, 300));
        add(advisor_row, "advisor_empty", fixed(new QLabel(QStringLiteral("empty journal")), 600, 300));
        add(advisor_row, "advisor_spy_reports", new QPushButton(QStringLiteral("Spy reports")));
        for (const char* name : {"hero_farm_value", "hero_collection_summary", "advisor_patch_status"}) {
            add(advisor_row, name, new QLabel(QString::fromLatin1(name)));
        }
        add(advisor_row, "card_layout", new QComboBox);
        advisor_->addTab(recommendations, QStringLiteral("Recommendations"));
        // Evidence Alchemy: the Global control far down a scroll area.
        auto* alchemy_scroll = new QScrollArea;
        alchemy_scroll->setObjectName(QStringLiteral("tourAlchemyScroll"));
        auto* alchemy = new QWidget;
        auto* alchemy_column = new QVBoxLayout(alchemy);
        // The spacing alone is taller than the 900 pixel canvas, so the control below it starts
        // out of sight and must be scrolled to: the content needs at least 1500 + 120 = 1620
        // pixels.
        alchemy_column->addSpacing(1500);
        // The dots are simply part of the name; lookup compares the whole string and follows no
        // path.
        add(alchemy_column, "advisor_tuning.sources.global_influence",
            fixed(new QLabel(QStringLiteral("Global")), 360, 120));
        alchemy_scroll->setWidget(alchemy);
        // Lets the content widen with the view, but never shrink below its minimum height, so the
        // long scroll distance stays.
        alchemy_scroll->setWidgetResizable(true);
        advisor_->addTab(alchemy_scroll, QStringLiteral("Evidence Alchemy"));
        auto* spies = new QWidget;
        auto* spy_row = new QHBoxLayout(spies);
        add(spy_row, "observer_page.rank_map", fixed(new QLabel(QStringLiteral("rank map")), 500, 200));
        add(spy_row, "observer_page.catalog", fixed(new QLabel(QStringLiteral("catalog")), 400, 300));
        for (const char* name : {"observer_page.classes", "observer_page.archetype", "observer_page.metric_combo",
                                 "observer_page.duration"}) {
            add(spy_row, name, new QComboBox);
        }
        advisor_->addTab(spies, QStringLiteral("Spy Reports"));
        pages_->addTab(advisor_, QStringLiteral("Advisor"));

        // 1: Match History with My history first.
        history_ = new QTabWidget;
        auto* journal = new QWidget;
        auto* journal_row = new QHBoxLayout(journal);
        add(journal_row, "history_journal", fixed(new QLabel(QStringLiteral("journal")), 700, 400));
        add(journal_row, "capture_status", new QLabel(QStringLiteral("Detection off")));
        add(journal_row, "rank_status", new QLabel(QStringLiteral("Rank")));
        history_->addTab(journal, QStringLiteral("My history"));
        history_->addTab(new QWidget, QStringLiteral("Rank Timeline"));
        // Starts on the second section, so that opening section 0 is a change a test can see.
        history_->setCurrentIndex(1);
        pages_->addTab(history_, QStringLiteral("Match History"));

        // 2: Cards: search, format and refresh in the rail's row, each
        // filter in a vertical cell under its caption.
        auto* cards = new QWidget;
        auto* rail = new QHBoxLayout(cards);
        add(rail, "card_collection.search", new QLineEdit);
        add(rail, "card_collection.format_filter", new QComboBox);
        // Takes the keys from the help code's own list, so a key added there gets its control here
        // without an edit.
        for (std::string_view key : help::context::CARD_FILTER_KEYS) {
            auto* cell = new QVBoxLayout;
            cell->addWidget(new QLabel(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
            add(cell, "card_collection.filters." + std::string(key), new QComboBox);
            rail->addLayout(cell);
        }
        add(rail, "card_collection.refresh_account_button", new QPushButton(QStringLiteral("Sync from Hearthstone")));
        pages_->addTab(cards, QStringLiteral("Cards"));

        // 3: Fealt Circle.
        auto* fealt = new QWidget;
        auto* fealt_row = new QHBoxLayout(fealt);
        add(fealt_row, "friend_input", new QLineEdit);
        add(fealt_row, "follow_button", new QPushButton(QStringLiteral("Fealt player")));
        add(fealt_row, "fealt_catalog", fixed(new QLabel(QStringLiteral("players")), 700, 400));
        pages_->addTab(fealt, QStringLiteral("Fealt Circle"));
        // Empty pages 4 to 7 only hold their places, so that the catalogs land on index 8.
        for (int i = 4; i < 8; ++i) pages_->addTab(new QWidget, QString::number(i));
        auto* catalogs = new QWidget;
        auto* catalog_row = new QHBoxLayout(catalogs);
        add(catalog_row, "catalog_library", fixed(new QLabel(QStringLiteral("global decks")), 700, 400));
        pages_->addTab(catalogs, QStringLiteral("Global decks"));  // 8
        pages_->addTab(new QWidget, QStringLiteral("Tournament Lab"));  // 9

        // The hidden "Unfealt selected" button has no parent.
        remove_follow_ = std::make_unique<QPushButton>(QStringLiteral("Unfealt selected"));
        // Entered by hand, because add() would put the button into a layout and so give it a
        // parent.
        widgets_["remove_follow_button"] = remove_follow_.get();

        view_ = new AspectCanvas(canvas_, this);
        auto* frame = new QVBoxLayout(this);
        frame->setContentsMargins(0, 0, 0, 0);
        frame->addWidget(view_);
        // Must come after the three Advisor controls are registered, since it looks them up by
        // name. The host starts with the empty journal.
        set_recommendations(false);
    }

    ~TourTestHost() override {
        // The tour's finish writes the store: end it while the store lives.
        closed_ = true;
        // Called in the destructor's body, while the members and this class's overrides still
        // work; in a base class destructor both would be gone.
        stop_app_tour(*this);
    }

    // The Advisor shows wheel and list, or its empty journal instead.
    void set_recommendations(bool shown) {
        widgets_["mix_donut"]->setVisible(shown);
        widgets_["rankings"]->setVisible(shown);
        widgets_["advisor_empty"]->setVisible(!shown);
    }
    // Removes only the map entry, so widget() returns null as if the window lacked the control.
    // The widget itself stays in its layout and keeps its object name.
    void forget(const std::string& name) { widgets_.erase(name); }
    // The window has begun closing (without closing yet).
    void set_closed() noexcept { closed_ = true; }
    [[nodiscard]] QTabWidget* pages() const noexcept { return pages_; }
    [[nodiscard]] QTabWidget* advisor() const noexcept { return advisor_; }
    [[nodiscard]] QTabWidget* history() const noexcept { return history_; }
    [[nodiscard]] AspectCanvas* view() const noexcept { return view_; }
    [[nodiscard]] int fealt_profile_closes() const noexcept { return fealt_profile_closes_; }
    [[nodiscard]] store::PersistentDataManager& account_store() const noexcept { return *store_; }

    // Hides QWidget::window(), which returns a pointer; called on this class, the name gives a
    // reference to the host itself.
    QWidget& window() override { return *this; }
    bool closed() const override { return closed_; }
    QWidget* design_canvas() override { return canvas_; }
    QGraphicsView* canvas_view() override { return view_; }
    QGraphicsProxyWidget* canvas_proxy() override { return view_->proxy; }
    // Returns null for an unknown name. The map's keys are strings, so the view is copied into one
    // for the search.
    QWidget* widget(std::string_view name) override {
        const auto found = widgets_.find(std::string(name));
        return found != widgets_.end() ? found->second : nullptr;
    }
    // Section 1 is Evidence Alchemy and has a room of its own; the other sections, Spy Reports
    // included, show the advisor room.
    void open_advisor_section(int section) override {
        advisor_->setCurrentIndex(section);
        pages_->setCurrentIndex(0);
        lodge_->set_room(section == 1 ? "alchemy" : "advisor");
    }
    void open_history_section(int section) override {
        history_->setCurrentIndex(section);
        pages_->setCurrentIndex(1);
        lodge_->set_room("matches");
    }
    // Pages 0 to 3, 8 and 9 have a room, and page 9 shares the one of page 3. For 4 to 7 the
    // lookup finds nothing and the guide keeps its last room: going from page 2 to page 5 leaves
    // it on "cards".
    void select_page(int index) override {
        pages_->setCurrentIndex(index);
        static const std::map<int, const char*> rooms{{0, "advisor"}, {1, "matches"}, {2, "cards"},
                                                      {3, "fealt"},   {8, "catalogs"}, {9, "fealt"}};
        const auto room = rooms.find(index);
        if (room != rooms.end()) lodge_->set_room(room->second);
    }
    // Must match the position at which the constructor adds the catalogs page.
    int catalog_index() const override { return 8; }
    // Counts its calls, so that a test can tell this route from a plain select_page(3).
    void show_fealt_players() override {
        ++fealt_profile_closes_;
        select_page(3);
    }
    int current_page() const override { return pages_->currentIndex(); }
    // Reports the Advisor's section whichever page is in front; the history's section is not
    // covered.
    int current_section() const override { return advisor_->currentIndex(); }
    LodgeGuideView* lodge_guide() override { return lodge_; }
    HelpButton* page_help() override { return page_help_; }
    // Each call makes a new repository over the one cache built from the store.
    engine::ClientSettingsRepository client_settings() override { return engine::ClientSettingsRepository(*cache_); }

protected:
    // Sets the flag before stopping the tour, so whatever asks closed() during the stop sees a
    // closing window. The destructor later stops the tour once more.
    void closeEvent(QCloseEvent* event) override {
        closed_ = true;
        stop_app_tour(*this);
        QWidget::closeEvent(event);
    }

private:
    // Returns the widget it was given, so that the call can stand inside add().
    static QWidget* fixed(QWidget* widget, int width, int height) {
        widget->setFixedSize(width, height);
        widget->setStyleSheet(QStringLiteral("background:#28405e;"));
        return widget;
    }
    // Uses one name as both object name and map key. Names must be unique: a second widget with
    // the same name would replace the first in the map, while both stay in the layout.
    void add(QBoxLayout* layout, const std::string& name, QWidget* widget) {
        widget->setObjectName(QString::fromStdString(name));
        layout->addWidget(widget);
        widgets_[name] = widget;
    }

    // Members are built from top to bottom and destroyed in reverse, so the store exists before
    // the cache made from it and outlives it.
    std::unique_ptr<store::PersistentDataManager> store_;
    std::unique_ptr<engine::SettingsCache> cache_;
    QWidget* canvas_ = nullptr;
    HelpButton* page_help_ = nullptr;
    LodgeGuideView* lodge_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTabWidget* advisor_ = nullptr;
    QTabWidget* history_ = nullptr;
    AspectCanvas* view_ = nullptr;
    std::unique_ptr<QPushButton> remove_follow_;
    // Owns nothing: the pointers belong to the widget tree or to remove_follow_.
    std::map<std::string, QWidget*> widgets_;
    bool closed_ = false;
    int fealt_profile_closes_ = 0;
};

}  // namespace lorvane::ui::tour_test
