// "published-meta": the publication inspector over the real-size publication
// of real decks, an archetype chosen whose leader is its first published
// deck (both rows lit), card strips with stand-in art (a hue per card and its
// cost, drawn here), summaries and the matchup table filled.
// "published-meta-empty": the inspector before any publication.
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "account/published/published_artifact_state.h"
#include "base/text.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "cards/real_card_data.h"
#include "features/catalog/published/published_sample.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "ui/catalog/published/published_meta_view.h"
#include "ui/collection/card_data_signals.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/deck_strip.h"
#include "ui/theme/style.h"

namespace {

namespace fs = std::filesystem;
using lorvane::Value;

class PublishedMetaShot : public QWidget {
public:
    PublishedMetaShot(const lorvane::tool::ScreenshotContext& context, bool filled) {
        setObjectName(QStringLiteral("publishedMetaShot"));
        setStyleSheet(lorvane::ui::application_style_sheet());
        setAttribute(Qt::WA_StyledBackground);
        lorvane::cards::CardDataOptions options;
        // Nothing answers here: cards without stand-in art keep their cost.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        cache_ = lorvane::ui::make_card_data_cache(context.profile_root / "published-art", this, {}, options);
        catalog_ = std::make_shared<lorvane::cards::MetadataCatalogRepository>(context.profile_root);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(18, 18, 18, 18);
        view_ = lorvane::ui::create_published_meta(
            context.profile_root, lorvane::ui::PublishedArt{cache_.cache.get(), cache_.carrier, nullptr},
            filled ? lorvane::cards::test_support::real_registry() : Value::map({}), this, &state_, catalog_);
        layout->addWidget(view_);
        if (!filled) return;

        for (const auto& deck : lorvane::cards::test_support::real_decks()) {
            for (const std::string& id : std::set<std::string>(deck.cards.begin(), deck.cards.end())) {
                const fs::path file = cache_.cache->art_path(id);
                if (!fs::exists(file)) lorvane::test::write_card_picture(file, id);
            }
        }
        const auto& sample = lorvane::test::published_sample();
        view_->set_publication(sample.stats, sample.classifier);
        // The widest window, and the archetype whose leader is its first
        // member and whose member has the most matchup games there.
        view_->window_select()->setCurrentIndex(view_->window_select()->count() - 1);
        int best_row = 0;
        long best_games = -1;
        for (int row = 0; row < view_->archetype_list()->count(); ++row) {
            view_->choose_archetype(row);
            const auto& rows = view_->deck_rows();
            if (rows.size() < 3 || !rows[0]->selected() || !rows[1]->selected() || rows[1]->strip() == nullptr) continue;
            long games = 0;
            QTableWidget* table = view_->matchup_table();
            for (int line = 0; line < table->rowCount(); ++line) {
                games += table->item(line, 1)->text().remove(',').toLong() + table->item(line, 2)->text().remove(',').toLong();
            }
            if (games > best_games) {
                best_games = games;
                best_row = row;
            }
        }
        view_->archetype_list()->setCurrentRow(best_row);
        view_->choose_archetype(best_row);
    }
    ~PublishedMetaShot() override {
        delete view_;
        if (cache_.cache) cache_.cache->close();
    }

private:
    static Value card_cost(const std::string& id) {
        for (const Value& row : lorvane::cards::test_support::real_cards().items()) {
            if (row["id"].as_string() == id) return row["cost"];
        }
        return Value(0);
    }

    lorvane::ui::CardDataCache cache_;
    lorvane::account::PublishedArtifactStateStore state_;
    std::shared_ptr<lorvane::cards::MetadataCatalogRepository> catalog_;
    lorvane::ui::PublishedMetaView* view_ = nullptr;
};

std::unique_ptr<QWidget> make_published_meta_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<PublishedMetaShot>(context, true);
}

std::unique_ptr<QWidget> make_published_meta_empty_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<PublishedMetaShot>(context, false);
}

}  // namespace

// Registered under names of this file's own (the screenshot macro names its
// flag by line number, which a unity batch may already hold).
static const bool published_meta_shots_registered =
    lorvane::tool::register_screenshot("published-meta", make_published_meta_shot) &&
    lorvane::tool::register_screenshot("published-meta-empty", make_published_meta_empty_shot);
