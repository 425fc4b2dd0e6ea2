// "global-decks-atlas": the Global decks page's painted pieces over the real
// five-archetype publication: the atlas background with its compass rose,
// the compass emblem, the class buttons beside their drop-down, and the
// record wheel with its opponent legend for the first group's leading list.
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "base/value.h"
#include "engine/catalog/deck_groups.h"
#include "features/advisor/models/player_record_model.h"
#include "features/catalog/global_decks/global_decks_filters.h"
#include "features/catalog/global_decks/global_decks_model.h"
#include "features/catalog/global_decks_sample.h"
#include "tool/screenshots.h"
#include "ui/catalog/global_decks/global_decks_widgets.h"
#include "ui/widgets/catalog_select.h"

namespace {

using lorvane::Value;
namespace catalog = lorvane::catalog;
namespace sample = lorvane::test::global_decks_sample;
namespace ui = lorvane::ui;

class AtlasShotHost : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        ui::paint_atlas(*this, painter);
    }
};

QString atlas_shot_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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
        select->addItem(QString::fromStdString(item.caption), QString::fromStdString(item.key));
    }
    select->setGeometry(1000, 80, 145, 36);
    auto* filter = new ui::GlobalClassFilter(select, host.get());
    filter->move(540, 80);
    select->setCurrentIndex(select->findData(QStringLiteral("MAGE")));

    const Value groups =
        lorvane::engine::global_deck_groups(sample::sample_snapshot(), sample::sample_registry(),
                                            sample::sample_metadata(), sample::sample_heroes(),
                                            "diamond_legend_1001_plus", "3d");
    const Value& leader = groups.at(0)["leader"].at(0);
    const auto model = lorvane::advisor::player_opponents_model(lorvane::engine::global_deck_record(leader),
                                                                catalog::GLOBAL_DECKS_MIN_SHARE);

    auto* panel = new QWidget(host.get());
    panel->setObjectName(QStringLiteral("atlasShotPanel"));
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
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(legend);
    column->addWidget(scroll, 1);

    // The empty legend and the page's fixed texts beside it.
    auto* empty = new ui::GlobalOpponentLegend(host.get());
    empty->setGeometry(400, 160, 420, 80);
    empty->setText(atlas_shot_text(catalog::GLOBAL_DECKS_NO_MATCHES));
    empty->setStyleSheet(empty->styleSheet() + QStringLiteral("QLabel{color:#e6d6b5;font-size:13px;}"));
    return host;
}

}  // namespace

static const bool global_decks_shots_registered =
    lorvane::tool::register_screenshot("global-decks-atlas", make_global_decks_atlas_shot);
