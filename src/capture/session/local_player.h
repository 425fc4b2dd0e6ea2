#pragma once

// Which player of a game is the one at this computer, from the player-name
// lines of Power.log and the name the player is known by. One resolver per
// game; the name it learns passes on to the next game's resolver.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::capture {

// The name the game writes for a player whose name it does not show.
inline constexpr std::string_view UNKNOWN_HUMAN_PLAYER = "UNKNOWN HUMAN PLAYER";

struct LocalPlayerIdentity {
    std::optional<std::int64_t> player_id;
    std::string name;
    bool confirmed = false;
    // Every player seen, in the order first seen, each with its last name.
    std::vector<std::pair<std::int64_t, std::string>> players;
    friend bool operator==(const LocalPlayerIdentity&, const LocalPlayerIdentity&) = default;
};

class LocalPlayerResolver {
public:
    // `configured` is trimmed; empty means the name is not known yet.
    explicit LocalPlayerResolver(std::string configured = {});

    // A player-name line. The name is recorded for the player; then the
    // confirmed player takes its new name, or a player whose name equals the
    // configured one under full case folding is confirmed, or, with no name
    // configured and nobody confirmed, the one player among two or more whose
    // name is shown is confirmed.
    void observe(std::int64_t player_id, std::string_view name);
    // Makes `player_id` the local player with the given name (trimmed), else
    // the name recorded for it. A name other than empty and
    // UNKNOWN_HUMAN_PLAYER becomes the configured name.
    void confirm(std::int64_t player_id, std::optional<std::string_view> name = std::nullopt);

    [[nodiscard]] LocalPlayerIdentity snapshot() const;
    [[nodiscard]] const std::string& configured_name() const noexcept { return configured_; }

private:
    [[nodiscard]] const std::string* recorded_name(std::int64_t player_id) const noexcept;

    std::string configured_;
    std::string configured_folded_;
    std::optional<std::int64_t> player_id_;
    std::string name_;
    bool confirmed_ = false;
    std::vector<std::pair<std::int64_t, std::string>> players_;
};

}  // namespace lorvane::capture
