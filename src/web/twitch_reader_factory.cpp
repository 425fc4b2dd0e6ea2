#include "web/twitch_reader_factory.h"

#include <QtGlobal>

#include <utility>

#include "web/twitch_page_reader.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace lorvane::web {

std::optional<QString> web_engine_unavailable_reason() {
#if defined(__unix__) || defined(__APPLE__)
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        return QStringLiteral("the web engine does not run as root with its sandbox on");
    }
#endif
    return std::nullopt;
}

ui::ReplayReaderFactory twitch_reader_factory(history::ReplayServiceConfig config) {
    return [config = std::move(config)](QObject* parent) -> ui::ReplayPageReader* {
        if (const std::optional<QString> reason = web_engine_unavailable_reason()) {
            return new ui::UnavailablePageReader(parent, *reason);
        }
        return new TwitchPageReader(config, {}, parent);
    };
}

}  // namespace lorvane::web
