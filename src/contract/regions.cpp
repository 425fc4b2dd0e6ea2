/*
 * Maps outside spellings of a region to one canonical name through an alias table. The Value
 * overload sends the text form of a value that is not empty to the text overload, and
 * record_region chooses which field of a match record goes through that path.
 */
#include "contract/regions.h"

#include "base/text.h"

namespace lorvane::contract {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> ALIASES{{
    {"EU", "EU"},     {"EUROPE", "EU"},    {"2", "EU"},       {"US", "US"},     {"NA", "US"},   {"AMERICAS", "US"},
    {"AMERICA", "US"}, {"1", "US"},        {"ASIA", "ASIA"},  {"KR", "ASIA"},   {"TW", "ASIA"}, {"AP", "ASIA"},
    {"3", "ASIA"},    {"4", "ASIA"},       {"CN", "CN"},      {"CHINA", "CN"},  {"5", "CN"},
}};

constexpr std::string_view REGION_PREFIX = "REGION_";

}  // namespace

std::string_view region_label(std::string_view region) noexcept {
    for (const auto& [key, label] : REGION_LABELS) {
        if (key == region) return label;
    }
    return "Unknown";
}

std::string normalize_region(std::string_view text) {
    std::string key = ascii_upper(trim(text));
    // The prefix is compared after trimming and upper-casing, so " region_eu " becomes
    // "REGION_EU", then "EU".
    if (key.starts_with(REGION_PREFIX)) key.erase(0, REGION_PREFIX.size());
    for (const auto& [alias, region] : ALIASES) {
        if (alias == key) return std::string(region);
    }
    return std::string(UNKNOWN_REGION);
}

std::string normalize_region(const Value& value) {
    if (is_empty_value(value)) return std::string(UNKNOWN_REGION);
    return normalize_region(text_form(value));
}

std::string record_region(const Value& record) {
    const Value* region = record.find("region");
    // Only an empty field leads on to "import_data". A filled one that matches no alias gives
    // "UNKNOWN" at once.
    if (!is_empty_value(region)) return normalize_region(*region);
    const Value* import_data = record.find("import_data");
    if (import_data != nullptr) {
        const Value* imported = import_data->find("region");
        if (!is_empty_value(imported)) return normalize_region(*imported);
    }
    return std::string(UNKNOWN_REGION);
}

}  // namespace lorvane::contract
