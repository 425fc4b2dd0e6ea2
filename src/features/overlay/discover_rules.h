#pragma once

// The Discover grammar: a card's English rules text to the constraints of its
// Discover clauses. A pure function of the text, kept in a process-wide cache.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::overlay {

inline constexpr std::array<std::string_view, 11> CLASSES = {
    "DEATHKNIGHT", "DEMONHUNTER", "DRUID", "HUNTER", "MAGE", "PALADIN",
    "PRIEST", "ROGUE", "SHAMAN", "WARLOCK", "WARRIOR"};
inline constexpr std::array<std::string_view, 12> TRIBES = {
    "BEAST", "DEMON", "DRAGON", "ELEMENTAL", "MECH", "MURLOC",
    "NAGA", "PIRATE", "QUILBOAR", "TOTEM", "UNDEAD", "DRAENEI"};
inline constexpr std::array<std::string_view, 7> SCHOOLS = {"ARCANE", "FEL", "FIRE", "FROST", "HOLY", "NATURE", "SHADOW"};

struct KeywordPhrase {
    std::string_view phrase;
    std::string_view tag;
};
inline constexpr std::array<KeywordPhrase, 22> KEYWORDS = {{
    {"deathrattle", "DEATHRATTLE"},   {"battlecry", "BATTLECRY"},  {"taunt", "TAUNT"},
    {"rush", "RUSH"},                 {"charge", "CHARGE"},        {"divine shield", "DIVINE_SHIELD"},
    {"stealth", "STEALTH"},           {"secret", "SECRET"},        {"outcast", "OUTCAST"},
    {"choose one", "CHOOSE_ONE"},     {"overload", "OVERLOAD"},    {"spell damage", "SPELLPOWER"},
    {"combo", "COMBO"},               {"quickdraw", "QUICKDRAW"},  {"rewind", "REWIND"},
    {"starship piece", "STARSHIP_PIECE"}, {"lifesteal", "LIFESTEAL"}, {"reborn", "REBORN"},
    {"windfury", "WINDFURY"},         {"spellburst", "SPELLBURST"}, {"poisonous", "POISONOUS"},
    {"tradeable", "TRADEABLE"},
}};

// Texts of a clause that cannot be settled from its text.
inline constexpr std::string_view NEEDS_LIVE_STATE = "This effect needs additional live state.";
inline constexpr std::string_view NEEDS_RUNE = "This effect needs the selected rune.";
// Live-state markers that the pool resolution replaces by live values.
inline constexpr std::string_view MARKER_REMAINING_MANA = "remaining_mana";
inline constexpr std::string_view MARKER_SOURCE_ATTACK = "source_attack";
inline constexpr std::string_view MARKER_TARGET_TRIBE = "target_tribe";
inline constexpr std::string_view MARKER_TARGET_COST_PLUS_ONE = "target_cost_plus_one";

// One compiled Discover constraint.
struct Rule {
    std::vector<std::string> types;     // MINION, SPELL, WEAPON, LOCATION, HERO; empty: any
    std::vector<std::string> tribes;    // of TRIBES
    std::vector<std::string> schools;   // of SCHOOLS
    std::vector<std::string> keywords;  // tags of KEYWORDS
    std::vector<std::string> classes;   // of CLASSES, named by the clause
    std::string scope = "class_neutral";  // class_neutral, other, any, opponent, class
    std::string source = "catalog";       // catalog, hand, deck, deaths, plays
    bool opponent = false;
    std::optional<std::int64_t> minimum;
    std::optional<std::int64_t> maximum;
    std::vector<std::int64_t> costs;
    std::string rarity;                // "LEGENDARY" or empty
    std::string period = "current";    // current, past, newest
    bool odd_attack = false;
    bool dual_class = false;
    bool not_starting = false;
    std::string pending;               // a sentence, a live-state marker or empty
    std::vector<std::string> runes;    // blood, frost, unholy
    bool unplayed_school = false;
    bool unplayed_tribe = false;
    bool exclude_source = false;
    friend bool operator==(const Rule&, const Rule&) = default;
};

struct RuleHash {
    [[nodiscard]] std::size_t operator()(const Rule& rule) const noexcept;
};

using Rules = std::shared_ptr<const std::vector<Rule>>;

// False only when the card text cannot hold the word "discover" once it is
// plain, lower-case text (tags, "[x]" marks and character references
// removed or decoded), so that it has no rules. True for every text that
// might: it errs only towards true.
[[nodiscard]] bool may_name_discover(std::string_view raw) noexcept;
// The same answer without the wide vector unit (what may_name_discover runs
// where the processor lacks it).
[[nodiscard]] bool may_name_discover_portable(std::string_view raw) noexcept;

// Compiled rules by raw card text, least recently used dropped past the
// capacity. A text that cannot name Discover (may_name_discover) is not
// stored: it gets the one shared empty result, the same pointer every time. Safe from any thread: the lock is held only around lookup and
// insertion, never while compiling (split clauses compile through the same
// cache). A text compiled twice at once keeps the first result stored.
class RuleCache {
public:
    static constexpr std::size_t CAPACITY = 4096;
    explicit RuleCache(std::size_t capacity = CAPACITY) : capacity_(capacity) {}
    RuleCache(const RuleCache&) = delete;
    RuleCache& operator=(const RuleCache&) = delete;

    [[nodiscard]] Rules compile(std::string_view raw) {
        if (!may_name_discover(raw)) [[likely]] return Rules(Rules(), &no_rules_);
        return compile_named(raw);
    }
    [[nodiscard]] std::size_t size() const;
    // How many texts this cache has compiled: those it answered neither from
    // its entries nor from the parts the same outermost compilation had
    // already compiled at that split level.
    [[nodiscard]] std::size_t compilations() const noexcept { return compilations_.load(std::memory_order_relaxed); }

private:
    // An entry with its text's bytes right behind it in one allocation, so
    // that a hit reads one block.
    struct Entry {
        Rules rules;
        std::size_t hash;
        std::uint64_t used;  // the clock at its latest lookup or insertion
        std::size_t size;    // of the text
        // The split levels its compilation went below the text: a lookup from
        // a level that leaves fewer compiles the text again, unstored, so
        // that the rules of a text never depend on what was compiled before.
        int height;
        [[nodiscard]] std::string_view text() const noexcept {
            return {static_cast<const char*>(static_cast<const void*>(this + 1)), size};
        }
    };
    struct EntryRelease {
        void operator()(Entry* entry) const noexcept;
    };
    using EntryPtr = std::unique_ptr<Entry, EntryRelease>;
    [[nodiscard]] static EntryPtr make_entry(std::string_view text, std::size_t hash, Rules rules, std::uint64_t used,
                                             int height);
    // An open-addressed index that owns the entries: linear probing in a
    // table of a power-of-two size kept at most half full, each slot holding
    // its entry's text hash so that a probe compares texts only on equal
    // hashes.
    struct Slot {
        std::size_t hash = 0;
        EntryPtr entry;
    };
    // Recency without moving anything on a hit: a hit only stamps its entry.
    // The eviction heap holds each entry once under the stamp it had when
    // pushed, never newer than its own; the top whose stamp is current is
    // the least recently used entry, and a stale top is re-stamped and
    // sifted down.
    struct Aged {
        std::uint64_t used;
        Entry* entry;
    };

    // The one empty result of the texts turned away: it lives as long as the
    // process and is handed out without an owner, so without a reference
    // count.
    static const std::vector<Rule> no_rules_;

    [[nodiscard]] Rules compile_named(std::string_view raw);
    [[nodiscard]] Entry* find_locked(std::string_view raw, std::size_t hash);
    void insert_slot_locked(EntryPtr entry);
    void erase_slot_locked(const Entry* entry);
    void evict_locked();

    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::size_t count_ = 0;
    std::uint64_t clock_ = 0;
    std::vector<Slot> slots_;
    std::vector<Aged> heap_;  // a min-heap by `used`
    std::atomic<std::size_t> compilations_ = 0;
};

// The process-wide cache.
[[nodiscard]] RuleCache& shared_rule_cache();

// The rules of a card text, in text order without repeats; empty when it has
// no Discover clause the grammar accepts. Never fails.
[[nodiscard]] Rules compile_rules(std::string_view raw);
// A value that is not text compiles as the empty text.
[[nodiscard]] Rules compile_rules(const Value& raw);
[[nodiscard]] inline Rules compile_rules(const char* raw) { return compile_rules(std::string_view(raw)); }
[[nodiscard]] inline Rules compile_rules(const std::string& raw) { return compile_rules(std::string_view(raw)); }

}  // namespace lorvane::overlay
