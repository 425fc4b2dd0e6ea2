#pragma once

// What every fuzz target shares: the input as text, and the one rule of what
// may escape a decoder. The library's own errors are answers (bad input was
// refused with a fixed text); anything else that escapes (a standard library
// exception, a crash, a sanitizer report) is a finding.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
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

// Runs one decoder call whose refusals are the library's errors with one of
// the texts (or, for a text ending in ": ", one that begins with it); a
// refusal with any other text is a finding.
template <class Call>
void refusable_with(std::initializer_list<std::string_view> texts, Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        const std::string_view text = error.what();
        for (const std::string_view allowed : texts) {
            if (text == allowed || (allowed.ends_with(": ") && text.starts_with(allowed))) return;
        }
        std::fprintf(stderr, "refused with an unexpected text: %s\n", error.what());
        std::abort();
    }
}

// Replaces the file's content with the bytes (a file a decoder reads back).
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A private folder of this process under TMPDIR (else /tmp), made on first
// use and removed when the process exits.
inline const std::filesystem::path& process_folder() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/lorvane-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    // Registered after the path is made, so it runs before the path is destroyed.
    [[maybe_unused]] static const bool removed_at_exit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(process_folder(), ignored);
    }) == 0;
    return folder;
}

}  // namespace lorvane::fuzz
