// The entry of the Stream Replays reader module (ui::STREAM_READER_ENTRY).
// The module holds only the web reader's own code; what it uses of the rest
// (the reader base class, the read's state, the clock) it finds in the
// program that loads it, which exports its symbols.
#include "ui/history/replays/replay_page_reader.h"
#include "web/twitch_page_reader.h"

extern "C" lorvane::ui::ReplayPageReader* lorvane_make_stream_reader(
    const lorvane::history::ReplayServiceConfig& config, QObject* parent) {
    return new lorvane::web::TwitchPageReader(config, {}, parent);
}

namespace {

// The entry keeps the type the program calls it through.
[[maybe_unused]] constexpr lorvane::ui::StreamReaderEntry STREAM_READER_ENTRY_TYPE = &lorvane_make_stream_reader;

}  // namespace
