#pragma once

// The operation log: one line per step of the long public-data and upload
// operations and of a card-universe change, in "logs/sync.log" below the
// profile root, for diagnosis after the fact. Writing it is best effort: a
// write that fails answers false and nothing else happens, so a full or
// read-only disk loses lines silently and callers go on unchanged.
//
// A line is the local wall-clock time to the millisecond
// ("2026-03-01T14:05:09.042", no zone; a zoned clock's reading in its zone
// followed by that zone's offset, "2026-03-01T14:05:09.042+01:00"), " [", the
// phase, "] ", the detail as
// given (line breaks included) and the platform's line end. Before each line
// a log strictly larger than the limit moves to "sync.log.1" (one older
// generation only). One process-wide lock covers the size test, the move and
// the append, so lines of this process never mix and a move never loses one;
// other processes writing the same file are not coordinated. Each line opens,
// appends and closes the file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "contract/timestamps.h"

namespace lorvane::runtime {

inline constexpr std::string_view OPERATION_LOG_FOLDER = "logs";
inline constexpr std::string_view OPERATION_LOG_FILE = "sync.log";
inline constexpr std::string_view OPERATION_LOG_PREVIOUS = "sync.log.1";
inline constexpr std::int64_t OPERATION_LOG_MAX_BYTES = 2097152;

class OperationTraceWriter {
public:
    // The current time in epoch seconds.
    using Clock = std::function<double()>;

    // The current instant in the zone it is shown in.
    using ZonedClock = std::function<contract::ZonedInstant()>;

    // Without a clock the system's wall clock is read at each line.
    explicit OperationTraceWriter(std::filesystem::path root, Clock clock = {},
                                  std::int64_t max_bytes = OPERATION_LOG_MAX_BYTES);
    // Stamps carry the zone's offset after the milliseconds.
    template <class F>
        requires std::is_invocable_r_v<contract::ZonedInstant, F&>
    OperationTraceWriter(std::filesystem::path root, F clock, std::int64_t max_bytes = OPERATION_LOG_MAX_BYTES)
        : OperationTraceWriter(std::move(root), ZonedClock(std::move(clock)), max_bytes, zoned_tag{}) {}

    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    [[nodiscard]] std::int64_t max_bytes() const noexcept { return max_bytes_; }
    // root / "logs" / "sync.log".
    [[nodiscard]] std::filesystem::path log_path() const;

    // Appends one line; true when it was written, false on any failure (the
    // folder cannot be made, the move or the write is refused, the clock
    // fails or reads a time without a calendar form).
    bool write(std::string_view phase, std::string_view detail = {}) const noexcept;

private:
    struct zoned_tag {};
    OperationTraceWriter(std::filesystem::path root, ZonedClock clock, std::int64_t max_bytes, zoned_tag);

    std::filesystem::path root_;
    Clock clock_;
    ZonedClock zoned_clock_;
    std::int64_t max_bytes_;
};

// One line through a new writer with the default limit; it never fails.
void write_operation_trace(const std::filesystem::path& root, std::string_view phase,
                           std::string_view detail = {}) noexcept;

}  // namespace lorvane::runtime
