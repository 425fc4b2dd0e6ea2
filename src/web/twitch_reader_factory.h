#pragma once

// The Stream Replays reader of a process that links the web engine: the
// web-engine reader where the engine can start, else the fallback reader
// with the reason. The program itself reaches the same reader through the
// module (stream_reader_module.cpp and ui::module_reader_factory).

#include <QString>

#include <optional>

#include "features/history/replays/replay_metadata.h"
#include "ui/history/replays/replay_page_reader.h"

namespace lorvane::web {

// Why the web engine cannot start in this process; none when it can.
using ui::web_engine_unavailable_reason;

// Makes a TwitchPageReader of the configuration, or an UnavailablePageReader
// when web_engine_unavailable_reason() gives a reason at that moment.
[[nodiscard]] ui::ReplayReaderFactory twitch_reader_factory(history::ReplayServiceConfig config);

}  // namespace lorvane::web
