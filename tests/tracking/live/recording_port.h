/*
 * Test doubles that keep everything in memory except the capture settings, which go to the given
 * store. Both classes write through log() into one vector, so a test can check the order of window
 * calls against hook calls. The const queries answer from fields and leave no journal entry, while
 * choose_folder is journalled although it also returns a value. The hooks borrow the port by
 * reference and share a RankBook, so the port has to outlive them.
 */
#pragma once

// A CaptureWindowPort and CaptureRankHooks that stand in for the window (not
// built yet): every call is written to one journal, in order, as
// "name:argument" texts; the text fields and account names are set by the
// test. The capture setting is stored through the engine's client settings
// over the real store, as the window stores it.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings/client_settings.h"
#include "store/persistent_data.h"
#include "tracking/live/capture_window_port.h"
#include "tracking/live/rank_book.h"

namespace lorvane::tracking::test_support {

// The store is held by reference, and the settings cache is built over the same store, so it must
// outlive the port.
class RecordingPort final : public CaptureWindowPort {
public:
    explicit RecordingPort(store::PersistentDataManager& store)
        : store_(store), settings_(engine::settings_cache(store)) {}

    std::string path_text;
    std::string name_text;
    std::string battle_tag;
    std::string display_name;
    // Returned unchanged by choose_folder, so the answer is nullopt until a test sets a folder.
    std::optional<std::string> chosen_folder;
    bool open = true;
    bool extension_pages = true;
    std::vector<std::string> journal;
    // The full records in call order; the journal entry of match_finished holds only the key.
    std::vector<Value> finished_records;
    // This and the next fields hold the latest value only; earlier ones can be found in the
    // journal.
    std::string capture_status;
    std::string status;
    std::string button;
    bool button_enabled = true;
    bool fields_enabled = true;

    void log(std::string entry) { journal.push_back(std::move(entry)); }
    // Compares whole entries, argument included: after "path:/logs", count("path:") is 0 and
    // count("path:/logs") is 1.
    [[nodiscard]] long count(const std::string& entry) const {
        return std::count(journal.begin(), journal.end(), entry);
    }
    [[nodiscard]] bool saw(const std::string& entry) const { return count(entry) > 0; }

    std::string capture_path_text() const override { return path_text; }
    std::string capture_name_text() const override { return name_text; }
    // Writes the field back as well, so the next capture_path_text() returns the new text just as
    // if it had been typed.
    void set_capture_path_text(const std::string& text) override {
        path_text = text;
        log("path:" + text);
    }
    void set_capture_fields_enabled(bool enabled) override {
        fields_enabled = enabled;
        log(std::string("fields:") + (enabled ? "on" : "off"));
    }
    // The state is appended to the text: "Start" enabled gives "button:Start:on".
    void set_capture_button(const std::string& text, bool enabled) override {
        button = text;
        button_enabled = enabled;
        log("button:" + text + (enabled ? ":on" : ":off"));
    }
    void set_capture_status(const std::string& text) override {
        capture_status = text;
        log("capture_status:" + text);
    }
    std::optional<std::string> choose_folder(const std::string& title) override {
        log("choose:" + title);
        return chosen_folder;
    }
    void refresh_record_list() override { log("refresh_record_list"); }
    void set_records_page(std::int64_t page) override { log("records_page:" + std::to_string(page)); }
    // Journalled before the save, so the entry is there even if save_capture throws. Path and
    // player are joined by a bar, as in "save_capture:/logs|Ann".
    void save_capture_settings(const std::string& path, const std::string& player) override {
        log("save_capture:" + path + "|" + player);
        engine::ClientSettingsRepository(*settings_).save_capture(Value(path), Value(player));
    }
    void set_status(const std::string& text) override {
        status = text;
        log("status:" + text);
    }
    bool window_open() const override { return open; }
    // Returns the stamp kept by the last refresh_local, {0, 0} before the first one. A change in
    // the store stays invisible here until that call, so code that compares stamps depends on
    // refreshing first.
    PersonalStamp personal_stamp() const override { return stamp_; }
    // Both revisions come from one snapshot, so the pair describes a single state of the store.
    void refresh_local() override {
        const auto history = store_.snapshot();
        stamp_ = {history->revision, history->exclusion_revision};
        log("refresh_local");
    }
    bool has_extension_pages() const override { return extension_pages; }
    void game_started(const std::string& key, const std::string&, const std::string&) override {
        log("game_started:" + key);
    }
    void match_finished(const std::string& key, const Value& record) override {
        finished_records.push_back(record);
        log("match_finished:" + key);
    }
    void queue_live_upload() override { log("live_upload"); }
    std::string account_battle_tag() const override { return battle_tag; }
    std::string account_display_name() const override { return display_name; }
    void refresh_card_metadata() override { log("refresh_card_metadata"); }
    // Compares pointers, not contents: only the shared instance from empty() is journalled as
    // "overlay:empty", and a separately built snapshot without content would be logged as
    // "overlay".
    void show_overlay(std::shared_ptr<const capture::OverlaySnapshot> snapshot) override {
        log(snapshot == capture::OverlaySnapshot::empty() ? "overlay:empty" : "overlay");
    }
    void request_session_recovery(const std::shared_ptr<const capture::CaptureReadState>&) override {
        log("recovery");
    }

private:
    store::PersistentDataManager& store_;
    std::unique_ptr<engine::SettingsCache> settings_;
    PersonalStamp stamp_{0, 0};
};

// Rank reactions that bind each started game to its queue and rank it Gold,
// as the rank handling does, and journal every call in the port's journal.
class RecordingHooks final : public CaptureRankHooks {
public:
    // The book should be the same object the capture code under test uses; otherwise the entries
    // written in capture_started are not seen there.
    RecordingHooks(RecordingPort& port, std::shared_ptr<RankBook> book) : port_(port), book_(std::move(book)) {}

    void capture_queued(const std::string& token) override { port_.log("hook_queued:" + token); }
    // Fills the book at once, with no read: the binding goes in both directions so that lookups by
    // token and by key agree, and the game counts as verified from its start. The level 5 is
    // stored under the game key only, and no queue rank is set. A second start with the same key
    // overwrites its rank, level and region.
    void capture_started(const std::string& key, const std::string&, const std::string& token) override {
        port_.log("hook_started:" + key);
        book_->queue_games[token] = key;
        book_->game_queue_tokens[key] = token;
        book_->capture_ranks[key] = {"Gold", std::nullopt};
        book_->rank_levels[key] = 5;
        book_->capture_regions[key] = "EU";
        book_->verified_rank_games.insert(key);
    }
    void capture_ended(const std::string& key) override { port_.log("hook_ended:" + key); }
    // Only journalled, as "cancel_reads:g1|q1"; the book keeps its entries.
    void cancel_reads(const std::string& key, const std::string& token) override {
        port_.log("cancel_reads:" + key + "|" + token);
    }

private:
    RecordingPort& port_;
    std::shared_ptr<RankBook> book_;
};

}  // namespace lorvane::tracking::test_support
