// The main window's Stream Replays section: the page in Match History's
// sub-tab 3, its record source (the cached Orsendi publication) and its
// request for a fresh publication.

#include <QPushButton>
#include <QTabWidget>

#include <vector>

#include "features/fealt/page/fealt_page_controller.h"
#include "store/persistent_data.h"
#include "ui/core/slot_guard.h"
#include "ui/fealt/fealt_page.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/shell/window.h"
#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {

void Window::_build_stream_replays() {
    stream_replays_ = new StreamReplaysPage(
        root_, [this] { return _orsendi_replay_records(); }, tab_page_parent(matches_subtabs_), options_.replay_reader);
    stream_replays_index_ = matches_subtabs_->addTab(stream_replays_, QStringLiteral("Stream Replays"));
    connect(stream_replays_, &StreamReplaysPage::publicationRefreshRequested, this,
            guarded("stream replays refresh",
                    [this] { _queue_scheduled_refresh("orsendi", [this] { refresh_orsendi_fealt(); }); }));
    // The page's first render ran before the window held it: this one sets
    // the source line.
    stream_replays_->render();
}

std::vector<Value> Window::_orsendi_replay_records() {
    Value records;
    if (fealt_host_ != nullptr) {
        records = fealt_host_->controller().orsendi_replay_records();
    } else {
        // The same from the account cache while the Fealt page is to be made.
        fealt::OrsendiReplays replays = fealt::orsendi_replays(*store_);
        if (stream_replays_ != nullptr) stream_replays_->set_source_text(QString::fromStdString(replays.status));
        records = std::move(replays.records);
    }
    if (!records.is_sequence()) return {};
    return records.items();
}

}  // namespace lorvane::ui
