#pragma once

// The reader proper: attaches to the one running game client through a Mirror
// and answers one command word with an envelope.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reader/envelope.h"
#include "reader/mirror.h"

namespace lorvane::reader {

inline constexpr std::string_view GAME_BUNDLE_ID = "unity.Blizzard Entertainment.Hearthstone";
inline constexpr std::int64_t ARM64_CPU_TYPE = 0x0100000C;  // 16777228
inline constexpr int READINESS_ATTEMPTS = 3;
inline constexpr std::chrono::milliseconds READINESS_PAUSE{500};
inline constexpr std::string_view READER_SOURCE = "hearthmirror-macos";

// Attach failures.
inline constexpr std::string_view PROCESS_NOT_FOUND = "Hearthstone process not found";
inline constexpr std::string_view MULTIPLE_PROCESSES = "Multiple Hearthstone processes found; close the extra instance";
inline constexpr std::string_view ARCHITECTURE_MISMATCH =
    "Hearthstone and Lorvane reader architectures differ; use matching native versions and disable Open using "
    "Rosetta";
inline constexpr std::string_view AUTHORIZATION_DENIED =
    "Hearthstone memory authorization was denied; accept the macOS authorization prompt and retry";
inline constexpr std::string_view MEMORY_ACCESS_DENIED =
    "Hearthstone memory access was denied by macOS; the reader needs its debugger entitlement and authorization";
inline constexpr std::string_view NOT_INITIALIZED =
    "HearthMirror could not initialize game data; wait for the Hearthstone main menu and retry, or check "
    "framework/patch compatibility";
inline constexpr std::string_view READER_UNAVAILABLE = "Hearthstone reader unavailable";

// Command failures; these envelopes keep "source" and "region".
inline constexpr std::string_view REGION_NOT_READY = "Hearthstone region is not ready";
inline constexpr std::string_view RANK_NOT_READY = "Hearthstone Standard rank is not ready";
inline constexpr std::string_view COLLECTION_NOT_READY =
    "Hearthstone collection is not ready; open My Collection and try again";

inline constexpr std::string_view REGION_UNKNOWN = "UNKNOWN";
// Bits 32 to 39 of `hi`: 1 "US", 2 "EU", 3 "ASIA", 5 "CN"; anything else, and
// no id or no `hi`, "UNKNOWN".
[[nodiscard]] std::string_view region_of(const std::optional<AccountId>& account) noexcept;

struct AttachResult;

class LVHearthMirrorReader {
public:
    // Walks the attach steps; the result holds the reader, or no reader and
    // the failure text. The mirror must outlive the reader.
    [[nodiscard]] static AttachResult attach(Mirror& mirror);

    // Asks the framework for the account id.
    [[nodiscard]] std::string_view region();
    // {"ok": true, "source", "region"}, the region asked afresh.
    [[nodiscard]] Envelope envelope();
    // Answers "region", "diagnose", "collection" or "rank"; any other word is
    // a ValueError (the command line is checked before the attach).
    [[nodiscard]] Envelope read_command(std::string_view word);

private:
    explicit LVHearthMirrorReader(Mirror& mirror) noexcept : mirror_(&mirror) {}

    void read_diagnose(Envelope& envelope);
    void read_collection(Envelope& envelope);
    void read_rank(Envelope& envelope);

    Mirror* mirror_;
};

struct AttachResult {
    std::optional<LVHearthMirrorReader> reader;
    std::string failure;  // the failure text when there is no reader
};

}  // namespace lorvane::reader
