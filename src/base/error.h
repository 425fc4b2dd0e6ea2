#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace lorvane {

// The one error type of the project. `what()` is the fixed English text that
// callers show verbatim; `kind()` names the error's kind for logs and tests.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
    explicit Error(const char* text) : std::runtime_error(text) {}
    [[nodiscard]] virtual std::string_view kind() const noexcept { return "Error"; }
};

// A value of the wrong kind.
class TypeError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "TypeError"; }
};

// An unacceptable value.
class ValueError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "ValueError"; }
};

// An unregistered key or an absent entry.
class MissingKeyError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "MissingKeyError"; }
};

// A call that the object's state forbids (closed, wrong thread, ...).
class StateError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "StateError"; }
};

}  // namespace lorvane
