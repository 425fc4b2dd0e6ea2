#pragma once

// How a caught error reads where a result or an answer carries it as text:
// its message, or the name of its type when the message is empty.

#include <exception>
#include <string>
#include <string_view>

namespace lorvane::runtime {

inline constexpr std::string_view UNKNOWN_ERROR_TYPE = "UnknownError";

// The kind of a lorvane::Error ("ValueError", ...), the demangled class name
// of any other std::exception, and "UnknownError" for anything else
// (including a null pointer).
[[nodiscard]] std::string error_type_name(std::exception_ptr error);

// what() of a std::exception, or error_type_name when what() is empty;
// "UnknownError" for anything that is not a std::exception.
[[nodiscard]] std::string error_text(std::exception_ptr error);

}  // namespace lorvane::runtime
