// The client's settings files read back from the profile: the same bytes as
// the Cards page's card_collection/preferences.ini (read and rewritten by its
// own INI code), and as the INI text of tracking_overlay.ini and
// advisor_ui.ini, whose General keys reach the Qt-free readers through a
// small INI reader of this target standing in for Qt's (a "key=value" line,
// quotes around the value dropped, a list split at commas).
//
// The motion switch turned over reads back as written, and the rewrite keeps
// every other line. Overlay settings have finite numbers and
// written again read back equal; the Advisor's panel sizes are positive, its
// card layout one of three, its budget filter one of three, and a tracked
// deck read back from its text is written to a text that reads back equal.

#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/advisor/tracked_deck.h"
#include "features/advisor/controller/advisor_ui_settings.h"
#include "features/collection/motion_preference.h"
#include "features/overlay/overlay_settings.h"
#include "fuzz_input.h"

namespace {

using lorvane::Value;
using lorvane::fuzz::require;
namespace overlay = lorvane::overlay;

std::string_view ini_trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The General keys of an INI text (keys before any section count too); the
// first value of a key wins.
std::map<std::string, std::string, std::less<>> general_keys(std::string_view text) {
    std::map<std::string, std::string, std::less<>> keys;
    bool general = true;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = ini_trim(text.substr(start, end - start));
        start = end + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            general = line == "[General]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!general || equals == std::string_view::npos) continue;
        std::string_view value = ini_trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        keys.emplace(std::string(ini_trim(line.substr(0, equals))), std::string(value));
    }
    return keys;
}

std::vector<std::string> split_list(std::string_view value) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= value.size();) {
        const std::size_t end = std::min(value.find(',', start), value.size());
        parts.emplace_back(ini_trim(value.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

class KeyReader final : public overlay::SettingsReader {
public:
    explicit KeyReader(std::map<std::string, std::string, std::less<>> keys) : keys_(std::move(keys)) {}
    // The values the overlay writes, as the reader gives them back.
    explicit KeyReader(const std::vector<overlay::SettingsEntry>& entries) {
        for (const overlay::SettingsEntry& entry : entries) {
            if (const auto* text = std::get_if<std::string>(&entry.value)) {
                keys_.emplace(entry.key, *text);
            } else {
                lists_.emplace(entry.key, std::get<std::vector<std::string>>(entry.value));
            }
        }
    }

    [[nodiscard]] std::optional<std::string> text(std::string_view key) const override {
        const auto found = keys_.find(key);
        return found == keys_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    [[nodiscard]] std::optional<std::vector<std::string>> list(std::string_view key) const override {
        if (const auto found = lists_.find(key); found != lists_.end()) return found->second;
        const auto found = keys_.find(key);
        return found == keys_.end() ? std::nullopt : std::optional<std::vector<std::string>>(split_list(found->second));
    }

private:
    std::map<std::string, std::string, std::less<>> keys_;
    std::map<std::string, std::vector<std::string>, std::less<>> lists_;
};

class KeyPort final : public lorvane::engine::TrackedDeckPort {
public:
    explicit KeyPort(const KeyReader& reader) : reader_(reader) {}
    [[nodiscard]] std::optional<std::string> read(std::string_view key) override { return reader_.text(key); }
    void write(std::string_view, std::string_view) override {}
    void remove(std::string_view) override {}
    void show_status(std::string_view) override {}

private:
    const KeyReader& reader_;
};

// The file's lines without their ends: a rewrite ends every line with a
// newline alone, so carriage returns before it do not count.
std::vector<std::string> file_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The motion file's own blanks around a key: every white space character
// (a vertical tab or form feed too, unlike the INI stand-in above).
std::string_view motion_trim(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool motion_line(std::string_view line) {
    const std::string_view text = motion_trim(line);
    return text.starts_with(lorvane::collection::MOTION_KEY) &&
           motion_trim(text.substr(std::string_view(lorvane::collection::MOTION_KEY).size())).starts_with('=');
}

void motion(std::string_view bytes) {
    const lorvane::collection::MotionPreference preference(lorvane::fuzz::process_folder());
    std::filesystem::create_directories(preference.path().parent_path());
    lorvane::fuzz::write_file(preference.path(), bytes);
    // The switch is turned over, which is what the page writes.
    {
        const bool wanted = !preference.read();
        const std::vector<std::string> before = file_lines(preference.path());
        preference.write(wanted);
        require(preference.read() == wanted, "the motion switch reads back as written");
        // Every line but the motion key's stays, in its order.
        std::vector<std::string> kept;
        for (const std::string& line : file_lines(preference.path())) {
            if (!motion_line(line)) kept.push_back(line);
        }
        std::size_t at = 0;
        for (const std::string& line : before) {
            if (motion_line(line)) continue;
            while (at < kept.size() && kept[at] != line) ++at;
            require(at < kept.size(), "rewriting the motion switch keeps the other lines");
            ++at;
        }
    }
}

void overlay_file(const KeyReader& reader) {
    const overlay::OverlaySettings settings = overlay::read_overlay_settings(reader);
    require(std::isfinite(settings.opacity) && std::isfinite(settings.scale), "overlay numbers are finite");
    for (const overlay::PanelPosition& position : settings.positions) {
        require(std::isfinite(position.corner.x) && std::isfinite(position.corner.y), "panel corners are finite");
    }
    const std::vector<overlay::SettingsEntry> entries = overlay::settings_entries(settings);
    const overlay::OverlaySettings again = overlay::read_overlay_settings(KeyReader(entries));
    require(again == settings, "written overlay settings read back equal");
    require(overlay::settings_entries(again) == entries, "overlay settings are written the same way again");
}

void advisor_file(const KeyReader& reader) {
    for (const int size : lorvane::advisor::panel_sizes(reader.list(lorvane::advisor::MIX_SIZES_KEY))) {
        require(size > 0, "panel sizes are positive");
    }
    const std::string layout = lorvane::advisor::card_layout_or_auto(
        reader.text(lorvane::advisor::CARD_LAYOUT_KEY).value_or(std::string()));
    require(layout == "Auto" || layout == "1 row" || layout == "2 rows", "the card layout is one of three");
    KeyPort port(reader);
    lorvane::engine::TrackedDeckController controller(port);
    const std::string mode = controller.mode();
    require(mode == "all" || mode == "owned" || mode == "dust", "the budget filter is one of three");
    const std::optional<Value>& tracked = controller.load();
    if (!tracked) return;
    require(tracked->is_map() && tracked->contains("name") && tracked->contains("visual"), "a tracked deck is whole");
    const std::string text = lorvane::engine::tracked_deck_text(*tracked);
    const std::optional<Value> again = lorvane::engine::load_tracked(text);
    require(again && *again == *tracked, "a tracked deck's text reads back equal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = lorvane::fuzz::as_text(data, size);
    motion(bytes);
    const KeyReader reader(general_keys(bytes));
    overlay_file(reader);
    advisor_file(reader);
    return 0;
}
