#pragma once

// The reader's answer: one JSON object on one line. Keys are always written in
// the same order ("ok", "error", "source", "region", then the command's own
// keys as they were added), so the output bytes are fixed for a given answer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::reader {

// The line printed instead of an envelope that cannot be encoded.
inline constexpr std::string_view ENCODING_FAILED_LINE = R"({"ok":false,"error":"Reader JSON encoding failed"})";

class Envelope {
public:
    // "ok" true with "source" and "region": the start of every answer after an attach.
    [[nodiscard]] static Envelope attached(std::string_view source, std::string_view region);
    // "ok" false and "error" only: usage, attach failures, exceptions.
    [[nodiscard]] static Envelope failure(std::string_view error);

    [[nodiscard]] bool ok() const noexcept { return ok_; }
    [[nodiscard]] const std::optional<std::string>& error() const noexcept { return error_; }
    [[nodiscard]] const std::optional<std::string>& region() const noexcept { return region_; }
    // Sets "ok" false and "error"; "source", "region" and the members stay.
    void fail(std::string_view error);
    // Appends a command key after the ones added before.
    void add(std::string key, Value value);
    // The members added so far, in order.
    [[nodiscard]] const std::vector<Value::Entry>& members() const noexcept { return members_; }

    [[nodiscard]] Value to_value() const;

private:
    Envelope() = default;

    bool ok_ = true;
    std::optional<std::string> error_;
    std::optional<std::string> source_;
    std::optional<std::string> region_;
    std::vector<Value::Entry> members_;
};

// What the program prints and returns.
struct ReaderOutput {
    std::string line;     // the whole output: one compact JSON object and one LF
    int exit_status = 1;  // 0 exactly when the printed object says "ok" true
};

// Compact JSON, UTF-8 as it is. A text that is not valid UTF-8 (or any other
// encoding failure) gives ENCODING_FAILED_LINE with exit status 1.
[[nodiscard]] ReaderOutput encode(const Envelope& envelope) noexcept;

}  // namespace lorvane::reader
