/*
 * Builds the patch selector's rows by joining a loosely typed catalog with the codes seen in
 * records. Catalog maps are first flattened into PatchEntry records, which are then walked in two
 * orders: by date to emit the listed rows, and by prefix length to title the leftover observed
 * codes. The set of codes filled by the first walk decides which observed codes are left for the
 * second.
 */
#include "features/shell/patch_catalog.h"

#include <algorithm>
#include <functional>
#include <set>

namespace lorvane::shell {
namespace {

// The pointer refers into the entry and lasts only as long as it does; null stands for a missing
// field and for one that is not text.
const std::string* patch_text_field(const Value& entry, std::string_view key) {
    const Value* field = entry.find(key);
    return field && field->is_string() ? &field->as_string() : nullptr;
}

std::string patch_card_line(const Value& card) {
    if (!card.is_map()) return {};
    if (const std::string* name = patch_text_field(card, "name"); name && !name->empty()) return *name;
    const Value* id = card.find("id");
    if (!id) return {};
    if (id->is_string()) return id->as_string();
    if (id->is_int()) return std::to_string(id->as_int());
    return {};
}

struct PatchEntry {
    std::string listed_code;  // code, else name
    std::string prefix_code;  // code when present (also empty), else name
    std::string name;
    std::string date;
    // Borrowed from the catalog passed to patch_items, which must outlive the entry.
    const Value* value = nullptr;
};

}  // namespace

std::string recorded_patch_text(const std::string& code) {
    std::string text = code;
    text.append(" · recorded patch");
    return text;
}

std::vector<PatchItem> patch_items(const Value& catalog, const std::vector<std::string>& observed,
                                   const std::optional<std::string>& all_label) {
    std::vector<PatchItem> items;
    if (all_label) items.push_back({"", *all_label, ""});

    std::vector<PatchEntry> entries;
    if (catalog.is_list()) {
        for (const Value& value : catalog.items()) {
            if (!value.is_map()) continue;
            PatchEntry entry;
            const std::string* code = patch_text_field(value, "code");
            const std::string* name = patch_text_field(value, "name");
            const std::string* date = patch_text_field(value, "effective_date");
            entry.name = name ? *name : std::string();
            entry.listed_code = code && !code->empty() ? *code : entry.name;
            // A "code" that is present but empty or not text gives an empty prefix here, while
            // listed_code falls back to the name.
            entry.prefix_code = value.contains("code") ? (code ? *code : std::string()) : entry.name;
            entry.date = date ? *date : std::string();
            entry.value = &value;
            entries.push_back(std::move(entry));
        }
    }

    // Pointers are taken only once entries is complete, because a growing vector would move its
    // elements and leave them dangling.
    std::vector<const PatchEntry*> by_date;
    for (const PatchEntry& entry : entries) by_date.push_back(&entry);
    // Dates compare as text, so an entry without one sorts last; entries with equal dates keep
    // their catalog order.
    std::stable_sort(by_date.begin(), by_date.end(),
                     [](const PatchEntry* a, const PatchEntry* b) { return a->date > b->date; });
    std::set<std::string> listed;
    for (const PatchEntry* entry : by_date) {
        const std::string title = entry->value->contains("name") ? entry->name : entry->listed_code;
        PatchItem item;
        item.code = entry->listed_code;
        item.text = entry->listed_code;
        if (title != entry->listed_code) item.text.append(" · ").append(title);
        item.tool_tip = entry->date;
        if (const Value* cards = entry->value->find("new_cards"); cards && cards->is_sequence()) {
            for (const Value& card : cards->items()) item.tool_tip.append("\n").append(patch_card_line(card));
        }
        // The code is copied into the set before the item is moved away on the next line.
        listed.insert(item.code);
        items.push_back(std::move(item));
    }

    std::vector<const PatchEntry*> by_length;
    for (const PatchEntry& entry : entries) by_length.push_back(&entry);
    // Longest first, so "35.2.1" takes its title from an entry "35.2" rather than from "35".
    std::stable_sort(by_length.begin(), by_length.end(), [](const PatchEntry* a, const PatchEntry* b) {
        return a->prefix_code.size() > b->prefix_code.size();
    });
    // The set drops repeated observations and yields the codes in descending text order.
    std::set<std::string, std::greater<>> extra;
    for (const std::string& code : observed) {
        if (!code.empty() && !listed.contains(code)) extra.insert(code);
    }
    for (const std::string& code : extra) {
        PatchItem item{code, recorded_patch_text(code), ""};
        for (const PatchEntry* entry : by_length) {
            std::string prefix = entry->prefix_code;
            // The dot ends the match at a whole component: "3." does not match "35.1", but "35."
            // does.
            prefix.push_back('.');
            if (code.starts_with(prefix)) {
                item.text = code;
                item.text.append(" · ").append(entry->name.empty() && !entry->value->contains("name")
                                                   ? entry->listed_code
                                                   : entry->name);
                break;
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace lorvane::shell
