/*
 * Builds a page whose single scroll area fills it edge to edge. The root and the records function
 * are only stored; the constructor never calls the function.
 */
#include "ui/history/stream_replays_page.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace lorvane::ui {

StreamReplaysPage::StreamReplaysPage(std::filesystem::path root, Records records, QWidget* parent)
    : QWidget(parent), root_(std::move(root)), records_(std::move(records)) {
    setObjectName(QStringLiteral("streamReplays"));
    setAccessibleName(QStringLiteral("Stream Replays"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QScrollArea(this);
    table_->setObjectName(QStringLiteral("streamReplaysTable"));
    table_->setAccessibleName(QStringLiteral("Stream replays"));
    table_->setWidgetResizable(true);
    table_->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of this blank widget and, being resizable, keeps it fitted
    // to the viewport.
    table_->setWidget(new QWidget(table_));
    layout->addWidget(table_, 1);
}

}  // namespace lorvane::ui
