#pragma once

// The program's Stream Replays reader: the web-engine reader where the
// engine can start, else the fallback reader with the reason. Chromium ends
// the whole process when it is started as root with its sandbox on, so
// there the page keeps to its cache instead.

#include <QString>

#include <optional>

#include "features/history/replays/replay_metadata.h"
#include "ui/history/replays/replay_page_reader.h"

namespace lorvane::web {

// Why the web engine cannot start in this process; none when it can.
[[nodiscard]] std::optional<QString> web_engine_unavailable_reason();

// Makes a TwitchPageReader of the configuration, or an UnavailablePageReader
// when web_engine_unavailable_reason() gives a reason at that moment.
[[nodiscard]] ui::ReplayReaderFactory twitch_reader_factory(history::ReplayServiceConfig config);

}  // namespace lorvane::web
