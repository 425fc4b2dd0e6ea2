/*
 * Turns one log line into a PowerLogEvent by trying steps in a fixed order and returning at the
 * first one that settles the line. Stream filter, meta data, sub-spells, game creation and plain
 * setup tags each return on their own; what is left goes to a general step that runs many
 * independent searches and merges them into one event. The regular expressions are compiled once
 * and shared read-only. Captures point into the caller's line, so they are copied or read as
 * numbers before the event leaves.
 */
#include "capture/logs/power_log_reference.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace lorvane::capture::reference {

namespace {

using re2::RE2;
using re2::StringPiece;

// \s and \S as the ASCII white space set (RE2's own \s lacks the vertical tab).
std::string ascii_classes(std::string_view written) {
    std::string out;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // A backslash is taken together with the next character, so an escaped backslash before an
        // s stays literal. As \s becomes a whole bracket class, a pattern must not use it inside
        // brackets of its own.
        if (written[i] == '\\' && i + 1 < written.size()) {
            const char next = written[++i];
            if (next == 's') {
                out += "[\\t\\n\\v\\f\\r ]";
            } else if (next == 'S') {
                out += "[^\\t\\n\\v\\f\\r ]";
            } else {
                out += '\\';
                out += next;
            }
            continue;
        }
        out += written[i];
    }
    return out;
}

// In Latin-1 mode each byte is one character, so a dot also matches bytes such as 0xff that are
// not valid UTF-8. RE2's own logging is off because Pattern prints the error itself.
RE2::Options byte_options() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

// A pattern that RE2 rejects would simply match nothing and lines would quietly lose fields, so
// construction stops the program instead.
struct Pattern {
    explicit Pattern(std::string_view written) : re(ascii_classes(written), byte_options()) {
        if (!re.ok()) {
            std::cerr << "bad reference pattern " << written << ": " << re.error() << '\n';
            std::abort();
        }
    }
    RE2 re;
};

// A dot does not match LF here, but \s does, so a lazy part ends at a line break while the white
// space after it may cross one: "Updating Entity=55\n CardID=AB" still gives 55 and AB. ^ and $
// mean the ends of the whole text, not of a line inside it. \b keeps "xid=4" from counting as an
// id.
struct Patterns {
    Pattern prefix{R"(^[A-Z] \d\d:\d\d:\d\d\.\d+ ([\w.()]+)\s+-)"};
    Pattern choice_header{R"(\bid=(\d+) Player=(.+?) (?:TaskList=\d* )?ChoiceType=(\w+))"};
    Pattern choice_option{R"(Entities\[(\d+)\]=.*?\bid=(\d+))"};
    Pattern choice_source{R"(\bSource=.*?\bid=(\d+))"};
    Pattern meta{R"(META_DATA - Meta=(\w+))"};
    Pattern info{R"(Info\[\d+\].*?\bid=(\d+))"};
    Pattern card_id{R"(\bcardId=(\S*))"};
    Pattern player_id{R"(\bplayer=(\d+))"};
    Pattern subspell{R"(Source=(?:\[.*?\bid=)?(\d+))"};
    Pattern clock{R"(^[A-Z] (\d\d:\d\d:\d\d)\.)"};
    Pattern setup_line{
        R"(^[A-Z] \d\d:\d\d:\d\d\.\d+ [\w.()]+\s+-\s+tag=(ZONE|CONTROLLER|CARDTYPE) value=(DECK|PLAY|HAND|1|2|HERO|MINION)\s*$)"};
    Pattern player{R"(PlayerID=(\d+), PlayerName=(.+?)\s*$)"};
    Pattern result{R"(TAG_CHANGE Entity=(.+?) tag=PLAYSTATE value=(WON|LOST|TIED)\s*$)"};
    Pattern game_type{R"(GameType=(GT_[A-Z0-9_]+))"};
    Pattern format_type{R"(FormatType=(FT_[A-Z0-9_]+))"};
    Pattern entity{R"(\[entityName=(.+?) id=(\d+) zone=([A-Z_]+).*?cardId=([^ ]*) player=(\d+)\])"};
    Pattern visible{R"(SHOW_ENTITY - Updating Entity=\[.*?\bplayer=(\d+)\]\s+CardID=(\S+))"};
    Pattern any_id{R"(\bid=(\d+))"};
    Pattern update{R"((SHOW_ENTITY|FULL_ENTITY) - Updating (?:Entity=)?(.+?)\s+CardID=(\S*))"};
    Pattern creation{R"(FULL_ENTITY - Creating ID=(\d+))"};
    Pattern change{R"(CHANGE_ENTITY.*?(?:\bid=|\bEntity=)(\d+).*?CardID=)"};
    Pattern new_card_id{R"(CardID=(\S*))"};
    Pattern tag_change{R"(TAG_CHANGE Entity=(.+?) tag=([A-Z0-9_]+) value=(\S+))"};
    Pattern setup_tag{R"(\s-\s+tag=([A-Z0-9_]+) value=([^ ]+))"};
    Pattern player_entity{R"(Player EntityID=(\d+) PlayerID=(\d+))"};
    Pattern game_entity{R"(GameEntity EntityID=(\d+))"};
    Pattern hidden{R"(HIDE_ENTITY - (?:Entity=)?(?:\[.*?\bid=)?(\d+))"};
    Pattern hidden_tag{R"(\btag=(\w+) value=(\S+))"};
    Pattern block_start{R"(BLOCK_START BlockType=(\w+))"};
    // The optional middle part lets the capture run past a nested "[cardType=...]": in "[name=U
    // [cardType=INVALID] id=8 player=2]" it reaches the last bracket and keeps id=8. It may not
    // cross a "]", so it cannot borrow a nested bracket from a later field. If no closing bracket
    // follows the nested one, the optional part is dropped and the capture ends at the nested
    // bracket.
    Pattern block_source{R"(Entity=(\[(?:[^\]\n]*?\[cardType=[^\]\n]*\])?.*?\]|\d+))"};
    Pattern trigger{R"(TriggerKeyword=(\w+))"};
    Pattern block_target{R"(Target=(\[(?:[^\]\n]*?\[cardType=[^\]\n]*\])?.*?\]|\d+))"};
    Pattern shuffle{R"(SHUFFLE_DECK PlayerID=(\d+))"};
};

// A function-local static is built once, on the first call, even when several threads arrive
// together.
const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

StringPiece power_log_reference_piece(std::string_view text) { return StringPiece(text.data(), text.size()); }
std::string_view view(StringPiece text) { return std::string_view(text.data(), text.size()); }

// Finds the leftmost match anywhere in the text. The groups are filled only by a match, so callers
// read them only after a true result.
template <typename... Groups>
bool search(const Pattern& pattern, std::string_view text, Groups*... groups) {
    return RE2::PartialMatch(power_log_reference_piece(text), pattern.re, groups...);
}

bool has(std::string_view line, std::string_view marker) { return line.find(marker) != std::string_view::npos; }

// \d+ sets no limit on length, so a run of digits can exceed int64; 9223372036854775808 gives
// nullopt, and each caller decides what that means.
std::optional<std::int64_t> number(StringPiece digits) {
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string trimmed(StringPiece text) {
    std::string_view out = view(text);
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!out.empty() && space(out.front())) out.remove_prefix(1);
    while (!out.empty() && space(out.back())) out.remove_suffix(1);
    return std::string(out);
}

bool all_digits(StringPiece text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The id of "\bid=(\d+)" inside a text, searched in that text alone.
std::optional<std::int64_t> id_inside(StringPiece text) {
    StringPiece digits;
    if (!search(patterns().any_id, view(text), &digits)) return std::nullopt;
    return number(digits);
}

// Takes the first bracket that matches in full: in "[entityName=A\n[entityName=B id=2 ...]" the
// name A cannot cross the LF, so B is read. If that bracket's id or player overflows, the result
// is nullopt and no later bracket is tried.
std::optional<EntityObservation> bracketed_entity(std::string_view line) {
    const Patterns& p = patterns();
    if (!has(line, "[entityName=")) return std::nullopt;
    StringPiece name, id, zone, card, player;
    if (!search(p.entity, line, &name, &id, &zone, &card, &player)) return std::nullopt;
    auto identity = number(id);
    auto owner = number(player);
    if (!identity || !owner) return std::nullopt;
    return EntityObservation{*identity, *owner, trimmed(name), trimmed(card), std::string(view(zone))};
}

struct Source {
    std::int64_t id = 0;
    StringPiece text;
    bool bracketed = false;
};

// "(\[.*?\]|\d+)" after its literal: a bracketed entity's first id, else the
// number itself, else 0.
std::optional<Source> block_entity(const Pattern& pattern, std::string_view line) {
    StringPiece text;
    if (!search(pattern, line, &text)) return std::nullopt;
    Source source;
    source.text = text;
    if (!text.empty() && text[0] == '[') {
        source.bracketed = true;
        // A bracket without a readable id still counts as an entity, with id 0, whereas a bare
        // number that overflows gives no entity at all.
        source.id = id_inside(text).value_or(0);
    } else {
        auto value = number(text);
        if (!value) return std::nullopt;
        source.id = *value;
    }
    return source;
}

// The two kinds of empty answer differ: nullopt means the stream is not a choice stream and
// decoding goes on, while an event with no choice set means it is one and the line is finished.
std::optional<PowerLogEvent> choice_line(std::string_view stream, std::string_view line) {
    const Patterns& p = patterns();
    PowerLogEvent event;
    if (stream == "GameState.DebugPrintEntitiesChosen()") {
        event.choice = ChoiceClosed{};
        return event;
    }
    if (stream != "GameState.DebugPrintChoices()" && stream != "GameState.DebugPrintEntityChoices()") {
        return std::nullopt;
    }
    StringPiece a, b, c;
    if (search(p.choice_header, line, &a, &b, &c)) {
        // An id too large for int64 does not end the search: "id=99999999999999999999 Player=A
        // ChoiceType=B Entities[1]=id=2" falls through to the next pattern and becomes
        // ChoiceOption{1, 2}.
        if (auto id = number(a)) {
            event.choice = ChoiceBegin{*id, std::string(view(b)), std::string(view(c))};
            return event;
        }
    }
    if (search(p.choice_option, line, &a, &b)) {
        auto index = number(a);
        auto id = number(b);
        if (index && id) {
            event.choice = ChoiceOption{*index, *id};
            return event;
        }
    }
    if (search(p.choice_source, line, &a)) {
        if (auto id = number(a)) {
            event.choice = ChoiceSource{*id};
            return event;
        }
    }
    return event;
}

// The searches do not exclude each other, so a won game's TAG_CHANGE line fills both result and
// tag. Each marker tested with has is a literal part of the pattern it guards, so the test saves a
// search without changing the outcome.
PowerLogEvent general(std::string_view line) {
    const Patterns& p = patterns();
    PowerLogEvent event;
    StringPiece a, b, c;

    if (has(line, "PlayerID=") && search(p.player, line, &a, &b)) {
        if (auto id = number(a)) event.player = PowerPlayer{*id, std::string(view(b))};
    }
    std::optional<PlayResult> result;
    if (has(line, "tag=PLAYSTATE value=") && search(p.result, line, &a, &b)) {
        result = PlayResult{std::string(view(a)), std::string(view(b))};
    }
    if (has(line, "GameType=") && search(p.game_type, line, &a)) event.game_type = std::string(view(a));
    if (has(line, "FormatType=") && search(p.format_type, line, &a)) event.format_type = std::string(view(a));
    event.entity = bracketed_entity(line);

    std::optional<std::int64_t> visible_player;
    std::string visible_card;
    std::optional<std::int64_t> visible_id;
    if (has(line, "SHOW_ENTITY") && search(p.visible, line, &a, &b)) {
        visible_player = number(a);
        if (visible_player) {
            visible_card = std::string(view(b));
            if (search(p.any_id, line, &c)) visible_id = number(c);
        }
    }

    bool updated = false;
    std::string update_kind;
    std::optional<std::int64_t> update_target;
    std::string update_card;
    if (has(line, " - Updating ") && search(p.update, line, &a, &b, &c)) {
        updated = true;
        update_kind = std::string(view(a));
        update_card = std::string(view(c));
        StringPiece digits;
        if (search(p.any_id, view(b), &digits)) update_target = number(digits);
        // A bare number counts only if it is the whole target: "Entity=55" gives 55, but "Entity=
        // 55" captures " 55" and gives no target.
        if (!update_target && all_digits(b)) update_target = number(b);
    }

    std::optional<std::int64_t> created;
    if (has(line, "FULL_ENTITY") && search(p.creation, line, &a)) created = number(a);
    std::optional<std::int64_t> changed;
    if (has(line, "CHANGE_ENTITY") && search(p.change, line, &a)) changed = number(a);
    std::string new_card;
    if ((created || changed) && search(p.new_card_id, line, &a)) new_card = std::string(view(a));

    std::optional<PowerTag> changed_tag;
    std::string changed_target;
    if (has(line, "TAG_CHANGE Entity=") && search(p.tag_change, line, &a, &b, &c)) {
        changed_target = std::string(view(a));
        changed_tag = PowerTag{std::string(view(b)), std::string(view(c))};
    }
    std::optional<PowerTag> setup;
    if (has(line, "tag=") && search(p.setup_tag, line, &a, &b)) {
        // The pattern's [^ ]+ excludes only the space, so tabs can sit around the value;
        // "\tDECK\t" becomes "DECK".
        setup = PowerTag{std::string(view(a)), trimmed(b)};
    }
    if (has(line, "Player EntityID=") && search(p.player_entity, line, &a, &b)) {
        auto entity = number(a);
        auto player = number(b);
        if (entity && player) event.player_entity = PlayerEntity{*entity, *player};
    }
    if (has(line, "GameEntity EntityID=") && search(p.game_entity, line, &a)) event.game_entity = number(a);

    std::optional<PowerTag> hidden_tag;
    std::string hidden_digits;
    if (has(line, "HIDE_ENTITY - ") && search(p.hidden, line, &a)) {
        event.hidden_entity = number(a);
        if (event.hidden_entity) {
            hidden_digits = std::string(view(a));
            if (search(p.hidden_tag, line, &b, &c)) hidden_tag = PowerTag{std::string(view(b)), std::string(view(c))};
        }
    }
    event.running = has(line, "tag=STATE value=RUNNING");

    if (has(line, "BLOCK_START") && search(p.block_start, line, &a)) {
        event.block_start = std::string(view(a));
        if (auto source = block_entity(p.block_source, line)) {
            std::string card;
            if (source->bracketed && search(p.card_id, view(source->text), &b)) card = std::string(view(b));
            std::string trigger;
            if (search(p.trigger, line, &c)) trigger = std::string(view(c));
            event.block_source = BlockSource{source->id, card, trigger};
        }
        if (auto target = block_entity(p.block_target, line)) event.block_target = target->id;
    }
    event.block_end = has(line, "BLOCK_END");
    if (has(line, "SHUFFLE_DECK") && search(p.shuffle, line, &a)) event.shuffled_player = number(a).value_or(0);

    // One tag survives, in this order: TAG_CHANGE, HIDE_ENTITY, setup. "HIDE_ENTITY - Entity=13
    // TAG_CHANGE Entity=Q tag=ZONE value=PLAY" reports target Q, while hidden_entity stays 13. A
    // setup tag has no target.
    if (changed_tag) {
        event.tag = changed_tag;
        event.tag_target = changed_target;
    } else if (hidden_tag) {
        event.tag = hidden_tag;
        event.tag_target = hidden_digits;
    } else {
        event.tag = setup;
    }
    event.result = result;
    // The id inside the updated entity goes first, with player 0 if no full bracket was read. The
    // fallback takes the first id= of the whole line: "Entity=[x player=2]\tCardID=AB id=7" has no
    // id in its bracket, so it reveals AB as entity 7 of player 2.
    if (updated && update_kind == "SHOW_ENTITY" && update_target) {
        event.reveal = CardReveal{*update_target, event.entity ? event.entity->player : 0, update_card};
    } else if (visible_player && visible_id) {
        event.reveal = CardReveal{*visible_id, *visible_player, visible_card};
    }
    if (created) {
        event.created_entity = created;
        event.created_card_id = new_card;
    } else if (updated && update_kind == "FULL_ENTITY") {
        event.created_card_id = update_card;
    }
    if (updated && update_kind == "FULL_ENTITY") event.updated_entity = update_target;
    if (changed) {
        event.changed_entity = changed;
        event.changed_card_id = new_card;
    }
    return event;
}

}  // namespace

PowerLogEvent decode_power_line(std::string_view line) {
    const Patterns& p = patterns();
    StringPiece a, b;

    // 1. Stream filter.
    if (search(p.prefix, line, &a)) {
        const std::string_view stream = view(a);
        if (auto choice = choice_line(stream, line)) return *choice;
        const bool followed = stream == "GameState.DebugPrintPower()" || stream == "GameState.DebugPrintGame()";
        // Other streams, and lines whose prefix does not match, are not filtered but go on to the
        // steps below. "D 20:16:43. GameState..." lacks digits after the point, so its stream is
        // not even looked at.
        if (stream.starts_with("PowerTaskList.") || (stream.starts_with("GameState.") && !followed)) {
            PowerLogEvent event;
            event.ignored = true;
            return event;
        }
    }
    // 2. Meta data.
    if (has(line, "META_DATA - Meta=") && search(p.meta, line, &a)) {
        PowerLogEvent event;
        event.metadata = MetadataBegin{std::string(view(a))};
        event.override_history = view(a) == "OVERRIDE_HISTORY";
        return event;
    }
    // 3. Meta data item.
    if (has(line, "Info[") && search(p.info, line, &a)) {
        if (auto id = number(a)) {
            PowerLogEvent event;
            std::string card;
            if (search(p.card_id, line, &b)) card = std::string(view(b));
            std::int64_t player = 0;
            if (search(p.player_id, line, &b)) player = number(b).value_or(0);
            event.metadata = MetadataEntity{*id, card, player};
            event.entity = bracketed_entity(line);
            return event;
        }
    }
    // 4. Sub-spell.
    if (has(line, "SUB_SPELL_START") && search(p.subspell, line, &a)) {
        // The pattern itself knows only "Source=", so the SUB_SPELL_START test is what keeps other
        // lines with a numeric source out of this step.
        if (auto source = number(a)) {
            PowerLogEvent event;
            event.subspell_source = *source;
            return event;
        }
    }
    // 5. Game creation.
    if (has(line, " - CREATE_GAME")) {
        PowerLogEvent event;
        event.created_game = true;
        // The clock is optional: a line that does not start with a capital letter and a time still
        // creates a game, with time_text left unset.
        if (search(p.clock, line, &a)) event.time_text = std::string(view(a));
        return event;
    }
    // 6. Setup tag fast path.
    if (has(line, "tag=") && search(p.setup_line, line, &a, &b)) {
        // Returning here sets the tag alone. In the general step a stream name containing
        // BLOCK_END would also mark the end of a block.
        PowerLogEvent event;
        event.tag = PowerTag{std::string(view(a)), std::string(view(b))};
        return event;
    }
    // 7. General decoding.
    return general(line);
}

}  // namespace lorvane::capture::reference
