/*
 * Loads and stores one on/off setting by working on the plain lines of an INI file. Both
 * directions fetch the lines with read_lines and sort them with section_of and key_of, so the two
 * loops must agree on which line holds the setting. Reading stops at the first match, while
 * writing scans to the end, edits the list in memory and hands the whole text to an atomic write.
 * The path is the sole state kept, and each call reads the file anew.
 */
#include "features/collection/motion_preference.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"

namespace lorvane::collection {
namespace {

constexpr std::string_view GENERAL_SECTION = "General";

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The section name of a "[name]" line, or nothing for other lines.
std::optional<std::string_view> section_of(std::string_view line) {
    const std::string_view text = trim(line);
    // The size test also keeps front() and back() off an empty view. "[ General ]" gives "General"
    // and "[]" gives an empty name.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        return trim(text.substr(1, text.size() - 2));
    }
    return std::nullopt;
}

bool is_general(std::string_view section) { return lower(section) == "general"; }

// The key of a "key=value" line, or nothing for other lines.
std::optional<std::string_view> key_of(std::string_view line, std::string_view* value) {
    // Both the key and the value are views into the caller's line, which must outlive them. The
    // value is set only when a key is returned.
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') {
        return std::nullopt;
    }
    // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c".
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    if (value != nullptr) {
        *value = trim(text.substr(equals + 1));
    }
    return trim(text.substr(0, equals));
}

std::vector<std::string> read_lines(const std::filesystem::path& path, bool* ok) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    std::string line;
    while (in && std::getline(in, line)) {
        // Binary mode leaves the "\r" of a CRLF ending in place, so it is dropped here.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

MotionPreference::MotionPreference(const std::filesystem::path& root)
    : path_(root / "card_collection" / PREFERENCES_FILE_NAME) {}

bool MotionPreference::read() const {
    bool ok = false;
    const std::vector<std::string> lines = read_lines(path_, &ok);
    if (!ok) {
        return true;
    }
    // Keys before any section header belong to the general section as well.
    bool in_general = true;
    for (const std::string& line : lines) {
        if (const auto section = section_of(line)) {
            in_general = is_general(*section);
            continue;
        }
        std::string_view value;
        const auto key = key_of(line, &value);
        // The key must match in exact case, unlike the section name, which is_general lowers
        // first.
        if (in_general && key && *key == MOTION_KEY) {
            // The size test keeps a lone quote from passing as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            // Trimming again after the quotes are gone makes "\" False \"" read as off. Other
            // values, such as "0" or nothing, mean on.
            return lower(trim(value)) != "false";
        }
    }
    return true;
}

void MotionPreference::write(bool motion) const {
    bool ok = false;
    std::vector<std::string> lines = read_lines(path_, &ok);
    const std::string entry = std::string(MOTION_KEY) + "=" + (motion ? "true" : "false");

    std::optional<std::size_t> header;
    std::optional<std::size_t> existing;
    std::size_t section_end = 0;
    // The key replaced is the one read() finds: the first in the general
    // section, whose keys also stand before any header and under every
    // General header. A new key goes to the first General header's section.
    bool in_general = true;
    bool in_first_general = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto section = section_of(lines[i])) {
            in_general = is_general(*section);
            in_first_general = in_general && !header;
            if (in_first_general) {
                header = i;
                // The insert position starts right below the header and moves past each non-blank
                // line of the section. With "[General]", "a=1", "", "[Other]" it ends at 2, so a
                // new key lands before the blank line.
                section_end = i + 1;
            }
            continue;
        }
        if (in_first_general && !trim(lines[i]).empty()) {
            section_end = i + 1;
        }
        if (in_general && !existing) {
            const auto key = key_of(lines[i], nullptr);
            if (key && *key == MOTION_KEY) {
                existing = i;
            }
        }
    }
    if (existing) {
        // The whole line is replaced, including its spacing and quotes.
        lines[*existing] = entry;
    } else if (header) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section_end), entry);
    } else {
        // The general section leads the file, as Qt writes it.
        std::vector<std::string> head = {"[" + std::string(GENERAL_SECTION) + "]", entry};
        // A blank line parts the new section from the old content. Old keys without a header now
        // fall under this one, and read() counts them as general either way.
        if (!lines.empty()) {
            head.emplace_back();
        }
        lines.insert(lines.begin(), head.begin(), head.end());
    }
    // Every line ends in "\n", so CRLF endings become LF and the last line gains an ending if it
    // had none.
    std::ostringstream out;
    for (const std::string& line : lines) {
        out << line << '\n';
    }
    AtomicWriteOptions options;
    options.create_parents = true;
    write_file_atomically(path_, out.str(), options);
}

}  // namespace lorvane::collection
