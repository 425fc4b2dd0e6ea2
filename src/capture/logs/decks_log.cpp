#include "capture/logs/decks_log.h"

#include <re2/re2.h>

#include "capture/logs/log_text.h"

namespace lorvane::capture {

namespace {

using log_text::is_digit;
using log_text::is_lower;
using log_text::is_space;
using log_text::is_upper;

// "###\s+(.+?)\s*$" with the ASCII white space set. Never destroyed: the
// live capture thread may still match a line while the process ends through
// exit().
const re2::RE2& deck_name_pattern() {
    static const re2::RE2& pattern = []() -> const re2::RE2& {
        re2::RE2::Options options;
        options.set_encoding(re2::RE2::Options::EncodingLatin1);
        options.set_log_errors(false);
        return *new re2::RE2(R"(###[\t\n\v\f\r ]+(.+?)[\t\n\v\f\r ]*$)", options);
    }();
    return pattern;
}

std::string_view deck_name(std::string_view line) {
    if (line.find("###") == std::string_view::npos) return {};
    re2::StringPiece name;
    if (!re2::RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), deck_name_pattern(), &name)) return {};
    return log_text::trim(std::string_view(name.data(), name.size()));
}

// The length of "^[A-Z] \d\d:\d\d:\d\d\.\d+\s+" at the start of the line, or 0.
std::size_t clock_prefix(std::string_view line) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
    if (line.size() < 12 || !is_upper(at(0)) || at(1) != ' ' || at(4) != ':' || at(7) != ':' || at(10) != '.') {
        return 0;
    }
    for (std::size_t i : {2, 3, 5, 6, 8, 9}) {
        if (!is_digit(at(i))) return 0;
    }
    std::size_t i = 11;
    while (i < line.size() && is_digit(at(i))) ++i;
    if (i == 11) return 0;
    const std::size_t digits_end = i;
    while (i < line.size() && is_space(at(i))) ++i;
    return i == digits_end ? 0 : i;
}

// Letters, digits, "+" and "/", then at most two "=", longer than 20.
bool is_deck_code(std::string_view text) {
    if (text.size() <= 20) return false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!(is_upper(c) || is_lower(c) || is_digit(c) || c == '+' || c == '/')) break;
        ++i;
    }
    if (i == 0) return false;
    const std::size_t padding = text.size() - i;
    if (padding > 2) return false;
    for (; i < text.size(); ++i) {
        if (text[i] != '=') return false;
    }
    return true;
}

}  // namespace

// The two shared events are never destroyed: the capture thread may still
// copy them while the process ends through exit() (Qt calls it when the
// display connection breaks).
const std::shared_ptr<const DeckLogEvent>& DeckLogEvent::queue() {
    static const auto& event =
        *new std::shared_ptr<const DeckLogEvent>(std::make_shared<const DeckLogEvent>(DeckLogEvent{true, {}, {}}));
    return event;
}

const std::shared_ptr<const DeckLogEvent>& DeckLogEvent::empty() {
    static const auto& event = *new std::shared_ptr<const DeckLogEvent>(std::make_shared<const DeckLogEvent>());
    return event;
}

std::shared_ptr<const DeckLogEvent> decode_deck_line(std::string_view line) {
    if (line.find(QUEUE_START_TEXT) != std::string_view::npos) return DeckLogEvent::queue();
    const std::string_view name = deck_name(line);
    const std::string_view rest = log_text::trim(line.substr(clock_prefix(line)));
    const std::string_view code = is_deck_code(rest) ? rest : std::string_view();
    if (name.empty() && code.empty()) return DeckLogEvent::empty();
    return std::make_shared<const DeckLogEvent>(DeckLogEvent{false, std::string(name), std::string(code)});
}

}  // namespace lorvane::capture
