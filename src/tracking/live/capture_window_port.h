#pragma once

// What the window's capture control needs of the main window, its match
// history page, its settings, its extension pages, its account and its
// overlay. The window implements this port; tests implement it with a
// recording port. Every call comes on the GUI thread.
//
// Texts handed through the port are plain text: they carry outside text
// (file names, log errors), so the window shows them as plain text, never as
// rich text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "capture/session/hearthstone_reader.h"

namespace lorvane::tracking {

// The committed history the window shows: (revision, exclusion revision).
using PersonalStamp = std::pair<std::int64_t, std::int64_t>;

class CaptureWindowPort {
public:
    virtual ~CaptureWindowPort() = default;

    // --- the capture controls of the match history page ----------------------
    [[nodiscard]] virtual std::string capture_path_text() const = 0;
    [[nodiscard]] virtual std::string capture_name_text() const = 0;
    virtual void set_capture_path_text(const std::string& text) = 0;
    // The installation folder and player name fields.
    virtual void set_capture_fields_enabled(bool enabled) = 0;
    virtual void set_capture_button(const std::string& text, bool enabled) = 0;
    virtual void set_capture_status(const std::string& text) = 0;
    // A folder chooser with the title; none when cancelled.
    [[nodiscard]] virtual std::optional<std::string> choose_folder(const std::string& title) = 0;
    // Repaints the record list from the current history.
    virtual void refresh_record_list() = 0;
    // The record list's page index (0 is the first page).
    virtual void set_records_page(std::int64_t page) = 0;

    // --- settings ------------------------------------------------------------
    // Stores the "capture" client setting: the installation folder and the
    // player name as typed (trimmed).
    virtual void save_capture_settings(const std::string& path, const std::string& player) = 0;

    // --- the window ----------------------------------------------------------
    // The status bar.
    virtual void set_status(const std::string& text) = 0;
    // False once the window started shutting down.
    [[nodiscard]] virtual bool window_open() const = 0;
    // The committed history the local views last showed.
    [[nodiscard]] virtual PersonalStamp personal_stamp() const = 0;
    // Rereads the committed history into every local view.
    virtual void refresh_local() = 0;
    [[nodiscard]] virtual bool has_extension_pages() const = 0;
    // Told to every extension page.
    virtual void game_started(const std::string& game_key, const std::string& deck,
                              const std::string& queue_token) = 0;
    virtual void match_finished(const std::string& game_key, const Value& record) = 0;
    // Queues the scheduled refresh "live-upload" (the account lane sends).
    virtual void queue_live_upload() = 0;

    // --- account and cards ---------------------------------------------------
    [[nodiscard]] virtual std::string account_battle_tag() const = 0;
    [[nodiscard]] virtual std::string account_display_name() const = 0;
    // A forced refresh of the card metadata.
    virtual void refresh_card_metadata() = 0;

    // --- overlay -------------------------------------------------------------
    // Shows the live-game projection; OverlaySnapshot::empty() clears it.
    virtual void show_overlay(std::shared_ptr<const capture::OverlaySnapshot> snapshot) = 0;

    // --- capture recovery ----------------------------------------------------
    // Asks recovery to examine the read state's log session.
    virtual void request_session_recovery(const std::shared_ptr<const capture::CaptureReadState>& state) = 0;
};

// The rank reactions to capture events. Capture works without them (ranks
// stay "Unknown"); the control holds them weakly.
class CaptureRankHooks {
public:
    virtual ~CaptureRankHooks() = default;

    virtual void capture_queued(const std::string& queue_token) = 0;
    virtual void capture_started(const std::string& game_key, const std::string& deck,
                                 const std::string& queue_token) = 0;
    virtual void capture_ended(const std::string& game_key) = 0;
    // Drops the rank reads scheduled for the game and its queue.
    virtual void cancel_reads(const std::string& game_key, const std::string& queue_token) = 0;
};

}  // namespace lorvane::tracking
