#pragma once

// The account server's personal history of one BattleTag: the page of
// published revisions and one revision's snapshot, both passed on unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/server/account_call.h"
#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view PERSONAL_PATH_PREFIX = "/api/personal/";
inline constexpr std::int64_t PERSONAL_HISTORY_DEFAULT_LIMIT = 100;
inline constexpr std::int64_t PERSONAL_HISTORY_MAX_LIMIT = 100;

// A BattleTag as one path segment: its UTF-8 bytes with ASCII letters, digits
// and "-._~" kept and every other byte as "%" and two upper-case hex digits.
[[nodiscard]] std::string encode_path_segment(std::string_view text);

class PersonalHistoryClient {
public:
    explicit PersonalHistoryClient(AccountCall call);

    // GET /api/personal/{tag}/history?limit=L[&season_id=S][&before_revision=R]
    // with the tag trimmed and L clamped to 1..100.
    [[nodiscard]] Value history(std::string_view battletag, std::optional<std::int64_t> season_id = std::nullopt,
                                std::optional<std::int64_t> before_revision = std::nullopt,
                                std::int64_t limit = PERSONAL_HISTORY_DEFAULT_LIMIT) const;

    // GET /api/personal/{tag}/revisions/{revision}[?season_id=S], the tag trimmed.
    [[nodiscard]] Value revision(std::string_view battletag, std::int64_t revision,
                                 std::optional<std::int64_t> season_id = std::nullopt) const;

private:
    AccountCall call_;
};

}  // namespace lorvane::account
