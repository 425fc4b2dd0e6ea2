/*
 * Builds log details, status lines and the tooltip from numbers and loosely shaped Values, with no
 * I/O and no shared state. Small readers in the unnamed namespace settle incomplete data first:
 * count_of answers 0, version_text a dash, and has_errors false when the errors are no sequence.
 * The public functions join those answers with the fixed texts from the header. upload_status and
 * full_sync_status both ask has_errors before they read a count, so a single upload error replaces
 * the whole normal line.
 */
#include "features/shell/public_sync/sync_texts.h"

#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "base/utf8.h"

namespace lorvane::shell {
namespace {

// Null and the empty string both count as missing; a version of 0 is neither and goes through
// text_form.
std::string version_text(const Value& version) {
    if (version.is_null() || (version.is_string() && version.as_string().empty())) {
        return std::string(MISSING_VERSION);
    }
    return text_form(version);
}

// Null and values that read_int cannot read both become 0, so a count can be printed or compared
// without a further check.
std::int64_t count_of(const Value& result, std::string_view key) {
    const Value& value = result[key];
    if (value.is_null()) return 0;
    return read_int(value).value_or(0);
}

const Value& upload_errors(const Value& result) { return result["upload_errors"]; }

std::string first_error(const Value& result) {
    const Value& errors = upload_errors(result);
    if (!errors.is_sequence() || errors.size() == 0) return {};
    const Value& first = errors.at(0);
    // An entry may be a map holding "error" or the bare error itself. A null error gives empty
    // text, and the status line then ends after its prefix.
    const Value& error = first.is_map() ? first["error"] : first;
    return error.is_null() ? std::string() : text_form(error);
}

bool has_errors(const Value& result) {
    const Value& errors = upload_errors(result);
    return errors.is_sequence() && errors.size() > 0;
}

// Cuts by code points rather than bytes, so a multi-byte character is not split. With "é12" and a
// count of 2, the first step advances two bytes and the second one, which keeps the three bytes of
// "é1".
std::string first_code_points(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
        const utf8::Decoded decoded = utf8::decode(text, at);
        // A decoded length of 0 still advances one byte; without that the position would stand
        // still and the remaining rounds would take nothing.
        at += decoded.length == 0 ? 1 : decoded.length;
    }
    return std::string(text.substr(0, at));
}

}  // namespace

std::string ms_text(double ms) {
    char buffer[64];
    // snprintf limits the write to the buffer and ends it with a null, so an extremely large value
    // is cut to 63 characters.
    std::snprintf(buffer, sizeof buffer, "%.1fms", ms);
    return buffer;
}

std::string cards_detail(double ms, std::int64_t universe_id) {
    return ms_text(ms) + " U" + std::to_string(universe_id);
}

std::string stats_detail(double ms, const Value& version) { return ms_text(ms) + " v" + text_form(version); }

std::string classifier_detail(double ms, const Value& version) {
    // Null prints as "v0", the same text public_sync_work gets by passing Value(0) when the
    // statistics name no classifier above 0.
    return ms_text(ms) + " v" + (version.is_null() ? std::string("0") : text_form(version));
}

std::string snapshot_detail(double ms) { return ms_text(ms); }

// Reuses the done text as its beginning, so both log lines spell the flag alike.
std::string registry_apply_detail(bool changed, const RegistryIdentity& before, const RegistryIdentity& after) {
    return registry_apply_done_detail(changed) + " " + identity_text(before) + " -> " + identity_text(after);
}

std::string registry_apply_done_detail(bool changed) {
    return std::string("cards_changed=") + (changed ? "True" : "False");
}

std::string upload_start_detail(std::int64_t universe_id, std::size_t pending) {
    return "U" + std::to_string(universe_id) + " pending=" + std::to_string(pending);
}

std::string upload_registry_changed_detail(const UploadIdentity& before, const UploadIdentity& after) {
    return identity_text(before) + " -> " + identity_text(after);
}

std::string upload_done_detail(const Value& result) {
    const Value& errors = upload_errors(result);
    // The number is the length of the error list itself; anything that is not a sequence counts as
    // 0 errors.
    const std::size_t error_count = errors.is_sequence() ? errors.size() : 0;
    return "uploaded=" + std::to_string(count_of(result, "uploaded_matches")) +
           " resolved=" + std::to_string(count_of(result, "resolved")) +
           " pending=" + std::to_string(count_of(result, "server_pending")) + " errors=" + std::to_string(error_count);
}

std::string cards_synced_status(std::int64_t universe_id, std::string_view error) {
    // The pieces are appended one by one because += accepts a string_view.
    std::string text(CARDS_SYNCED_PREFIX);
    text += std::to_string(universe_id);
    text += PUBLICATION_NOT_REFRESHED;
    text += error;
    return text;
}

std::string public_sync_tooltip(const Value& registry, double total_ms) {
    const std::int64_t universe = card_registry_identity(registry).universe_id;
    const Value& by_class = registry["archetype_names_by_class"];
    // Converting NaN, infinity or an out-of-range double to an integer is undefined, so non-finite
    // totals become 0 here. Finite ones lose their fraction: 52.9 shows as 52.
    const double whole = std::isfinite(total_ms) ? std::trunc(total_ms) : 0.0;
    return "Public state synced · U" + std::to_string(universe) + " · stats v" +
           version_text(registry["direct_stats_version"]) + " · classifier v" +
           version_text(registry["direct_classifier_version"]) + " · " +
           std::to_string(by_class.is_map() ? by_class.size() : 0) + " class label maps · " +
           std::to_string(static_cast<std::int64_t>(whole)) + " ms";
}

std::string catalog_loaded_status(const Value& stats, const Value& classifier) {
    return "Catalog data loaded · stats v" + version_text(stats["version"]) + " · classifier v" +
           version_text(classifier["version"]) + " · " + std::to_string(stats["archetypes"].size()) +
           " named archetypes · " + std::to_string(stats["decks"].size()) + " decks";
}

std::string published_meta_failed_status(std::string_view error) {
    return std::string(PUBLISHED_META_FAILED) + std::string(error);
}

std::optional<std::string> upload_status(const Value& result) {
    // Errors win over counts: with three matches uploaded and one error, only the error is
    // reported.
    if (has_errors(result)) return std::string(UPLOAD_FAILED) + first_error(result);
    const std::int64_t uploaded = count_of(result, "uploaded_matches");
    // Zero, negative and unreadable counts all end here, even when "resolved" or "server_pending"
    // is above zero.
    if (uploaded <= 0) return std::nullopt;
    return std::to_string(uploaded) + " match(es) uploaded · " + std::to_string(count_of(result, "resolved")) +
           " resolved · " + std::to_string(count_of(result, "server_pending")) + " server-pending";
}

std::string full_sync_status(const Value& result, const Value& registry, const Value& orsendi) {
    if (has_errors(result)) return std::string(SNAPSHOTS_REFRESHED) + first_error(result);
    const Value& status = orsendi["snapshot_status"];
    const std::string followed = is_empty_value(status) ? std::string(NOT_FOLLOWED) : text_form(status);
    const Value& seeds = registry["classifier_display"]["provisional_seeds"];
    const Value& publication = registry["publication_id"];
    const std::string publication_text = publication.is_null() ? std::string() : text_form(publication);
    return "Synced · " + std::to_string(count_of(result, "uploaded_matches")) + " uploaded · " +
           std::to_string(count_of(result, "resolved")) + " resolved · " +
           std::to_string(count_of(result, "server_pending")) + " server-pending · Orsendi " + followed +
           " · universe v" + text_form(registry["card_universe_version"]) + " (" +
           text_form(registry["mask_bits"]) + " bits) · cold-start " + std::to_string(seeds.size()) +
           " · publication " + first_code_points(publication_text, 10) + "…";
}

}  // namespace lorvane::shell
