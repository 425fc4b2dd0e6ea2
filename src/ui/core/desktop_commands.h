#pragma once

// The desktop command table: the main window's intents with the number of
// values each carries, registered as "app." plus the method name, together
// with "ui.page" (one value, the page index) for the page tabs. A window, or
// a standalone page host, offers its intents through DesktopCommandHost.
// Also the two readers that turn widget state into command values.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "runtime/commands/command_router.h"
#include "ui/core/command_bridge.h"

class QObject;
class QTableWidgetItem;

namespace lorvane::ui {

// ValueError at installation, followed by the method name.
inline constexpr std::string_view MISSING_DECLARED_OWNER = "Missing declared owner: ";
// TypeError of an intent given another number of values than its row
// declares (or named values), followed by the command name.
inline constexpr std::string_view WRONG_INTENT_VALUES = "Wrong number of command values for ";
inline constexpr std::string_view PAGE_COMMAND = "ui.page";
inline constexpr std::string_view APP_COMMAND_PREFIX = "app.";

struct DesktopInput {
    std::string_view method;
    std::size_t arity;
};

inline constexpr std::array<DesktopInput, 57> DESKTOP_INPUT_ARITY{{
    {"_advisor_code_copied", 2},
    {"_advisor_inputs_changed", 0},
    {"_advisor_section_changed", 1},
    {"_advisor_split_moved", 0},
    {"_clear_tracked_deck", 0},
    {"_copy_selected_deck", 0},
    {"_history_day_changed", 1},
    {"_history_navigation_clicked", 0},
    {"_history_section_changed", 1},
    {"_mira_navigation_clicked", 0},
    {"_move_records_page", 1},
    {"_open_advisor_section", 1},
    {"_open_deck_anchor_profile", 1},
    {"_open_global_catalog_deck", 1},
    {"_open_history_section", 1},
    {"_open_page_help", 0},
    {"_open_fealt_archetype", 2},
    {"_open_fealt_player_profile", 1},
    {"_page_changed", 1},
    {"_save_history_periods", 0},
    {"_select_advisor_archetype", 1},
    {"_select_advisor_variation", 2},
    {"_select_current_advisor_deck", 2},
    {"_set_advisor_card_layout", 1},
    {"_set_deck_budget", 1},
    {"_set_network_fealt", 2},
    {"_set_record_exclusion", 2},
    {"_show_collection_reserve", 0},
    {"_show_dust_finder", 1},
    {"_show_fealt_players", 0},
    {"_track_this_deck", 1},
    {"_update_advisor_collection", 0},
    {"change_record_state", 1},
    {"choose_capture_folder", 0},
    {"delete_local_history", 0},
    {"export_csv", 0},
    {"friend_action", 1},
    {"history_import_status", 0},
    {"import_hdt_history", 0},
    {"import_hearthstone_history", 0},
    {"load_global", 0},
    {"load_premium", 0},
    {"open_feedback", 0},
    {"refresh_published_meta", 0},
    {"refresh_record_list", 0},
    {"refresh_fealt_circle", 0},
    {"request_friend", 0},
    {"show_matchups", 2},
    {"show_spy_reports", 0},
    {"show_tracking_overlay", 0},
    {"sign_out", 0},
    {"sync_card_collection", 0},
    {"toggle_capture", 0},
    {"fealt_orsendi", 0},
    {"unfealt_orsendi", 0},
    {"update_record_actions", 0},
    {"upload_imported_history", 0},
}};

// The dust cabinet's request for one recommended deck.
class DeckDustRequest final : public Object {
public:
    DeckDustRequest(Value deck_visual, Value recommendation, std::string deck_class, Value collection_status);

    [[nodiscard]] const Value& deck_visual() const noexcept { return deck_visual_; }
    [[nodiscard]] const Value& recommendation() const noexcept { return recommendation_; }
    [[nodiscard]] const std::string& deck_class() const noexcept { return deck_class_; }
    [[nodiscard]] const Value& collection_status() const noexcept { return collection_status_; }

    [[nodiscard]] std::string_view type_name() const noexcept override { return "DeckDustRequest"; }
    // deck_visual, recommendation, deck_class, collection_status.
    [[nodiscard]] std::optional<std::vector<Value>> record_fields() const override;
    [[nodiscard]] std::optional<Value> record_field(std::string_view name) const override;
    [[nodiscard]] bool equals(const Object& other) const noexcept override;
    [[nodiscard]] std::size_t hash() const noexcept override;

private:
    Value deck_visual_;
    Value recommendation_;
    std::string deck_class_;
    Value collection_status_;
};

// What a window or page host offers to the desktop commands.
class DesktopCommandHost {
public:
    // Takes the command's values; the row's arity is checked before.
    using Intent = runtime::ClientCommandRouter::Owner;

    virtual ~DesktopCommandHost() = default;
    // The Qt object whose life bounds the commands.
    [[nodiscard]] virtual QObject* host_object() = 0;
    // The handler of a table method, or an empty function when the host has none.
    [[nodiscard]] virtual Intent intent(std::string_view method) = 0;
    // Selects the page of the host's page tabs.
    virtual void set_page(int index) = 0;
    // The host's command bridge, null when it has none yet.
    [[nodiscard]] virtual UiCommandBridge* ui_commands() const = 0;
    virtual void set_ui_commands(UiCommandBridge* bridge) = 0;
};

// Registers "app." plus every table method and then "ui.page" on the router.
// A method the host lacks is MISSING_DECLARED_OWNER + method, raised before
// anything is registered. Once the host object is gone the owners refuse
// with UI_COMMAND_OWNER_UNAVAILABLE.
void install_desktop_commands(DesktopCommandHost& host, runtime::ClientCommandRouter& router);

// The host's bridge when it has one (nothing is registered then); otherwise a
// new bridge without scope, parented to the host object and stored as its
// ui_commands, over a router that admits commands only while the host object
// lives, holds the table methods the host has and "ui.page", and closes when
// the host object is destroyed.
UiCommandBridge* desktop_commands(DesktopCommandHost& host);

// A recommendation row as the dust cabinet reads it.
class DeckDustRow {
public:
    virtual ~DeckDustRow() = default;
    [[nodiscard]] virtual Value deck_visual() const = 0;
    [[nodiscard]] virtual Value recommendation() const = 0;
    [[nodiscard]] virtual std::string deck_class() const = 0;
    [[nodiscard]] virtual Value collection_status() const = 0;
};

// One positional DeckDustRequest of the row.
[[nodiscard]] std::optional<CommandArguments> dust_arguments(const DeckDustRow& row);

// The Fealt directory's check box: no intent for a null item, an item outside
// the fourth column (index 3) or one whose Qt::UserRole data (the player
// identity) is null; otherwise (identity as text, checked).
[[nodiscard]] std::optional<CommandArguments> fealt_item_arguments(const QTableWidgetItem* item);

}  // namespace lorvane::ui
