// The window's Cards page: the page host over the window's stores, and the
// window operations that forward to it.

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "cards/collection/collection_query.h"
#include "cards/decks/deck_tools.h"
#include "cards/metadata/card_collection.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "engine/settings/client_settings.h"
#include "store/persistent_data.h"
#include "tracking/recovery/capture_recovery_controller.h"
#include "ui/advisor/advisor_page.h"
#include "ui/catalog/catalog_page.h"
#include "ui/catalog/global_decks/global_decks_page.h"
#include "ui/collection/cards_page.h"
#include "ui/collection/cards_page_host.h"
#include "ui/collection/dust_cabinet/dust_cabinet.h"
#include "ui/core/desktop_commands.h"
#include "ui/history/match_history_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_intents.h"
#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {

// Answers the page host's questions from the window's members as they stand at the moment of each
// call; nothing is copied when the port is made. It holds only a reference, so it must not be used
// after the window is gone. Parts that may not exist yet, such as the deck resolver, the Advisor
// page or the catalog repository, are tested here, so the host needs no null checks of its own for
// them.
class WindowCardsPort final : public CardsPagePort {
public:
    explicit WindowCardsPort(Window& window) : window_(window) {}

    [[nodiscard]] bool window_closed() const override { return window_.closed(); }
    // The result is a map in every case: a cached value of another kind is replaced by an empty
    // map, so a caller can look up keys without testing the kind first.
    [[nodiscard]] Value cached_registry() const override {
        Value registry = window_.store_->cache(std::string(store::CARD_UNIVERSE_REGISTRY));
        return registry.is_map() ? registry : Value::map({});
    }
    // Two kinds of nothing are kept apart: no value at all when the window has no catalog
    // repository, and an empty map when the repository is there but has no snapshot, or a snapshot
    // without an advisor part.
    [[nodiscard]] std::optional<Value> catalog_advisor_cards() const override {
        if (!window_.metadata_catalog_) return std::nullopt;
        const auto& store = window_.metadata_catalog_->store();
        // The snapshot is taken once and used for both the test and the read, so the cards
        // returned belong to the snapshot that was tested.
        const auto snapshot = store ? store->snapshot() : nullptr;
        if (!snapshot || !snapshot->advisor) return Value::map({});
        return snapshot->advisor->cards;
    }
    [[nodiscard]] Value resolver_metadata() const override {
        return window_.deck_resolver_ ? window_.deck_resolver_->metadata() : Value::map({});
    }
    void request_incomplete_recovery() override {
        if (window_.capture_recovery_) (void)window_.capture_recovery_->request_incomplete();
    }
    void reload_resolver_metadata() override {
        if (window_.deck_resolver_) window_.deck_resolver_->reload_metadata();
    }
    // Makes the catalog page if it is not made yet, so a call can cost a page build. Without a
    // deck resolver there is no registry to hand over and the page is left as it is.
    void refresh_catalog_library() override {
        CatalogPage* catalog = window_.catalog_made();
        if (catalog == nullptr || !window_.deck_resolver_) return;
        catalog->set_registry(window_.deck_resolver_->registry());
        // Only a GlobalDecksPage can give a published catalog. It is set after the registry, and
        // only when it is a map with entries, so an empty publication never replaces what the page
        // already holds.
        if (const auto* global = dynamic_cast<GlobalDecksPage*>(catalog)) {
            const Value published = global->published_catalog();
            if (published.is_map() && published.size() > 0) catalog->set_deck_publication(published);
        }
    }
    void calculate() override { window_.calculate(); }
    void update_advisor_collection() override {
        if (window_.advisor_page_ != nullptr) window_.advisor_page_->_update_advisor_collection();
    }
    void refresh_deck_preferences() override {
        if (window_.advisor_page_ != nullptr) window_.advisor_page_->_refresh_deck_preferences();
    }
    // Clicks the navigation button instead of just switching the tab, so whatever is connected to
    // the button runs as it would for the user. Both branches use the fixed position 2 and not
    // cards_index_, so the order of buttons and tabs matters here.
    void open_cards_page() override {
        const auto& buttons = window_.navigation_.nav_buttons;
        // With two buttons the valid positions are 0 and 1, so the size test fails and the tab is
        // selected directly; a null third button takes the same way out.
        if (buttons.size() > 2 && buttons[2] != nullptr) {
            buttons[2]->click();
        } else if (window_.tabs_ != nullptr) {
            window_.tabs_->setCurrentIndex(2);
        }
    }
    [[nodiscard]] QWidget* cabinet_parent() override { return &window_; }
    [[nodiscard]] std::optional<std::filesystem::path> assets_root() const override {
        return window_.options_.assets_root;
    }

private:
    Window& window_;
};

// Makes the host at once but hands the tab a factory for the page, so card_collection_ stays null
// until the factory has run. The factory reads the window's members when it runs, not here:
// commands_ and the shared stores must be set by then. tabs_ and intents_ are already needed
// during this call.
void Window::_build_card_collection() {
    cards_host_ = new CardsPageHost(std::make_unique<WindowCardsPort>(*this), this);
    // The page reads the account's registry and the active region when it
    // is made.
    cards_index_ = tabs_->addTab(hidden_page([this](QWidget* parent) -> QWidget* {
                                     Value registry = store_->cache(std::string(store::CARD_UNIVERSE_REGISTRY));
                                     if (!registry.is_map()) registry = Value::map({});

                                     CollectionPageOptions options;
                                     options.controller.query_engine =
                                         std::make_shared<cards::CollectionQueryEngine>(derived_results_);
                                     options.controller.buffer = ui_results_;
                                     options.controller.region = client_settings().active_region();
                                     options.controller.query_state = query_state_;
                                     options.controller.collection_state = collection_state_;
                                     options.controller.metadata_catalog = metadata_catalog_;
                                     options.controller.calculation_inputs = calculation_inputs_;
                                     options.controller.calculation_gate = calculation_gate_;
                                     // The program's window asks for the card list when the
                                     // page is first shown.
                                     options.controller.query_when_shown = options_.defer_hidden_pages;
                                     if (options_.card_data) options.card_data = *options_.card_data;
                                     options.bridge = commands_->bridge();

                                     // The game's folder is the capture-folder field's text
                                     // while it lives.
                                     QPointer<Window> self(this);
                                     // The text is read on each call, so an edited folder is seen
                                     // by the next one. The QPointer turns null with the window,
                                     // and the answer is then an empty string.
                                     auto install_dir = [self]() -> std::string {
                                         return self ? self->capture_path_text().toStdString() : std::string();
                                     };
                                     // This assignment is what cards_made() tests; until it is
                                     // done, that method asks for the page again.
                                     card_collection_ = cards_host_->build(root_, registry, parent,
                                                                           std::move(install_dir), std::move(options));
                                     return card_collection_;
                                 }),
                                 QString::fromLatin1(CARDS_PAGE_CAPTION));

    intents_->bind("_show_collection_reserve", [this](const CommandArguments&) -> Value {
        _show_collection_reserve();
        return Value();
    });
    intents_->bind("_show_dust_finder", [this](const CommandArguments& arguments) -> Value {
        // A missing argument and one that holds no DeckDustRequest both end as null here, so the
        // single test below refuses both.
        const auto request = arguments.positional.empty()
                                 ? nullptr
                                 : arguments.positional.front().object_as<DeckDustRequest>();
        if (!request) throw ValueError("The dust finder needs a deck request");
        _show_dust_finder(*request);
        return Value();
    });
}

// Makes the page on first use. The index test covers calls that come before the tab was added, so
// the result can still be null and callers have to allow for it.
CardsPage* Window::cards_made() {
    if (card_collection_ == nullptr && cards_index_ >= 0) ensure_page(cards_index_);
    return card_collection_;
}

// The page is made first because the host answers for it; without a host the answer is an empty
// map.
Value Window::_owned_card_metadata() {
    (void)cards_made();
    return cards_host_ != nullptr ? cards_host_->owned_card_metadata() : Value::map({});
}

void Window::_show_collection_reserve() {
    (void)cards_made();
    if (cards_host_ != nullptr) cards_host_->show_collection_reserve();
}

void Window::_show_dust_finder(const DeckDustRequest& request) {
    (void)cards_made();
    if (cards_host_ != nullptr) cards_host_->show_dust_finder(request);
}

// Unlike the three methods above, this one and those below do not make the page: a notice or a
// refresh is no reason to build it.
void Window::_clear_dust_cabinet(DustCabinet* cabinet) {
    if (cards_host_ != nullptr) cards_host_->clear_dust_cabinet(cabinet);
}

void Window::_refresh_dust_cabinet() {
    if (cards_host_ != nullptr) cards_host_->refresh_dust_cabinet();
}

void Window::_deck_metadata_ready(const Value& index, const std::string& error) {
    if (cards_host_ != nullptr) cards_host_->deck_metadata_ready(index, error);
}

void Window::_retry_capture_history() {
    if (cards_host_ != nullptr) cards_host_->retry_capture_history();
}

}  // namespace lorvane::ui
