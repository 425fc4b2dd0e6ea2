// "catalog-selects": navy, wine and teal themed drop-downs, a canvas select
// under a standard combo-box style, and the grab of an opened drop-down list.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "tool/screenshots.h"
#include "ui/widgets/catalog_select.h"

namespace {

void fill_catalog_shot_select(QComboBox& select) {
    for (const char* text : {"All classes", "Death Knight", "Demon Hunter", "Druid", "Hunter", "Mage", "Paladin",
                             "Priest", "Rogue", "Shaman", "Warlock", "Warrior", "<b>plain</b> text"})
        select.addItem(QString::fromUtf8(text));
}

std::unique_ptr<QWidget> make_catalog_selects_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setStyleSheet(QStringLiteral("QWidget{background:#0d1724;color:#e4eaf2;font-size:13px;}"
                                       "QComboBox{background:#1a2b40;border:1px solid #53647a;border-radius:6px;"
                                       "padding:4px 10px;}"));
    auto* outer = new QHBoxLayout(host.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(24);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    outer->addLayout(column);
    lorvane::ui::CatalogSelect* first = nullptr;
    for (const char* tone : {"navy", "wine", "teal"}) {
        auto* select = new lorvane::ui::CatalogSelect;
        select->setProperty("spineTone", QString::fromLatin1(tone));
        fill_catalog_shot_select(*select);
        select->setCurrentIndex(3);
        select->setFixedSize(240, 36);
        column->addWidget(select);
        if (!first) first = select;
    }
    auto* canvas = new lorvane::ui::CanvasSelect;
    fill_catalog_shot_select(*canvas);
    canvas->setFixedSize(240, 36);
    column->addWidget(canvas);
    column->addStretch(1);

    // The opened list is a window of its own; its grab is shown beside.
    first->setParent(nullptr);
    first->move(40, 40);
    first->show();
    first->showPopup();
    auto* picture = new QLabel;
    if (QWidget* popup = first->framed_popup()) picture->setPixmap(popup->grab());
    first->hidePopup();
    first->hide();
    column->insertWidget(0, first);
    first->show();
    outer->addWidget(picture, 0, Qt::AlignTop);
    outer->addStretch(1);
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("catalog-selects", make_catalog_selects_shot);
