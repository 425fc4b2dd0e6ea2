/*
 * Composes the Advisor's status lines from loosely typed values, whose members may be missing or
 * of another kind. The helpers at the top settle those cases once, as a version text, a list size
 * or an enabled flag, and the public functions choose a fixed text or join the parts. Nothing is
 * stored between calls.
 */
#include "features/advisor/controller/advisor_texts.h"

#include <array>
#include <charconv>
#include <cmath>

#include "base/text.h"
#include "engine/estimation/recipe.h"

namespace lorvane::advisor {

namespace {

// A version member as text: whole numbers in decimal, text as it is, "?"
// when missing.
std::string advisor_version_text(const Value& version) {
    if (version.is_null()) return "?";
    if (version.is_string()) return version.as_string();
    // Booleans are kept out of the whole-number branch so that true is not printed as a number;
    // they go on to text_form.
    if (const std::optional<std::int64_t> whole = read_int(version); whole && !version.is_bool()) {
        return std::to_string(*whole);
    }
    return text_form(version);
}

std::size_t advisor_list_size(const Value& value) {
    // A value that is no container, null included, counts as zero entries.
    return value.is_container() ? value.size() : 0;
}

bool advisor_global_enabled(const Value& enabled) {
    const Value* flag = enabled.is_map() ? enabled.find(engine::SOURCE_KEYS[0]) : nullptr;
    // Only a flag that is present and empty switches Global off; a missing flag, or an enabled
    // value that is no map, counts as on.
    return flag == nullptr || !is_empty_value(*flag);
}

}  // namespace

std::string decay_text(double phi) {
    std::array<char, 64> digits{};
    // std::to_chars ignores the locale, so the decimal sign is a dot everywhere. The buffer of 64
    // characters suits ordinary factors; a value such as 1e60 needs 61 digits, the dot and six
    // decimals, 68 in all, and takes the float_text branch instead.
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), phi, std::chars_format::fixed, 6);
    std::string text("φ ");
    if (error == std::errc()) {
        text.append(digits.data(), end);
    } else {
        text.append(float_text(phi));
    }
    text.append(" / 30 min · last 7 days");
    return text;
}

std::string global_hint(const Value& input_model, const std::optional<std::string>& target) {
    const Value& global = input_model["global_data"];
    if (is_empty_value(global)) {
        std::string hint(advisor_global_enabled(input_model["enabled"]) ? GLOBAL_NOT_LOADED : GLOBAL_SWITCHED_OFF);
        // Legacy data outranks both texts chosen above, even when Global is switched off.
        if (!is_empty_value(input_model["legacy_global"])) hint = std::string(GLOBAL_LEGACY);
        return hint;
    }
    std::string bucket;
    // A given target wins even when it is an empty string; with neither source the bucket stays
    // empty.
    if (target) {
        bucket = *target;
    } else if (const Value& detected = input_model["detected_target"]; !detected.is_null()) {
        bucket = text_form(detected);
    }
    std::string hint("Global stats v");
    hint.append(advisor_version_text(global["data_version"]));
    hint.append(" ready · Target: ");
    hint.append(bucket);
    if (advisor_list_size(global["errors"]) > 0) hint.append(GLOBAL_SOME_UNAVAILABLE);
    return hint;
}

GlobalLoadTexts global_load_texts(const Value& snapshot) {
    const std::size_t views = advisor_list_size(snapshot["views"]);
    const Value& errors = snapshot["errors"];
    const std::size_t error_count = advisor_list_size(errors);
    // Failure is reported only when no view arrived and at least one error did. Some views with
    // some errors, or none of either, go on to the version line with its counts.
    if (views == 0 && error_count > 0) {
        // front() needs a non-empty sequence, which error_count above zero ensures. Errors held in
        // a map count too, but give no first entry and so lead to the general message.
        const Value& first = errors.is_sequence() ? errors.items().front() : Value();
        const Value& error = first.is_map() ? first["error"] : Value();
        std::string message =
            error.is_string() && !error.as_string().empty() ? error.as_string() : std::string(GLOBAL_UNAVAILABLE);
        return {message, message};
    }
    const std::string version = advisor_version_text(snapshot["data_version"]);
    const Value& label = snapshot["rank_bucket_label"];
    const std::string bucket = label.is_null() ? std::string(GLOBAL_DEFAULT_BUCKET) : text_form(label);
    std::string status("Global data v");
    status.append(version).append(" loaded from versioned server artifacts");
    std::string hint("Global v");
    // Version 12 with 8 views, 1 error and no label gives "Global v12: 8 views loaded, 1
    // unavailable · Legend · immutable R2 artifacts".
    hint.append(version)
        .append(": ")
        .append(std::to_string(views))
        .append(" views loaded, ")
        .append(std::to_string(error_count))
        .append(" unavailable · ")
        .append(bucket)
        .append(" · immutable R2 artifacts");
    return {std::move(status), std::move(hint)};
}

std::string tournament_caption(bool pending, std::string_view target_text) {
    // While pending the target text is ignored, so the caption never pairs a new target with
    // evidence still being replaced.
    if (pending) return std::string(TOURNAMENT_EVIDENCE_PENDING);
    std::string caption(TOURNAMENT_EVIDENCE_PREFIX);
    caption.append(target_text);
    return caption;
}

}  // namespace lorvane::advisor
