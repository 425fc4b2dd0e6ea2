#pragma once

// One Power.log line decoded into one immutable event. The decoder only reads
// syntax: it keeps no state, knows no games, and never fails on odd input (a
// line it does not recognise gives the empty event). Every consumer takes the
// same event of a line, so each line is decoded once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lorvane::capture {

// A bracketed entity "[entityName=… id=… zone=… … cardId=… player=…]".
struct EntityObservation {
    std::int64_t identity = 0;
    std::int64_t player = 0;
    std::string name;     // without surrounding white space
    std::string card_id;  // possibly empty
    std::string zone;     // capital letters and underscores
    bool operator==(const EntityObservation&) const = default;
};

// A card becoming visible.
struct CardReveal {
    std::int64_t identity = 0;
    std::int64_t player = 0;  // 0 when the line does not say
    std::string card_id;
    bool operator==(const CardReveal&) const = default;
};

struct PowerTag {
    std::string name;
    std::string value;
    bool operator==(const PowerTag&) const = default;
};

struct PowerPlayer {
    std::int64_t id = 0;
    std::string name;  // without trailing white space
    bool operator==(const PowerPlayer&) const = default;
};

// A PLAYSTATE tag change that ends the game for one player.
struct PlayResult {
    std::string entity;
    std::string value;  // "WON", "LOST" or "TIED"
    bool operator==(const PlayResult&) const = default;
};

struct PlayerEntity {
    std::int64_t entity_id = 0;
    std::int64_t player_id = 0;
    bool operator==(const PlayerEntity&) const = default;
};

struct BlockSource {
    std::int64_t entity_id = 0;  // 0 when the source names none
    std::string card_id;
    std::string trigger;
    bool operator==(const BlockSource&) const = default;
};

struct ChoiceBegin {
    std::int64_t choice_id = 0;
    std::string player;
    std::string choice_type;
    bool operator==(const ChoiceBegin&) const = default;
};

struct ChoiceOption {
    std::int64_t option_index = 0;
    std::int64_t entity_id = 0;
    bool operator==(const ChoiceOption&) const = default;
};

struct ChoiceSource {
    std::int64_t entity_id = 0;
    bool operator==(const ChoiceSource&) const = default;
};

struct ChoiceClosed {
    bool operator==(const ChoiceClosed&) const = default;
};

using Choice = std::variant<ChoiceBegin, ChoiceOption, ChoiceSource, ChoiceClosed>;

struct MetadataBegin {
    std::string name;
    bool operator==(const MetadataBegin&) const = default;
};

struct MetadataEntity {
    std::int64_t entity_id = 0;
    std::string card_id;     // empty when the line has none
    std::int64_t player = 0;  // 0 when the line has none
    bool operator==(const MetadataEntity&) const = default;
};

using Metadata = std::variant<MetadataBegin, MetadataEntity>;

// Every field has a default; the empty event is the one with all defaults.
struct PowerLogEvent {
    std::string time_text;  // HH:MM:SS of a game-creation line
    bool created_game = false;
    bool running = false;
    std::optional<std::int64_t> created_entity;
    std::string created_card_id;
    std::optional<std::int64_t> changed_entity;
    std::optional<PowerTag> tag;
    std::optional<PowerPlayer> player;
    std::string game_type;    // "GT_…"
    std::string format_type;  // "FT_…"
    std::optional<EntityObservation> entity;
    std::optional<CardReveal> reveal;
    std::optional<PlayResult> result;
    std::string tag_target;
    std::optional<PlayerEntity> player_entity;
    std::optional<std::int64_t> hidden_entity;
    std::string changed_card_id;
    std::optional<std::int64_t> game_entity;
    bool ignored = false;
    std::optional<std::int64_t> updated_entity;
    std::string block_start;
    bool block_end = false;
    bool override_history = false;
    std::int64_t shuffled_player = 0;
    std::optional<Choice> choice;
    std::optional<BlockSource> block_source;
    std::optional<Metadata> metadata;
    std::int64_t subspell_source = 0;
    std::int64_t block_target = 0;

    bool operator==(const PowerLogEvent&) const = default;

    // Shared constant events, built once per process.
    [[nodiscard]] static const std::shared_ptr<const PowerLogEvent>& empty();
    // Only `ignored` set: a line of a stream the application does not follow.
    // (Named apart from the field `ignored`.)
    [[nodiscard]] static const std::shared_ptr<const PowerLogEvent>& ignored_event();
    // Only `tag` set, for the tags "ZONE", "CONTROLLER" and "CARDTYPE" with the
    // values "DECK", "PLAY", "HAND", "1", "2", "HERO" and "MINION"; nullptr for
    // any other pair.
    [[nodiscard]] static std::shared_ptr<const PowerLogEvent> setup_tag(std::string_view tag, std::string_view value);
};

// Decodes one line without its terminator. Any bytes are accepted. The empty,
// ignored and setup-tag events are the shared constants; every other line gets
// one fresh event. Throws nothing but std::bad_alloc; safe to call from any
// number of threads.
[[nodiscard]] std::shared_ptr<const PowerLogEvent> decode_power_line(std::string_view line);

}  // namespace lorvane::capture
