/*
 * Stands in for the visible page when a test drives the collection controller: calls coming in
 * leave counts or last values in public fields, and the getters answer from such fields or with a
 * fixed value. Several fields work both ways, so what the controller sets through set_controls,
 * set_ownership, set_current_page or set_art_loading is what it reads back later. Nothing is
 * drawn, so a test fills the input fields before the controller reads them and looks at the
 * counters afterwards.
 */
#pragma once

// A Cards page port for tests: it records the controller's calls and holds
// the control values a page would hold.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/collection/collection_ports.h"

namespace lorvane::collection {

// The page: records the calls and holds the control values.
class RecordingPage final : public CollectionPagePort {
public:
    // Just the call is counted; the options passed in are dropped.
    void set_filter_model(const cards::FilterOptions&) override { ++filter_models; }
    // page_models counts every call, rebuilds just those whose key differs from the stored one. On
    // a new page, keys A, A, B (none equal to a default Value) end with page_models 3 and rebuilds
    // 2.
    void set_page_model(std::shared_ptr<const cards::CollectionPageModel> model, const Value& key) override {
        ++page_models;
        page_model = std::move(model);
        // The comparison must come before the key is stored: after the assignment both sides would
        // be equal and rebuilds would stay at 0.
        if (!(key == render_key)) ++rebuilds;
        render_key = key;
    }
    void set_inspector_model(cards::CardModelPtr model) override { inspector = std::move(model); }
    void set_summary_model(std::shared_ptr<const cards::CollectionSummaryModel> model) override {
        summary_model = std::move(model);
    }
    void set_sync_model(const std::string& text, const std::string&) override { sync_text = text; }
    void set_refresh_placeholder(const std::string& card_id) override { placeholder = card_id; }
    // Successes and failures share one list, so their order across both methods is kept:
    // "X:replace" or "X:keep" from here, "X:" and the error text from render_art_failed.
    void render_art_ready(const std::string& card_id, const std::string&, bool current_exists) override {
        art.push_back(card_id + (current_exists ? ":replace" : ":keep"));
    }
    void render_art_failed(const std::string& card_id, const std::string& error) override {
        art.push_back(card_id + ":" + error);
    }
    void fit_gallery() override { ++fits; }
    void sync_class_bookmarks() override {}
    void sync_filter_chips() override {}
    void collection_changed() override { ++changes; }
    // Puts the key back to its starting value, so the next set_page_model counts as a rebuild even
    // with an unchanged key, unless that key is itself a default Value.
    void clear_render_key() override { render_key = Value(); }
    void clear_pixmap_cache() override { ++pixmap_clears; }

    [[nodiscard]] std::string search_text() const override { return search; }
    [[nodiscard]] std::vector<cards::FilterControl> filters() const override { return filter_controls; }
    [[nodiscard]] std::optional<std::string> ownership() const override { return ownership_value; }
    void set_ownership(const std::string& value) override { ownership_value = value; }
    [[nodiscard]] std::optional<std::string> card_format() const override { return format_value; }
    [[nodiscard]] std::optional<std::string> format_text() const override { return std::nullopt; }
    [[nodiscard]] std::string importance() const override { return importance_value; }
    [[nodiscard]] std::optional<std::string> sorting() const override { return sort_value; }
    [[nodiscard]] bool has_popularity() const override { return false; }
    [[nodiscard]] std::optional<std::int64_t> popularity() const override { return std::nullopt; }
    [[nodiscard]] std::int64_t current_page() const override { return page; }
    void set_current_page(std::int64_t value) override { page = value; }
    [[nodiscard]] std::int64_t page_size() const override { return size; }
    [[nodiscard]] bool visible() const override { return shown; }
    [[nodiscard]] bool art_loading() const override { return art_on; }
    void set_art_loading(bool on) override { art_on = on; }
    [[nodiscard]] std::optional<std::string> gallery_current_card() const override { return current_card; }
    // Writes into the fields the getters read, so the controller sees these settings on its next
    // read. The filter controls and the page number stay as they were.
    void set_controls(const CollectionControlSettings& settings) override {
        ++control_sets;
        search = settings.search;
        format_value = settings.card_format;
        ownership_value = settings.ownership;
        // A missing grade becomes empty text and a missing sorting becomes "name", the same values
        // a new page starts with.
        importance_value = settings.grade.value_or("");
        sort_value = settings.sorting.value_or("name");
    }
    void stop_debounce() override { ++debounce_stops; }
    void set_summary_text(const std::string& text) override { summary = text; }
    void set_account_status(const std::string& text, const std::string& tooltip) override {
        status = text;
        status_tooltip = tooltip;
    }
    // Replaces the tooltip alone; the text from the last set_account_status stays.
    void set_account_status_tooltip(const std::string& tooltip) override { status_tooltip = tooltip; }
    void set_refresh_account_button(const std::string& caption, bool enabled) override {
        button = caption;
        button_enabled = enabled;
    }
    void set_initial_owned(bool owned) override { initial_owned = owned; }
    void set_initial_motion(bool motion) override { initial_motion = motion; }

    // No method sets these counters back to zero, so a test that reuses a page has to allow for
    // earlier calls.
    int filter_models = 0, page_models = 0, rebuilds = 0, fits = 0, changes = 0, pixmap_clears = 0;
    int control_sets = 0, debounce_stops = 0;
    std::shared_ptr<const cards::CollectionPageModel> page_model;
    std::shared_ptr<const cards::CollectionSummaryModel> summary_model;
    cards::CardModelPtr inspector;
    Value render_key;
    std::string sync_text, placeholder, summary, status, status_tooltip, button;
    bool button_enabled = true;
    std::vector<std::string> art;
    std::string search;
    std::vector<cards::FilterControl> filter_controls;
    std::optional<std::string> ownership_value = std::string("all");
    std::optional<std::string> format_value = std::string("all");
    std::string importance_value;
    std::optional<std::string> sort_value = std::string("name");
    std::int64_t page = 0;
    // The page size, visibility and current card have no setter in this class; a test changes them
    // by assigning the fields.
    std::int64_t size = 40;
    bool shown = true;
    bool art_on = false;
    std::optional<std::string> current_card;
    bool initial_owned = false;
    bool initial_motion = false;
};

}  // namespace lorvane::collection
