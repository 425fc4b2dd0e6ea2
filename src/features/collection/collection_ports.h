#pragma once

// What the Cards page controller needs of its page, its calculation channel
// and its background collection read. The page widget, the Qt channel and the
// read thread implement them; tests give small ones of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "cards/collection/collection_state.h"
#include "cards/collection/collection_view_models.h"
#include "runtime/calculation/latest_request_scheduler.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/versions/versions.h"
#include "runtime/write_lifecycle.h"

namespace lorvane::collection {

// Control values written at once, with the controls' signals blocked. Every
// control of `filters` and the popularity control go to their first item.
struct CollectionControlSettings {
    std::string search;
    std::string card_format;
    std::string ownership;
    // The importance item of that grade; none: "All importance grades".
    std::optional<std::string> grade;
    // None: the sort control's first item.
    std::optional<std::string> sorting;
};

class CollectionPagePort {
public:
    virtual ~CollectionPagePort() = default;

    // Makes the page's widgets; the controller calls it once while it
    // attaches, after the two initial flags and before the first query.
    virtual void build_widgets() {}

    // Models and page calls.
    virtual void set_filter_model(const cards::FilterOptions& options) = 0;
    virtual void set_page_model(std::shared_ptr<const cards::CollectionPageModel> model, const Value& key) = 0;
    virtual void set_inspector_model(cards::CardModelPtr model) = 0;
    virtual void set_summary_model(std::shared_ptr<const cards::CollectionSummaryModel> model) = 0;
    virtual void set_sync_model(const std::string& text, const std::string& tooltip) = 0;
    virtual void set_refresh_placeholder(const std::string& card_id) = 0;
    virtual void render_art_ready(const std::string& card_id, const std::string& path, bool current_exists) = 0;
    virtual void render_art_failed(const std::string& card_id, const std::string& error) = 0;
    virtual void fit_gallery() = 0;
    virtual void sync_class_bookmarks() = 0;
    virtual void sync_filter_chips() = 0;
    virtual void collection_changed() = 0;
    virtual void clear_render_key() = 0;
    virtual void clear_pixmap_cache() = 0;

    // Control reads and writes.
    [[nodiscard]] virtual std::string search_text() const = 0;
    // Every control of the page's filters, in their order.
    [[nodiscard]] virtual std::vector<cards::FilterControl> filters() const = 0;
    [[nodiscard]] virtual std::optional<std::string> ownership() const = 0;
    virtual void set_ownership(const std::string& value) = 0;  // not blocked: the page queries
    [[nodiscard]] virtual std::optional<std::string> card_format() const = 0;
    // The format control's caption; none without a format control.
    [[nodiscard]] virtual std::optional<std::string> format_text() const = 0;
    // Empty for all grades.
    [[nodiscard]] virtual std::string importance() const = 0;
    [[nodiscard]] virtual std::optional<std::string> sorting() const = 0;
    [[nodiscard]] virtual bool has_popularity() const = 0;
    [[nodiscard]] virtual std::optional<std::int64_t> popularity() const = 0;
    [[nodiscard]] virtual std::int64_t current_page() const = 0;
    virtual void set_current_page(std::int64_t page) = 0;
    [[nodiscard]] virtual std::int64_t page_size() const = 0;
    [[nodiscard]] virtual bool visible() const = 0;
    [[nodiscard]] virtual bool art_loading() const = 0;
    virtual void set_art_loading(bool on) = 0;
    [[nodiscard]] virtual std::optional<std::string> gallery_current_card() const = 0;
    virtual void set_controls(const CollectionControlSettings& settings) = 0;
    virtual void stop_debounce() = 0;

    // Widget writes.
    virtual void set_summary_text(const std::string& text) = 0;
    virtual void set_account_status(const std::string& text, const std::string& tooltip) = 0;
    virtual void set_account_status_tooltip(const std::string& tooltip) = 0;
    virtual void set_refresh_account_button(const std::string& caption, bool enabled) = 0;

    // The two flags the page reads while it builds its widgets.
    virtual void set_initial_owned(bool owned) = 0;
    virtual void set_initial_motion(bool motion) = 0;
};

// The page's latest-only calculation channel for section "collection". Its
// completions reach the controller's query_ready and query_outdated.
class CollectionChannel {
public:
    virtual ~CollectionChannel() = default;
    virtual void submit(runtime::ChannelOperation job,
                        std::optional<runtime::DataVersionVector> input_versions = std::nullopt) = 0;
    virtual void invalidate() = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual bool running() const = 0;
    [[nodiscard]] virtual runtime::CalculationGateDecision retained_status() const = 0;
    // True while the gate still accepts the channel's last good result.
    [[nodiscard]] bool accepts_last_result() const { return retained_status().accepted; }
};

// One background read of the owned collection.
struct CollectionReadJob {
    cards::CollectionReadScope token;
    std::string install_dir;
    runtime::WriteTicket ticket;
};

// Starts the read on its named thread, or raises why it could not (the ticket
// is then finished with that error). The outcome and message come back on
// the GUI loop to the controller's read_finished.
class CollectionReadPort {
public:
    virtual ~CollectionReadPort() = default;
    virtual void start(CollectionReadJob job) = 0;
};

}  // namespace lorvane::collection
