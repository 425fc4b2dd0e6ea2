#pragma once

// What every fuzz target shares: the input as text, and the one rule of what
// may escape a decoder. The library's own errors are answers (bad input was
// refused with a fixed text); anything else that escapes (a standard library
// exception, a crash, a sanitizer report) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/error.h"

namespace lorvane::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Runs one decoder call; its refusals are expected.
template <class Call>
void refusable(Call&& call) {
    try {
        call();
    } catch (const Error&) {
        // A refusal with the library's text: the promised outcome for bad input.
    }
}

// A property of a decoded value that must hold; a broken one aborts, which
// libFuzzer reports as a crash with the input that broke it.
inline void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace lorvane::fuzz
