/*
 * Checks for the web engine inside the returned factory, at each call, so one factory can give the
 * real reader or the fallback as the process stands then.
 */
#include "web/twitch_reader_factory.h"

#include <utility>

#include "web/twitch_page_reader.h"

namespace lorvane::web {

ui::ReplayReaderFactory twitch_reader_factory(history::ReplayServiceConfig config) {
    return [config = std::move(config)](QObject* parent) -> ui::ReplayPageReader* {
        if (const std::optional<QString> reason = web_engine_unavailable_reason()) {
            return new ui::UnavailablePageReader(parent, *reason);
        }
        return new TwitchPageReader(config, {}, parent);
    };
}

}  // namespace lorvane::web
