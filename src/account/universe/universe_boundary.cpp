/*
 * Detects a change of universe identity between two registries and runs the reset for it through
 * the ports. Calculations are invalidated first, then the stored data is reset, and caches and
 * views are cleared only after that reset succeeded. The new identity stays pending until
 * consume_setup hands it out or another one replaces it. The backup path function stands apart: it
 * picks a free file name from a time and creates nothing.
 */
#include "account/universe/universe_boundary.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "account/universe/universe_state.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "contract/timestamps.h"
#include "runtime/error_text.h"

namespace lorvane::account {

namespace {

constexpr std::string_view BACKUP_PREFIX = "matches-before-universe-change-";
constexpr std::string_view BACKUP_SUFFIX = ".sqlite3";

// A stored registry that cannot be read names no universe: its boundary is
// unknown, so nothing is reset for it.
std::string previous_identity(const Value& registry) {
    try {
        return universe_identity(registry);
    } catch (const ValueError&) {
        return {};
    }
}

std::string counts_text(const Value& counts) {
    JsonFormat format;
    format.item_separator = ", ";
    format.key_separator = ": ";
    // Sorted keys give the log line a fixed order, such as {"imports": 1, "records": 5}.
    format.sort_keys = true;
    format.ensure_ascii = true;
    return write_json(counts, format);
}

// YYYYMMDDTHHMMSSZ of the UTC time.
std::string utc_compact(double epoch_seconds) {
    const double whole = std::floor(epoch_seconds);
    // Checked before the cast, since converting NaN, an infinity or a value too large for the
    // integer is undefined. The upper bound is exclusive.
    if (!std::isfinite(whole) || whole < static_cast<double>(MIN_ISO_SECONDS) ||
        whole >= static_cast<double>(MAX_ISO_SECONDS)) {
        throw ValueError(std::string(contract::INVALID_TIMESTAMP));
    }
    using namespace std::chrono;
    const sys_seconds instant{std::chrono::seconds(static_cast<std::int64_t>(whole))};
    // Rounding down leaves 0 to 86399 seconds within the day, before 1970 too. For 90061.7 the
    // whole second is 90061, day 1 leaves 3661, and the text is 19700102T010101Z.
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::seconds> time{instant - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// True when anything, a dangling link included, has the name. A folder that
// cannot be examined takes no name: the copy into it fails and says why.
bool taken(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return !error && std::filesystem::exists(status);
}

}  // namespace

std::optional<UniverseBoundaryApplied> UniverseBoundaryCoordinator::apply(const Value& previous,
                                                                         const Value& current) {
    std::string before = previous_identity(previous);
    std::string after = universe_identity(current);
    if (before.empty() || after.empty() || before == after) return std::nullopt;

    ports_.invalidate_calculations();
    ports_.trace(UNIVERSE_RESET_BEGIN, before + " -> " + after);
    ports_.invalidate_fealt_refresh();
    UniverseReset reset;
    try {
        reset = ports_.reset_persistent();
    } catch (...) {
        // Kept so that a failure while logging, swallowed below, cannot replace it. On this path
        // pending_setup_ keeps its earlier value and none of the clear ports run.
        const std::exception_ptr error = std::current_exception();
        try {
            ports_.trace(UNIVERSE_RESET_FAILED, runtime::error_text(error));
        } catch (...) {
            // The reset's own error is the one the caller must see.
        }
        std::rethrow_exception(error);
    }
    ports_.trace(UNIVERSE_RESET_BACKUP, reset.backup ? reset.backup->filename().string() : NO_UNIVERSE_BACKUP);
    // Set right after the reset: if a later port throws, the stored data is already reset and the
    // new universe still awaits its setup. Copied, because the result takes the string by move.
    pending_setup_ = after;
    ports_.clear_import_state();
    ports_.clear_public_caches();
    ports_.clear_protocol_files();
    ports_.clear_views();
    // Written while reset still owns the counts; the next line moves them away.
    ports_.trace(UNIVERSE_RESET_DONE, counts_text(reset.counts));
    return UniverseBoundaryApplied{std::move(before), std::move(after), std::move(reset.counts)};
}

bool UniverseBoundaryCoordinator::setup_ready(const Value& registry) const {
    if (!pending_setup_) return false;
    try {
        return universe_identity(registry) == *pending_setup_;
    } catch (const ValueError&) {
        return false;
    }
}

std::optional<std::string> UniverseBoundaryCoordinator::consume_setup() {
    std::optional<std::string> pending = std::move(pending_setup_);
    // A moved-from optional still holds a value, so without this reset setup_ready would go on
    // comparing against a leftover string.
    pending_setup_.reset();
    return pending;
}

std::filesystem::path universe_backup_path(const std::filesystem::path& account_folder, double utc_now) {
    const std::string stem = std::string(BACKUP_PREFIX) + utc_compact(utc_now);
    std::filesystem::path candidate = account_folder / (stem + std::string(BACKUP_SUFFIX));
    // The first try carries no number. If the plain name and the one with "-2" both exist, n
    // reaches 3 and the "-3" name is returned.
    for (int n = 2; taken(candidate); ++n) {
        candidate = account_folder / (stem + "-" + std::to_string(n) + std::string(BACKUP_SUFFIX));
    }
    return candidate;
}

}  // namespace lorvane::account
