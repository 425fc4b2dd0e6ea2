#include "ui/fealt/fealt_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lorvane::ui {

namespace {

QScrollArea* fealt_page_scroll(QWidget* parent, const char* object_name, const char* accessible_name) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(QString::fromLatin1(object_name));
    area->setAccessibleName(QString::fromLatin1(accessible_name));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

}  // namespace

FealtPage::FealtPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("page"));
    setAccessibleName(QStringLiteral("Fealt Circle"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(10);

    // The directory: the register table beside the catalog's three areas.
    auto* directory = new QWidget(this);
    directory->setObjectName(QStringLiteral("fealtCatalog"));
    directory->setAccessibleName(QStringLiteral("Fealt players"));
    auto* row = new QHBoxLayout(directory);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    table_ = new QTableWidget(0, 4, directory);
    table_->setObjectName(QStringLiteral("friendsTable"));
    table_->setAccessibleName(QStringLiteral("Fealt register"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Captain"), QStringLiteral("Rank"), QStringLiteral("Classes"),
                                       QStringLiteral("Fealt")});
    table_->horizontalHeader()->setVisible(false);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    row->addWidget(table_, 3);

    deck_list_ = fealt_page_scroll(directory, "fealtDeckList", "Fealt decks");
    summary_scroll_ = fealt_page_scroll(directory, "fealtSummaryScroll", "Fealt summary");
    inspector_scroll_ = fealt_page_scroll(directory, "fealtInspectorScroll", "Fealt player inspector");
    auto* catalog = new QVBoxLayout();
    catalog->setSpacing(10);
    catalog->addWidget(summary_scroll_, 1);
    catalog->addWidget(deck_list_, 2);
    row->addLayout(catalog, 2);
    row->addWidget(inspector_scroll_, 2);

    layout->addWidget(directory, 1);
}

}  // namespace lorvane::ui
