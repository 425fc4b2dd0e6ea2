// "global-decks-atlas": the Global decks page's painted pieces over the real
// five-archetype publication: the atlas background with its compass rose,
// the compass emblem, the class buttons beside their drop-down (Mage chosen),
// and the record wheel with its opponent legend for the leading Mage list.
// "global-decks": the whole page over that publication, its first group
// opened with its best lists and show-all button, a list selected.
// "global-decks-empty": the page without a publication.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/value.h"
#include "engine/catalog/deck_groups.h"
#include "features/advisor/models/player_record_model.h"
#include "features/catalog/global_decks/global_decks_filters.h"
#include "features/catalog/global_decks/global_decks_model.h"
#include "features/catalog/global_decks_sample.h"
#include "cards/decks/deck_tools.h"
#include "store/persistent_data.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/global_decks/global_deck_rows.h"
#include "ui/catalog/global_decks/global_decks_page.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/latest_calculation.h"
#include "ui/catalog/global_decks/global_decks_widgets.h"
#include "ui/widgets/catalog_select.h"

namespace {

using lorvane::Value;
namespace catalog = lorvane::catalog;
namespace sample = lorvane::test::global_decks_sample;
namespace ui = lorvane::ui;

// Paints only the atlas background. The pieces of the shot are child widgets laid over it.
class AtlasShotHost : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        ui::paint_atlas(*this, painter);
    }
};

// Passes the length along because a string_view need not end in a null character.
QString atlas_shot_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Uses a fixed 1600 x 900 layout in absolute positions and ignores the context's size. Each widget
// is created with the host or the panel as parent, so deleting the host frees them all.
std::unique_ptr<QWidget> make_global_decks_atlas_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<AtlasShotHost>();
    host->resize(1600, 900);
    auto* emblem = new ui::AtlasCompass(host.get());
    emblem->move(16, 12);
    auto* title = new QLabel(atlas_shot_text(catalog::GLOBAL_DECKS_TITLE), host.get());
    title->setStyleSheet(QStringLiteral("font-family:Georgia;font-size:27px;color:#efd4a0;background:transparent;"));
    title->setGeometry(76, 10, 260, 34);

    auto* select = new ui::CanvasSelect(host.get());
    for (const auto& item : catalog::global_decks_class_items()) {
        // The caption is what the list shows, the key is stored as item data. The Mage selection
        // below searches by that key and so does not depend on the wording.
        select->addItem(QString::fromStdString(item.caption), QString::fromStdString(item.key));
    }
    // Sets the size for good. The later move changes only the position, so the 1000 here is a
    // placeholder.
    select->setGeometry(1000, 80, 145, 36);
    auto* filter = new ui::GlobalClassFilter(select, host.get());
    filter->move(540, 80);
    // The filter must take its final size now, because its right edge places the drop-down. Qt's
    // right() is left + width - 1: a filter 400 wide at 540 ends at 939 and puts the drop-down at
    // 953.
    filter->adjustSize();
    // The drop-down stands a gap to the right of the class buttons.
    select->move(filter->geometry().right() + 14, 80);
    select->setCurrentIndex(select->findData(QStringLiteral("MAGE")));

    const Value groups =
        lorvane::engine::global_deck_groups(sample::sample_snapshot(), sample::sample_registry(),
                                            sample::sample_metadata(), sample::sample_heroes(),
                                            "diamond_legend_1001_plus", "3d");
    // The wheel shows the leading list of the class the filter holds.
    std::size_t shown = 0;
    // Looks for the first Mage group and falls back to group 0, so the sample has to yield at
    // least one group with a leading list.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups.at(i)["class_name"].as_string() == "MAGE") {
            shown = i;
            break;
        }
    }
    const Value& leader = groups.at(shown)["leader"].at(0);
    // One model feeds both the wheel and the legend, which keeps the two in agreement. The minimum
    // share is the page's own constant.
    const auto model = lorvane::advisor::player_opponents_model(lorvane::engine::global_deck_record(leader),
                                                                catalog::GLOBAL_DECKS_MIN_SHARE);

    auto* panel = new QWidget(host.get());
    panel->setObjectName(QStringLiteral("atlasShotPanel"));
    // Lets the plain widget draw the background and border from its style sheet. The rule names
    // the object, so the border does not spread to the labels inside.
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("QWidget#atlasShotPanel{background:rgba(16,35,49,185);"
                                        "border:1px solid #354b59;border-radius:10px;}"));
    panel->setGeometry(16, 140, 340, 740);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 14, 16, 10);
    column->setSpacing(8);
    auto* wheel_title = new QLabel(QString::fromStdString(leader["archetype"].as_string()), panel);
    wheel_title->setStyleSheet(QStringLiteral("font-family:Georgia;font-size:22px;color:#efdfbe;background:transparent;"));
    column->addWidget(wheel_title);
    auto* subtitle = new QLabel(atlas_shot_text(catalog::GLOBAL_DECKS_WHEEL_SUBTITLE), panel);
    subtitle->setStyleSheet(QStringLiteral(
        "font-family:Georgia;font-style:italic;font-size:12px;color:#8fb8ce;background:transparent;"));
    column->addWidget(subtitle);
    auto* wheel = new ui::GlobalRecordWheel(panel);
    wheel->setFixedHeight(290);
    wheel->set_model(model);
    column->addWidget(wheel);
    auto* legend = new ui::GlobalOpponentLegend(panel);
    legend->set_rows(model);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The legend follows the viewport's width, which is why the horizontal bar can stay off. Rows
    // beyond the height scroll vertically.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // Without this the viewport would fill itself with its own colour and hide the panel behind
    // the legend.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(legend);
    // The stretch gives the legend all the height that is left. Of 740, margins take 14 + 10,
    // three gaps 3 * 8 and the wheel 290, leaving 402 less the height of the two title labels.
    column->addWidget(scroll, 1);

    // The empty legend and the page's fixed texts beside it.
    auto* empty = new ui::GlobalOpponentLegend(host.get());
    empty->setGeometry(400, 160, 420, 80);
    empty->setText(atlas_shot_text(catalog::GLOBAL_DECKS_NO_MATCHES));
    // Appends to the legend's own style sheet, since setting a new one alone would drop the rules
    // it already has.
    empty->setStyleSheet(empty->styleSheet() + QStringLiteral("QLabel{color:#e6d6b5;font-size:13px;}"));
    return host;
}

// The page with what it needs: an account store, the resolver over the real
// card list, a card-art cache with drawn art for every card of the sample.
class GlobalDecksShotHost : public QWidget {
public:
    // Builds the page's surroundings first, then the page, then drives it through the event loop
    // until it is ready for the picture. The store, resolver, art and popup must all exist before
    // the page options are filled.
    GlobalDecksShotHost(lorvane::tool::ScreenshotContext& context, bool published) {
        const std::filesystem::path root = context.profile_root / "global-decks";
        std::filesystem::create_directories(root);
        store_ = std::make_shared<lorvane::store::PersistentDataManager>(root / "matches.sqlite3");
        resolver_ = std::make_unique<lorvane::cards::DeckResolver>(root / "profile", sample::sample_registry());
        // Loads the sample's cards before anything asks the resolver for metadata, which the
        // grouping below relies on.
        sample::use_sample_cards(*resolver_);
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        art_ = ui::make_card_data_cache(root / "profile", this, {}, options);
        popup_ = new ui::CardPreviewPopup(this);
        // This grouping serves only to learn which cards need art. It is neither trimmed nor
        // handed to the page, which groups for itself.
        const Value groups = lorvane::engine::global_deck_groups(
            sample::sample_snapshot(), sample::sample_registry(), resolver_->metadata(), sample::sample_heroes(),
            "diamond_legend_1001_plus", "expansion");
        for (const Value& group : groups.items()) {
            for (const Value& choice : group["choices"].items()) {
                // Each choice is a sequence whose second element holds the deck with its cards.
                for (const Value& card : choice.at(1)["cards"].items()) {
                    const std::filesystem::path art = art_.cache->art_path(card["card_id"].as_string());
                    // Many lists share cards, so each picture is drawn only once.
                    if (std::filesystem::exists(art)) continue;
                    lorvane::test::write_card_picture(art, card["card_id"].as_string());
                }
            }
        }

        ui::CatalogPageOptions page_options;
        page_options.store = store_;
        // The options carry plain pointers to the resolver and the cache. This host owns both and
        // must keep them until the page is deleted.
        page_options.resolver = resolver_.get();
        page_options.art_cache = art_.cache.get();
        page_options.art_signals = art_.carrier;
        page_options.popup = popup_;
        // Two best lists a group, so the opened group shows its show-all
        // button under them.
        page_options.grouping = [](const Value& snapshot, const Value& registry, const Value& metadata,
                                   const std::map<std::string, std::int64_t>& heroes, std::string_view rank,
                                   std::string_view period) {
            Value::Items kept;
            const Value made = lorvane::engine::global_deck_groups(snapshot, registry, metadata, heroes, rank, period);
            for (const Value& group : made.items()) {
                std::vector<Value::Entry> entries;
                for (const auto& [key, value] : group.as_map()) {
                    // Only "best" is shortened, to its first two lists: five become two, while two
                    // or fewer pass unchanged. The other entries are copied as they are, so the
                    // group still knows its full set of choices.
                    if (key == "best" && value.size() > 2) {
                        entries.emplace_back(key, Value::list({value.at(0), value.at(1)}));
                    } else {
                        entries.emplace_back(key, value);
                    }
                }
                kept.push_back(Value::map(std::move(entries)));
            }
            return Value::list(std::move(kept));
        };
        page_ = new ui::GlobalDecksPage(std::move(page_options), this);
        page_->setGeometry(0, 0, context.width, context.height);
        resize(context.width, context.height);
        // Shown before the waiting starts, so that layout and paint events are handled there too.
        show();
        if (published) page_->set_global_snapshot(sample::sample_snapshot());
        // Waits until nothing is left to recalculate and no vote calculation runs. With a
        // publication it also waits for groups, as an idle page may not have built them yet. The
        // empty page must not wait for them, or it would use up the whole time limit.
        settle([this, published] {
            return !page_->dirty() && !page_->vote_calculation()->running() &&
                   (!published || !page_->groups().empty());
        });
        // Tested again because the wait can also end by running out of time, and front() needs a
        // group.
        if (published && !page_->groups().empty()) {
            ui::GlobalDeckGroup* group = page_->groups().front();
            Q_EMIT group->main()->clicked();
            // Read after the group was clicked open. The second row is clicked rather than the
            // first, and only if there is one.
            const auto& rows = group->variation_rows();
            if (rows.size() > 1) Q_EMIT rows[1]->clicked();
        }
        // The condition holds at once, so this just runs a few event rounds for the effects of the
        // clicks.
        settle([] { return true; });
    }
    // The page refers to the art cache and resolver: it goes first.
    ~GlobalDecksShotHost() override { delete page_; }
    // The destructor deletes page_ by hand, so a copy would delete the same page twice.
    GlobalDecksShotHost(const GlobalDecksShotHost&) = delete;
    GlobalDecksShotHost& operator=(const GlobalDecksShotHost&) = delete;

protected:
    void resizeEvent(QResizeEvent*) override {
        // The host can be resized before the constructor has made the page, hence the null test.
        if (page_ != nullptr) page_->setGeometry(rect());
    }

private:
    // Runs the event loop until `done` holds (at most 20 seconds).
    template <class F>
    void settle(F done) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Tested after the events are handled, so at least one round runs even when the
            // condition already holds.
            if (done()) break;
            // A short sleep gives worker threads time to finish and keeps the loop from using a
            // full core.
            QThread::msleep(5);
        }
        // Five more rounds run after success and after a timeout alike, so that repaints queued by
        // the last change still happen before the picture.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    std::shared_ptr<lorvane::store::PersistentDataManager> store_;
    std::unique_ptr<lorvane::cards::DeckResolver> resolver_;
    ui::CardDataCache art_;
    ui::CardPreviewPopup* popup_ = nullptr;
    // Null until the constructor reaches the page, which resizeEvent relies on.
    ui::GlobalDecksPage* page_ = nullptr;
};

std::unique_ptr<QWidget> make_global_decks_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<GlobalDecksShotHost>(context, true);
}

// Draws the card art as the full page does, but hands over no snapshot and opens nothing.
std::unique_ptr<QWidget> make_global_decks_empty_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<GlobalDecksShotHost>(context, false);
}

}  // namespace

// The call runs as the initializer of a file-level constant, so the shot is registered while the
// program starts. The stored result exists only to make that possible.
static const bool global_decks_shots_registered =
    lorvane::tool::register_screenshot("global-decks-atlas", make_global_decks_atlas_shot);
LORVANE_SCREENSHOT("global-decks", make_global_decks_shot);
LORVANE_SCREENSHOT("global-decks-empty", make_global_decks_empty_shot);
