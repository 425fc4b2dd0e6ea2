// "stream-replays": the Stream Replays page at 1600 x 900 over a VOD cache of
// broadcasts laid on the HDT fixture's play sessions and the fixture's
// records with a shifted copy of each (two pages of linked matches), read
// with the fallback reader of a build without the web engine.
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "tool/screenshots.h"
#include "ui/history/replay_fixture.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/theme/style.h"

namespace {

std::unique_ptr<QWidget> make_stream_replays(lorvane::tool::ScreenshotContext& context) {
    lorvane::test::seed_replay_cache(context.profile_root, lorvane::test::replay_fixture_vods(),
                                     lorvane::test::replay_wall_now() - 600, 0);
    auto page = std::make_unique<lorvane::ui::StreamReplaysPage>(
        context.profile_root, [records = lorvane::test::replay_doubled_records()] { return records; });
    // The window's style sheet, over the window's background, as the Match
    // History tab shows the page.
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(lorvane::ui::application_style_sheet() +
                        QStringLiteral("QWidget#streamReplays{background:#0b1420;}"));
    page->resize(context.width, context.height);
    return page;
}

}  // namespace

LORVANE_SCREENSHOT("stream-replays", make_stream_replays);
