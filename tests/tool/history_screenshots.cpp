// "history-atlas": the history atlas laid out in a journal with days in its
// index and three match cards, the second expanded with its deck strip.
// "history-stamp": a record table with active, inactive and hovered
// CANCELLED stamps.
// "history-hero": the ledger keeper's banner.
// "daily-journal": the daily journals' calendar over a real HDT history.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include <date/tz.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cards/real_card_data.h"
#include "features/history/history_view_model.h"
#include "store/history/history_query.h"
#include "store/imports/hdt/hdt_history.h"
#include "support/fixtures.h"
#include "tool/screenshots.h"
#include "ui/collection/card_data_signals.h"
#include "ui/history/atlas/history_atlas.h"
#include "ui/history/daily_journal/daily_journal.h"
#include "ui/history/journal/expedition_journal.h"
#include "ui/history/scene/history_scene.h"
#include "ui/widgets/card_preview.h"
#include "ui/widgets/class_icons.h"

namespace {

using lorvane::Value;
namespace hist = lorvane::history;
namespace lui = lorvane::ui;

// Gives card_popup() a real object to return while dropping every request made of it, so no popup
// window can appear in the picture.
struct HistoryShotPreview : lui::CardPreview {
    void show_card(const Value&, std::optional<std::filesystem::path>, std::optional<QPoint>) override {}
    void hide_preview() override {}
    void refresh_if_current(const Value&, const std::filesystem::path&) override {}
};

// Plays the journal page for the history cards. The constructor writes the page's labels as fixed
// text, then hands itself to each card through configure(); the overrides below answer from
// cache_, records_ and deck_, so those members are filled before the card that may need them is
// configured.
class HistoryShotJournal : public lui::HistoryJournalBase {
public:
    explicit HistoryShotJournal(lorvane::tool::ScreenshotContext& context) {
        lorvane::cards::CardDataOptions options;
        // Nothing answers here: the strip keeps the cards' cost circles.
        options.metadata_origin = "https://127.0.0.1:9";
        // Art requests go to the same loopback address as the metadata, so the picture does not
        // depend on a network.
        options.art_origin = options.metadata_origin;
        cache_ = lui::make_card_data_cache(context.profile_root / "history-art", this, {}, options);
        // The journal's own filters, with their painted chevrons.
        lui::build_history_layout(*this, [](QWidget* owner) -> QComboBox* { return new lui::SessionSelect(owner); });
        // Taken only after build_history_layout has run, because the label and layout pointers in
        // it are used below without a check.
        lui::HistoryLayout& parts = atlas();
        // Fixed text that has to agree with the matches array further down: two WIN rows and one
        // LOSS row give 2W, 1L and 2/3, shown as 67%. Change the tally, the note and the first day
        // button together with that array.
        parts.tally->setText(QStringLiteral("<span style='color:#a0df9f'>2W</span> &nbsp;·&nbsp; "
                                            "<span style='color:#ee9b80'>1L</span> &nbsp;·&nbsp; 67% this page"));
        parts.title->setText(QStringLiteral("Saturday, 07 March 2026"));
        parts.summary_note->setText(QStringLiteral("3 matches · 2W / 1L"));
        parts.match_count->setText(QStringLiteral("3 matches"));
        // Day buttons as the journal makes them: the day's title over its tally.
        const char* days[][2] = {{"Saturday, 07 Mar", "3 matches · 2W / 1L"},
                                 {"Friday, 06 Mar", "5 matches · 3W / 2L"},
                                 {"Wednesday, 04 Mar", "2 matches · 1W / 1L"}};
        // Only the first button is checked, the day that the page title above also names.
        bool first = true;
        for (const auto& day : days) {
            auto* button = new lui::HistoryDayButton();
            button->setFixedHeight(48);
            button->setChecked(first);
            first = false;
            auto* captions = new QVBoxLayout(button);
            captions->setContentsMargins(9, 5, 6, 5);
            captions->setSpacing(2);
            QLabel* title = lui::atlas::label(QString::fromUtf8(day[0]), 13, false, false, lui::atlas::IVORY);
            QFont title_font = title->font();
            title_font.setWeight(QFont::DemiBold);
            title->setFont(title_font);
            QLabel* subtitle = lui::atlas::label(QString::fromUtf8(day[1]), 12, false, false, QColor("#a5b5c5"));
            // The captions lie on top of the button and would be hit by the pointer in its place;
            // with this attribute, mouse events pass through to the button.
            for (QLabel* caption : {title, subtitle}) {
                caption->setAttribute(Qt::WA_TransparentForMouseEvents);
                captions->addWidget(caption);
            }
            parts.days_layout->addWidget(button);
        }
        // The stretch takes the spare height, so the buttons keep their 48 pixels and stay packed
        // at the top.
        parts.days_layout->addStretch(1);

        // One row of sample data. The deck names, time, result and rank are display text for the
        // cells; the upper-case class names go into the record and also pick the class icons.
        struct Match {
            const char* id;
            const char* when;
            const char* own;
            const char* opponent;
            const char* result;
            const char* rank;
            const char* own_class;
            const char* opponent_class;
            const char* region;
        };
        // The last row has an empty region while the others have "eu", so one picture shows both
        // cases.
        const Match matches[] = {
            {"m1", "21:42", "Tempo Mage", "Control Warrior", "WIN", "Diamond 5", "MAGE", "WARRIOR", "eu"},
            {"m2", "21:15", "Tempo Mage", "Aggro Hunter", "LOSS", "Diamond 5", "MAGE", "HUNTER", "eu"},
            {"m3", "20:51", "Tempo Mage", "Big Priest", "WIN", "Diamond 6", "MAGE", "PRIEST", ""},
        };
        // Stays empty when the context has no real decks; the deck is then a map with an empty
        // card list, not a missing deck.
        Value::Items deck_cards;
        const auto& decks = context.real_decks();
        if (!decks.empty()) {
            // The map counts copies but sorts by id, so a separate list keeps the order of first
            // appearance. For cards A, B, A the post-increment finds 0 only at the first A and at
            // B, which gives the order A, B with copies 2 and 1.
            std::map<std::string, std::int64_t> copies;
            std::vector<std::string> order;
            for (const std::string& id : decks.front().cards)
                if (copies[id]++ == 0) order.push_back(id);
            int cost = 0;
            for (const std::string& id : order) {
                // The cost is made up from the position: distinct cards get 0 to 8 in turn and the
                // tenth starts again at 0. The card id also serves as the name.
                deck_cards.push_back(Value::map({{"card_id", id}, {"cost", cost++ % 9}, {"copies", copies[id]}, {"name", id}}));
            }
        }
        // Set before the loop below, since the second card is expanded there and deck_resolver()
        // hands out whatever deck_ holds when the resolver is called.
        deck_ = Value::map({{"cards", Value::list(std::move(deck_cards))}});
        for (const Match& match : matches) {
            const Value record = Value::map({{"id", match.id}, {"own_class", match.own_class},
                                             {"opponent_class", match.opponent_class}, {"region", match.region}});
            // Stored before the card is configured, so that record_by_id() already finds the match
            // if the card asks for it.
            records_.emplace(match.id, record);
            const hist::HistoryCells cells{match.when, match.own, match.opponent, match.result, match.rank};
            // Same five columns as the cells: time, own deck, opponent, result, rank. Only the
            // time carries a tooltip, the full date in front of the hour.
            const hist::HistoryCells tips{"Saturday, 07 March 2026 " + std::string(match.when), "", "", "", ""};
            auto* card = new lui::HistoryCard(match.id);
            card->configure(hist::HistoryViewModelBuilder::encounter(record, cells, tips, {}),
                            QIcon(lui::class_icon_pixmap(match.own_class)),
                            QIcon(lui::class_icon_pixmap(match.opponent_class)), QPixmap(), this);
            parts.entries_layout->addWidget(card);
            // The id is wrapped in a std::string because == on two char pointers would compare
            // addresses, not text.
            if (std::string(match.id) == "m2") card->set_expanded(true);
        }
        parts.entries_layout->addStretch(1);
    }
    // Closes the cache while the members still exist; the cards are child widgets and go later, in
    // the QWidget base destructor.
    ~HistoryShotJournal() override {
        if (cache_.cache) cache_.cache->close();
    }

    [[nodiscard]] lui::CardPreview* card_popup() const override { return &preview_; }
    // The pointer leads into records_. Map entries do not move when others are added, so it stays
    // valid as long as the journal keeps the record; an unknown id gives null.
    [[nodiscard]] const Value* record_by_id(const std::string& id) const override {
        const auto found = records_.find(id);
        return found == records_.end() ? nullptr : &found->second;
    }
    // Each match gets the same deck, whatever record is passed. The resolver captures this, so it
    // must not be called after the journal is gone.
    [[nodiscard]] lui::DeckResolver deck_resolver() const override {
        return [this](const Value&) -> std::optional<Value> { return deck_; };
    }
    [[nodiscard]] lorvane::cards::HearthstoneJsonCache* art_cache() const override { return cache_.cache.get(); }
    [[nodiscard]] lui::CardDataSignals* art_signals() const override { return cache_.carrier; }

private:
    lui::CardDataCache cache_;
    // Mutable because card_popup() is const but has to return a pointer through which the preview
    // can be changed.
    mutable HistoryShotPreview preview_;
    std::map<std::string, Value> records_;
    Value deck_;
};

std::unique_ptr<QWidget> make_history_atlas_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<HistoryShotJournal>(context);
}

// Paints the stamp column with one row under the pointer.
class HistoryShotHoverDelegate : public lui::HistoryStampDelegate {
public:
    using lui::HistoryStampDelegate::HistoryStampDelegate;
    // The option arrives const, so the hover flag is set on a copy. Row 2 is unchecked, which
    // makes the three rows checked, unchecked, and unchecked under the pointer.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem hovered(option);
        if (index.row() == 2) hovered.state |= QStyle::State_MouseOver;
        lui::HistoryStampDelegate::paint(painter, hovered, index);
    }
};

std::unique_ptr<QWidget> make_history_stamp_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    // The style sheet selects the host by this name, so its background rule does not reach the
    // table or other child widgets.
    host->setObjectName(QStringLiteral("historyStampShot"));
    host->setAttribute(Qt::WA_StyledBackground);
    host->setStyleSheet(QStringLiteral(
        "QWidget#historyStampShot{background:#0b1827;}QTableWidget{background:#0c1724;color:#e1e9f2;"
        "border:1px solid #685b42;gridline-color:#1d2c3e;font-size:13px;}"
        "QHeaderView{background:#142438;}QHeaderView::section{background:#142438;color:#d4e0ee;border:0;padding:6px;}"));
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(20, 20, 20, 20);
    auto* table = new QTableWidget(3, 3);
    table->setHorizontalHeaderLabels({QStringLiteral("Match"), QStringLiteral("Result"), QStringLiteral("Exclude")});
    table->verticalHeader()->hide();
    // A view does not take ownership of a column delegate; making the table its parent is what
    // deletes it.
    table->setItemDelegateForColumn(2, new HistoryShotHoverDelegate(table));
    const char* rows[][2] = {{"Tempo Mage vs Control Warrior", "Win"},
                             {"Tempo Mage vs Aggro Hunter", "Loss"},
                             {"Tempo Mage vs Big Priest", "Win"}};
    for (int row = 0; row < 3; ++row) {
        table->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(rows[row][0])));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(rows[row][1])));
        auto* stamp = new QTableWidgetItem();
        // Replaces the default item flags, so the stamp can be checked but neither selected nor
        // edited.
        stamp->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        stamp->setCheckState(row == 0 ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 2, stamp);
    }
    // The columns add up to 330 + 80 + 118 = 528 pixels, within the 560 that the 600-pixel host
    // leaves between its margins.
    table->setColumnWidth(0, 330);
    table->setColumnWidth(1, 80);
    table->setColumnWidth(2, 118);
    for (int row = 0; row < 3; ++row) table->setRowHeight(row, 48);
    layout->addWidget(table);
    host->setFixedSize(600, 260);
    return host;
}

std::unique_ptr<QWidget> make_history_hero_shot(lorvane::tool::ScreenshotContext&) {
    auto hero = std::make_unique<lui::HistoryHero>();
    hero->setFixedSize(1280, 268);
    return hero;
}

class DailyJournalShot : public QWidget {
public:
    DailyJournalShot() {
        setObjectName(QStringLiteral("dailyJournalShot"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#dailyJournalShot{background:#0b1523;}"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 18, 24, 18);
        layout->setSpacing(14);
        layout->addWidget(new lui::JournalHero());
        auto* journal = new lui::DailyJournal(new QTableWidget());
        // A fixed zone instead of the host's, used both for reading and for showing, so that a
        // match falls on the same calendar day on every machine. The pointer belongs to the time
        // zone database and is not freed here.
        const date::time_zone* zone = date::locate_zone("UTC");
        const lorvane::store::HdtSourceReport report = lorvane::store::read_hdt_history(
            lorvane::test::shared_fixture("hdt/2018/DeckStats.xml").string(), std::nullopt, zone);
        journal->set_records(report.records, {}, zone);
        // With stretch 1 against the banner's 0, the journal takes the height left under the
        // banner.
        layout->addWidget(journal, 1);
        setFixedSize(1600, 900);
    }
};

std::unique_ptr<QWidget> make_daily_journal_shot(lorvane::tool::ScreenshotContext&) {
    return std::make_unique<DailyJournalShot>();
}

}  // namespace

// The factories sit in the unnamed namespace, so they can only be registered from within this
// source file.
LORVANE_SCREENSHOT("history-atlas", make_history_atlas_shot);
LORVANE_SCREENSHOT("history-stamp", make_history_stamp_shot);
LORVANE_SCREENSHOT("history-hero", make_history_hero_shot);
LORVANE_SCREENSHOT("daily-journal", make_daily_journal_shot);
