#pragma once

// The fixed texts of the window's synchronisation: the operation-log phases
// and details, the status lines and the status tooltip.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "features/shell/public_sync/registry_identity.h"
#include "features/shell/shell_view_model.h"

namespace lorvane::shell {

// Operation-log phases.
inline constexpr std::string_view PHASE_START = "start";
inline constexpr std::string_view PHASE_CARDS = "cards";
inline constexpr std::string_view PHASE_STATS = "stats";
inline constexpr std::string_view PHASE_CLASSIFIER = "classifier";
inline constexpr std::string_view PHASE_SNAPSHOT = "snapshot";
inline constexpr std::string_view PHASE_PUBLICATION_ERROR = "publication_error";
inline constexpr std::string_view PHASE_UI_BEGIN = "ui_begin";
inline constexpr std::string_view PHASE_REGISTRY_APPLY_BEGIN = "registry_apply_begin";
inline constexpr std::string_view PHASE_REGISTRY_CACHE = "registry_cache";
inline constexpr std::string_view PHASE_REGISTRY_LABELS = "registry_labels";
inline constexpr std::string_view PHASE_REGISTRY_CARD_RUNTIME = "registry_card_runtime";
inline constexpr std::string_view PHASE_REGISTRY_CARDS_UI_BEGIN = "registry_cards_ui_begin";
inline constexpr std::string_view PHASE_REGISTRY_CARDS_UI_DONE = "registry_cards_ui_done";
inline constexpr std::string_view PHASE_REGISTRY_META_CARDS = "registry_meta_cards";
inline constexpr std::string_view PHASE_REGISTRY_APPLY_DONE = "registry_apply_done";
inline constexpr std::string_view PHASE_UI_REGISTRY_DONE = "ui_registry_done";
inline constexpr std::string_view PHASE_UI_SNAPSHOT_DONE = "ui_snapshot_done";
inline constexpr std::string_view PHASE_UI_PUBLICATION_DONE = "ui_publication_done";
inline constexpr std::string_view PHASE_UI_REFRESH_LOCAL_DONE = "ui_refresh_local_done";
inline constexpr std::string_view PHASE_UI_APPLY = "ui_apply";
inline constexpr std::string_view PHASE_DONE = "done";
inline constexpr std::string_view PHASE_UPLOAD_START = "upload_start";
inline constexpr std::string_view PHASE_UPLOAD_REGISTRY_CHANGED = "upload_registry_changed";
inline constexpr std::string_view PHASE_UPLOAD_DONE = "upload_done";

// Fixed details.
inline constexpr std::string_view START_DETAIL = "manual public-state sync";
inline constexpr std::string_view UI_BEGIN_DETAIL = "applying public-state sync";
inline constexpr std::string_view OK_DETAIL = "ok";
inline constexpr std::string_view CARD_RUNTIME_DETAIL = "capture/resolver refreshed";
inline constexpr std::string_view CARDS_UI_BEGIN_DETAIL = "rebuilding Cards tab";

// Fixed status texts and prefixes.
inline constexpr std::string_view CARDS_SYNCED_PREFIX = "Cards synced · U";
inline constexpr std::string_view PUBLICATION_NOT_REFRESHED = " · publication not refreshed: ";
inline constexpr std::string_view LODGE_UP_TO_DATE = "The Lodge is up to date. Your next expedition awaits.";
inline constexpr std::string_view PUBLISHED_META_FAILED = "Unable to render published meta: ";
inline constexpr std::string_view UPLOAD_FAILED = "Match upload failed; kept in local history: ";
inline constexpr std::string_view SNAPSHOTS_REFRESHED = "Snapshots refreshed · Upload pending: ";
inline constexpr std::string_view STATS_CLASSIFIER_MISMATCH = "Stats/classifier universe mismatch";
inline constexpr std::string_view MISSING_VERSION = "—";
inline constexpr std::string_view NOT_FOLLOWED = "not followed";

// Milliseconds with one decimal and "ms": 12.34 is "12.3ms".
[[nodiscard]] std::string ms_text(double ms);

// "12.3ms U13", "12.3ms v41", "12.3ms v12", "12.3ms".
[[nodiscard]] std::string cards_detail(double ms, std::int64_t universe_id);
[[nodiscard]] std::string stats_detail(double ms, const Value& version);
[[nodiscard]] std::string classifier_detail(double ms, const Value& version);
[[nodiscard]] std::string snapshot_detail(double ms);

// "cards_changed=True (…) -> (…)" and "cards_changed=True".
[[nodiscard]] std::string registry_apply_detail(bool changed, const RegistryIdentity& before,
                                                const RegistryIdentity& after);
[[nodiscard]] std::string registry_apply_done_detail(bool changed);

// "U13 pending=1".
[[nodiscard]] std::string upload_start_detail(std::int64_t universe_id, std::size_t pending);
// "(…) -> (…)".
[[nodiscard]] std::string upload_registry_changed_detail(const UploadIdentity& before, const UploadIdentity& after);
// "uploaded=1 resolved=0 pending=1 errors=0" from an upload result.
[[nodiscard]] std::string upload_done_detail(const Value& result);

// "Cards synced · U12 · publication not refreshed: Server error 500".
[[nodiscard]] std::string cards_synced_status(std::int64_t universe_id, std::string_view error);
// "Public state synced · U13 · stats v41 · classifier v12 · 4 class label
// maps · 52 ms": versions from the registry ("—" when missing), the number
// of classes in "archetype_names_by_class", the total in whole milliseconds.
[[nodiscard]] std::string public_sync_tooltip(const Value& registry, double total_ms);
// "Catalog data loaded · stats v41 · classifier v12 · 7 named archetypes ·
// 9 decks": the versions ("—" when missing) and the lengths of the
// statistics' "archetypes" and "decks".
[[nodiscard]] std::string catalog_loaded_status(const Value& stats, const Value& classifier);
[[nodiscard]] std::string published_meta_failed_status(std::string_view error);

// "Match upload failed; kept in local history: " and the first error's
// "error" when the result lists upload errors; "<n> match(es) uploaded · <r>
// resolved · <p> server-pending" when matches were uploaded; else none (the
// status line stays).
[[nodiscard]] std::optional<std::string> upload_status(const Value& result);

// The full synchronisation's status line, or "Snapshots refreshed · Upload
// pending: " and the first error's "error" with upload errors.
[[nodiscard]] std::string full_sync_status(const Value& result, const Value& registry, const Value& orsendi);

}  // namespace lorvane::shell
