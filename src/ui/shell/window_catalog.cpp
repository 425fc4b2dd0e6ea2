// The window's side of the Global decks page: the Global snapshot it hands
// the page, the jump from the Global Stats ledger to a published list and
// the Fealt network's archetype links.
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QTabWidget>

#include <string>

#include "account/published/published_artifact_state.h"
#include "features/catalog/global_decks/global_decks_model.h"
#include "runtime/calculation/calculation.h"
#include "runtime/versions/snapshot_leases.h"
#include "runtime/versions/versions.h"
#include "ui/core/command_bridge.h"
#include "ui/catalog/catalog_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_intents.h"

namespace lorvane::ui {

// The intent takes the deck request as its first argument. A call without arguments passes a null
// Value on, so the method below still runs and open_global_deck decides about it.
void Window::bind_catalog_intents() {
    intents_->bind("_open_global_catalog_deck", [this](const CommandArguments& arguments) -> Value {
        _open_global_catalog_deck(arguments.positional.empty() ? Value() : arguments.positional[0]);
        return Value();
    });
}

CatalogPage* Window::catalog_made() {
    if (catalog_library_ == nullptr && catalog_index_ >= 0) ensure_page(catalog_index_);
    return catalog_library_;
}

// Captures the universe and advisor inputs as one request, so the advisor data and the context
// given to the page come from the same capture.
void Window::_set_catalog_global_snapshot() {
    if (catalog_made() == nullptr || !calculation_inputs_) return;
    const runtime::CalculationRequest request = calculation_inputs_->capture(
        "global-decks", {std::string("universe"), std::string("advisor")}, Value(), std::string("ALL"), 0);
    // Stays null when the request holds no inputs; the page is still given the context then.
    Value advisor;
    if (const auto& lease = request.inputs()) {
        advisor = account::PublishedSnapshots::of(lease->source(std::string("advisor"))).advisor;
    }
    catalog_library_->set_global_snapshot(advisor, request.context());
}

// The snapshot is renewed before the lookup, so the deck is sought in the current data. Only a
// deck that was opened changes the tab; otherwise the user stays on the page they came from and
// reads the reason in the status line.
void Window::_open_global_catalog_deck(const Value& request) {
    if (catalog_made() == nullptr) return;
    _set_catalog_global_snapshot();
    if (catalog_library_->open_global_deck(request)) {
        // The tab is selected before scrolling, so the panel is brought into view on the page that
        // is showing.
        if (tabs_ != nullptr && catalog_index_ >= 0) tabs_->setCurrentIndex(catalog_index_);
        if (catalog_scroll_ != nullptr) catalog_scroll_->ensureWidgetVisible(catalog_library_->deck_panel());
        return;
    }
    if (status_ != nullptr) {
        const std::string_view text = catalog::GLOBAL_DECKS_UNAVAILABLE;
        // A string_view need not end in a null character, so its length is passed along.
        status_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

// Selects the catalog tab whatever the opening gave, unlike the deck jump above, and leaves it to
// the caller to act on the result. Without a catalog page the result is a default one and the tab
// stays.
ArchetypeOpening Window::_open_fealt_archetype(const std::string& class_key, const std::string& name) {
    if (catalog_made() == nullptr) return {};
    const ArchetypeOpening opened = catalog_library_->open_archetype(class_key, name);
    if (tabs_ != nullptr && catalog_index_ >= 0) tabs_->setCurrentIndex(catalog_index_);
    return opened;
}

}  // namespace lorvane::ui
