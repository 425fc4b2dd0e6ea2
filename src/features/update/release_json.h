#pragma once

// The reader of release envelopes. It keeps what the signature depends on and
// what a general JSON reader loses: member order and repeated member names,
// the literal text of every number (integers of any length stay digit for
// digit), and strings that hold a lone surrogate. It also reads the literals
// NaN, Infinity and -Infinity, which can then never be signed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::update {

inline constexpr std::size_t JSON_MAX_DEPTH = 128;

struct ReleaseJson {
    enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    // A number's literal text, or a string decoded to UTF-8 (a lone surrogate
    // is kept as its three-byte form and flagged).
    std::string text;
    // Numbers: written with a fraction or an exponent.
    bool fraction = false;
    // Numbers: NaN, Infinity or -Infinity.
    bool non_finite = false;
    // Strings: holds a lone surrogate. Objects: a member name holds one.
    bool lone_surrogate = false;
    // Arrays: the elements. Objects: the member values, `names` their names
    // (same order, repeats kept).
    std::vector<ReleaseJson> items;
    std::vector<std::string> names;

    [[nodiscard]] bool is_object() const noexcept { return kind == Kind::object; }
    [[nodiscard]] bool is_string() const noexcept { return kind == Kind::string; }
    // An integer literal: a number without fraction or exponent.
    [[nodiscard]] bool is_integer() const noexcept { return kind == Kind::number && !fraction && !non_finite; }
    // The last member of the name (the one a mapping would keep), or null.
    [[nodiscard]] const ReleaseJson* find(std::string_view name) const noexcept;
};

// Reads one JSON text (surrounding white space allowed). Text that is not
// JSON, is not UTF-8 or nests deeper than JSON_MAX_DEPTH fails with a
// ValueError that tells where, never quoting the input.
[[nodiscard]] ReleaseJson parse_release_json(std::string_view bytes);

// The double a number literal reads as (out of range: infinite or zero).
[[nodiscard]] double literal_double(const std::string& text);

// The tree as a plain value: objects as mappings, arrays as lists, integers
// as integers (beyond 64 bits as doubles), other numbers as doubles.
[[nodiscard]] Value release_value(const ReleaseJson& json);

}  // namespace lorvane::update
