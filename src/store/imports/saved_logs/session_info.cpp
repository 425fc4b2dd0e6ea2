#include "store/imports/saved_logs/session_info.h"

#include <fstream>

#include <re2/re2.h>

#include "capture/logs/log_lines.h"
#include "capture/logs/session_locator.h"

namespace lorvane::store {

namespace {

const RE2& version_pattern() {
    static const RE2 pattern(R"(BattleNet version: Product = ([0-9.]+))");
    return pattern;
}

const RE2& region_pattern() {
    static const RE2 pattern(R"(\bRegion:\s*(EU|US|ASIA|CN)\b)");
    return pattern;
}

}  // namespace

SessionInfo read_session_info(const std::filesystem::path& folder) {
    SessionInfo info;
    std::ifstream in(folder / capture::CLIENT_LOG, std::ios::binary);
    if (!in) return info;
    std::string raw;
    std::string found;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = capture::repair_utf8(raw);
        if (line.find("BattleNet version") != std::string::npos &&
            RE2::PartialMatch(line, version_pattern(), &found)) {
            info.patch_label = std::string(SESSION_PATCH_PREFIX) + found;
        }
        if (line.find("Region:") != std::string::npos && RE2::PartialMatch(line, region_pattern(), &found)) {
            info.region = found;
        }
        if (info.patch_label != DEFAULT_SESSION_PATCH && info.region != DEFAULT_SESSION_REGION) break;
    }
    return info;
}

}  // namespace lorvane::store
