/*
 * Settles which player id is the local one by recording the last name of each player and testing
 * the rules in order on every new name. A confirmation feeds back into the rules: a shown name
 * becomes the configured name, and later names are compared with its folded form. Confirmation is
 * not final, since a match on another id moves it there.
 */
#include "capture/session/local_player.h"

#include <algorithm>

#include "base/case_fold.h"
#include "base/text.h"

namespace lorvane::capture {

namespace {

bool shown(std::string_view name) noexcept { return !name.empty() && name != UNKNOWN_HUMAN_PLAYER; }

}  // namespace

LocalPlayerResolver::LocalPlayerResolver(std::string configured)
    : configured_(trim(configured)), configured_folded_(case_fold(configured_)) {}

const std::string* LocalPlayerResolver::recorded_name(std::int64_t player_id) const noexcept {
    const auto found = std::find_if(players_.begin(), players_.end(), [&](const auto& p) { return p.first == player_id; });
    return found != players_.end() ? &found->second : nullptr;
}

void LocalPlayerResolver::observe(std::int64_t player_id, std::string_view name) {
    const auto found = std::find_if(players_.begin(), players_.end(), [&](const auto& p) { return p.first == player_id; });
    if (found != players_.end()) {
        found->second.assign(name);
    } else {
        players_.emplace_back(player_id, std::string(name));
    }

    // Tested first, so the confirmed id keeps its role when its new name differs from the
    // configured one.
    if (confirmed_ && player_id_ == player_id) {
        confirm(player_id, name);
    } else if (!configured_.empty()) {
        if (case_fold(name) == configured_folded_) confirm(player_id, name);
    } else if (!confirmed_ && players_.size() >= 2) {
        // With 1 as UNKNOWN HUMAN PLAYER and 2 as "Ann#12", the count is 1 and player 2 is
        // confirmed. Two shown names give 2 and confirm nobody.
        const std::pair<std::int64_t, std::string>* only = nullptr;
        std::size_t count = 0;
        for (const auto& player : players_) {
            if (shown(player.second)) {
                only = &player;
                ++count;
            }
        }
        if (count == 1) confirm(only->first);
    }
}

void LocalPlayerResolver::confirm(std::int64_t player_id, std::optional<std::string_view> name) {
    if (name) {
        name_.assign(trim(*name));
    } else {
        const std::string* recorded = recorded_name(player_id);
        name_ = recorded != nullptr ? *recorded : std::string();
    }
    player_id_ = player_id;
    confirmed_ = true;
    // An empty or placeholder name must not replace the configured one, which is needed to
    // recognize the player later.
    if (shown(name_) && name_ != configured_) {
        configured_ = name_;
        configured_folded_ = case_fold(configured_);
    }
}

LocalPlayerIdentity LocalPlayerResolver::snapshot() const { return {player_id_, name_, confirmed_, players_}; }

}  // namespace lorvane::capture
