#pragma once

// The whole program short of its process: check the command line, make the
// mirror, attach, answer, encode. main() only prints what this returns.

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "reader/envelope.h"
#include "reader/mirror.h"

namespace lorvane::reader {

inline constexpr std::string_view USAGE_TEXT = "usage: lorvane-reader rank|region|collection|diagnose";
// Any exception, whatever it says; its own text never leaves the program.
inline constexpr std::string_view FAILURE_TEXT = "HearthMirror failed; verify game/framework compatibility";
inline constexpr std::array<std::string_view, 4> COMMAND_WORDS = {"rank", "region", "collection", "diagnose"};

using MirrorFactory = std::function<std::unique_ptr<Mirror>()>;

// `args` are the command-line arguments after the program name. The mirror is
// made only for a valid command line.
[[nodiscard]] ReaderOutput run_reader(std::span<const char* const> args, const MirrorFactory& make_mirror) noexcept;

}  // namespace lorvane::reader
