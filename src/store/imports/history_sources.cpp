/*
 * Probes a home folder and an application-data folder for older game history and compares times
 * with a cutoff. The locator first expands the given path, then lists folders through helpers that
 * turn file system errors into "nothing there", so a missing folder does not stop a search. Names
 * are filtered before the file system is asked what an entry is, and results are sorted because
 * directory order is unspecified. The cutoff filter stands apart from the locator: parse builds it
 * once, and before then answers for each candidate time.
 */
#include "store/imports/history_sources.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "capture/logs/install_locator.h"
#include "runtime/profile/platform_paths.h"

namespace lorvane::store {

namespace fs = std::filesystem;

namespace {

bool same_ascii(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// The length test comes first, so a text shorter than the prefix is refused before the cut pieces
// are compared.
bool starts_with_ascii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_ascii(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ascii(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && same_ascii(text.substr(text.size() - suffix.size()), suffix);
}

// The error_code overload reports a missing or unreadable path as false instead of throwing, which
// lets callers probe paths that may not exist.
bool is_dir(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The entries of a folder; an unreadable folder has none.
std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return entries;
    // Advancing with an error_code keeps a failing listing from throwing; the entries gathered up
    // to that point are still returned.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        entries.push_back(it->path());
    }
    return entries;
}

// std::unique removes only neighbouring repeats, so the sort has to come first.
void sort_unique(std::vector<fs::path>& paths) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

bool is_hdt_name(std::string_view name) {
    return same_ascii(name, HDT_DECK_STATS) || same_ascii(name, HDT_DEFAULT_DECK_STATS);
}

// An empty lookup function, an unset variable and a variable set to empty text all give empty
// text.
std::string lookup_text(const EnvironmentLookup& lookup, const char* name) {
    const char* value = lookup ? lookup(name) : nullptr;
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

fs::path expand_home(std::string_view path, const fs::path& home) {
    if (path.empty() || path.front() != '~') return fs::path(path);
    if (path.size() == 1) return home;
    const char next = path[1];
    // Another character after "~", as in "~name/x", leaves the path as it is.
    if (next != '/' && next != fs::path::preferred_separator) return fs::path(path);
    // Cutting two characters removes "~" and its separator, so "~/Logs" becomes home / "Logs".
    // Were the separator kept, the right side would be rooted and the join would discard the home
    // folder.
    return home / fs::path(path.substr(2));
}

HistorySourceLocator HistorySourceLocator::from_environment(const EnvironmentLookup& lookup) {
    const bool windows = runtime::current_platform() == runtime::Platform::windows;
    HistorySourceLocator locator;
    locator.home = fs::path(lookup_text(lookup, windows ? "USERPROFILE" : "HOME"));
    const std::string appdata = lookup_text(lookup, "APPDATA");
    locator.roaming = !appdata.empty() ? fs::path(appdata) : locator.home / "AppData" / "Roaming";
    return locator;
}

fs::path HistorySourceLocator::hdt_default() const { return roaming / HDT_FOLDER_NAME; }

std::vector<fs::path> HistorySourceLocator::hdt_files(std::string_view path) const {
    const fs::path root = expand_home(path, home);
    if (is_file(root)) return {root};
    std::vector<fs::path> found;
    if (!is_dir(root)) return found;
    // A missing Data subfolder needs no check of its own, because its listing is simply empty.
    for (const fs::path& folder : {root, root / HDT_DATA_FOLDER}) {
        for (const fs::path& entry : entries_of(folder)) {
            // The name test runs first, so the file system is queried only for matching names; a
            // folder called DeckStats.xml is then dropped.
            if (is_hdt_name(entry.filename().string()) && is_file(entry)) found.push_back(entry);
        }
    }
    sort_unique(found);
    return found;
}

std::optional<std::string> HistorySourceLocator::detect_hdt() const {
    const fs::path folder = hdt_default();
    // An existing folder without a stats file counts as not detected.
    if (hdt_files(folder.string()).empty()) return std::nullopt;
    return folder.string();
}

std::optional<std::string> HistorySourceLocator::hearthstone_logs(std::string_view install) const {
    const capture::HearthstoneInstallLocator locator(runtime::current_platform(), home);
    const std::optional<fs::path> folder = locator.locate(install);
    if (!folder) return std::nullopt;
    const fs::path logs = *folder / GAME_LOGS_FOLDER;
    // hearthstone_sessions throws when its folder is missing, so this check turns a game that
    // never wrote logs into "nothing found".
    if (!is_dir(logs)) return std::nullopt;
    for (const fs::path& session : hearthstone_sessions(logs.string())) {
        // One session with a Power log is enough, and the answer is the Logs folder above it, not
        // the session itself.
        if (holds_power_log(session)) return logs.string();
    }
    return std::nullopt;
}

std::vector<fs::path> HistorySourceLocator::hearthstone_sessions(std::string_view path) const {
    fs::path folder = expand_home(path, home);
    // Lets a caller pass either the install folder or the Logs folder itself.
    if (is_dir(folder / GAME_LOGS_FOLDER)) folder /= GAME_LOGS_FOLDER;
    if (!is_dir(folder)) throw ValueError(std::string(LOG_FOLDER_NOT_FOUND));
    if (starts_with_ascii(folder.filename().string(), LOG_SESSION_PREFIX)) return {folder};
    std::vector<fs::path> sessions;
    for (const fs::path& entry : entries_of(folder)) {
        // Entries are chosen by name alone and may be plain files; holds_power_log refuses those.
        // With no match the list is empty and nothing is thrown.
        if (starts_with_ascii(entry.filename().string(), LOG_SESSION_PREFIX)) sessions.push_back(entry);
    }
    sort_unique(sessions);
    return sessions;
}

std::optional<std::string> detect_hdt_path() { return HistorySourceLocator::from_environment().detect_hdt(); }

std::optional<std::string> detect_hearthstone_logs(std::string_view install) {
    return HistorySourceLocator::from_environment().hearthstone_logs(install);
}

bool holds_power_log(const fs::path& session) {
    if (!is_dir(session)) return false;
    const std::vector<fs::path> entries = entries_of(session);
    return std::any_of(entries.begin(), entries.end(), [](const fs::path& entry) {
        const std::string name = entry.filename().string();
        // "Power.log" and "power_old.log" both match; a folder with such a name does not.
        return starts_with_ascii(name, POWER_LOG_PREFIX) && ends_with_ascii(name, POWER_LOG_SUFFIX) && is_file(entry);
    });
}

BootstrapCutoffFilter BootstrapCutoffFilter::parse(std::optional<std::string_view> text) {
    if (!text || text->empty()) return BootstrapCutoffFilter();
    const IsoTime time = parse_iso_time(*text);
    // Without an offset the text names no single instant, so it could not be compared with UTC
    // times.
    if (!time.aware()) throw ValueError(std::string(BOOTSTRAP_NEEDS_OFFSET));
    return BootstrapCutoffFilter(time.instant());
}

std::optional<double> BootstrapCutoffFilter::epoch() const {
    if (!at_) return std::nullopt;
    // The double-based duration keeps fractions of a second that whole seconds would lose.
    return std::chrono::duration<double>(at_->time_since_epoch()).count();
}

// A game at exactly the cutoff is not before it.
bool BootstrapCutoffFilter::before(UtcTime instant) const noexcept { return at_.has_value() && instant < *at_; }

bool BootstrapCutoffFilter::before(std::string_view text) const {
    if (!at_) return false;
    const IsoTime time = parse_iso_time(text);
    if (!time.aware()) throw ValueError(std::string(CANDIDATE_NEEDS_OFFSET));
    // Comparison is by instant, not by text: against a cutoff of 2026-02-01T00:00:00Z,
    // "2026-02-01T01:00:00+02:00" is 23:00 UTC on the day before, hence earlier.
    return before(time.instant());
}

}  // namespace lorvane::store
