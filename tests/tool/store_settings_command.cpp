// store settings <account-dir>: the client settings of an account file, read
// through a PersistentDataManager on <account-dir>/matches.sqlite3 (created
// when missing), as one compact JSON line:
// {"recipe","capture","history_periods","active_region","guide_seen",
//  "ledger_axes","spy_preferences"} (guide key "guided_tour_seen:v1", axes
// key "global_ledger_study").
#include <filesystem>
#include <iostream>

#include "base/json.h"
#include "engine/settings/client_settings.h"
#include "store/persistent_data.h"
#include "tool/tool.h"

namespace lorvane::tool {

int store_settings(const Args& args) {
    if (args.size() != 2) {
        std::cerr << "usage: store settings <account-dir>\n";
        return 2;
    }
    store::PersistentDataManager manager(std::filesystem::path(args[1]) / "matches.sqlite3");
    const auto cache = engine::settings_cache(manager);
    const engine::ClientSettingsRepository settings(*cache);
    const Value out = Value::map({
        {"recipe", settings.recipe().persisted()},
        {"capture", settings.capture().payload()},
        {"history_periods", settings.history_periods().payload()},
        {"active_region", settings.active_region()},
        {"guide_seen", settings.guide_seen(engine::GUIDED_TOUR_SEEN_KEY)},
        {"ledger_axes", settings.ledger_axes(engine::LEDGER_STUDY_KEY).payload()},
        {"spy_preferences", settings.spy_preferences()},
    });
    std::cout << write_json(out, JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace lorvane::tool
