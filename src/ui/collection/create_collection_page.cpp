/*
 * Joins a collection view to a newly made controller host, either for a plain view from the
 * factory or for a widget that does it in its own constructor. Both routes run one binding
 * function, which creates the host, gives the view the controller's cache, registers the signal
 * wiring and then attaches. User actions travel from view signals through the host's command
 * group, while showing and closing go straight to the controller. Two lookup functions find the
 * host and its calculation again.
 */
#include "ui/collection/create_collection_page.h"

#include <utility>

#include "ui/collection/collection_controller_host.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {
namespace {

constexpr std::string_view PAGE_WHERE = "cards page";

void bind_collection_page(CollectionView& page, std::filesystem::path root, const Value& registry,
                          std::function<std::string()> install_dir, CollectionPageOptions options) {
    // These two overwrite whatever the caller put in the same fields of options.controller, and
    // must be set before that struct is moved into the host.
    options.controller.registry = registry;
    options.controller.install_dir = std::move(install_dir);
    auto* host = new CollectionControllerHost(std::move(root), std::move(options.controller),
                                              std::move(options.card_data), options.bridge);
    // collection_host() searches for this exact name, so the two literals have to change together.
    host->setObjectName(QStringLiteral("collectionControllerHost"));
    page.set_cache(host->controller().cache().get());
    // The binder is registered before attach() below. Its connections use the host as their
    // context object, so Qt drops them when the host is destroyed and the captured controller
    // pointer, taken from that host, is not called through them afterwards.
    host->set_intent_binder([view = &page](CollectionControllerHost& bound) {
        collection::CollectionController* controller = &bound.controller();
        view->attach_controller(controller);
        UiCommandGroup& commands = *bound.commands();
        QObject::connect(view, &CollectionView::queryRequested, &bound,
                         guarded(PAGE_WHERE, commands.callback("query")));
        QObject::connect(view, &CollectionView::pageRequested, &bound, guarded(PAGE_WHERE, commands.callback("page")));
        QObject::connect(view, &CollectionView::navigationRequested, &bound,
                         guarded(PAGE_WHERE, commands.forward("navigate", 1)));
        QObject::connect(view, &CollectionView::detailsRequested, &bound,
                         guarded(PAGE_WHERE, commands.forward("details", 1)));
        QObject::connect(view, &CollectionView::resetRequested, &bound,
                         guarded(PAGE_WHERE, commands.callback("reset")));
        QObject::connect(view, &CollectionView::accountRefreshRequested, &bound,
                         guarded(PAGE_WHERE, commands.callback("account")));
        QObject::connect(view, &CollectionView::activateRequested, &bound,
                         guarded(PAGE_WHERE, commands.callback("activate")));
        QObject::connect(view, &CollectionView::artRefreshRequested, &bound,
                         guarded(PAGE_WHERE, commands.callback("art")));
        QObject::connect(view, &CollectionView::reserveRequested, &bound,
                         guarded(PAGE_WHERE, commands.forward("reserve", 2)));
        QObject::connect(view, &CollectionView::motionPersistRequested, &bound,
                         guarded(PAGE_WHERE, commands.forward("motion", 1)));
        QObject::connect(view, &CollectionView::shown, &bound,
                         guarded(PAGE_WHERE, [controller] { controller->on_show(); }));
        QObject::connect(view, &CollectionView::closeRequested, &bound,
                         guarded(PAGE_WHERE, [controller] { controller->close_calculations(); }));
    });
    host->attach(&page, page);
}

}  // namespace

CollectionView* create_collection_page(std::filesystem::path root, const Value& registry, QWidget* parent,
                                       std::function<std::string()> install_dir, CollectionPageOptions options) {
    auto* page = new CollectionView(nullptr, parent, false);
    bind_collection_page(*page, std::move(root), registry, std::move(install_dir), std::move(options));
    return page;
}

// Only direct children are searched, so a host deeper in the widget tree is not found; without a
// match the result is null.
CollectionControllerHost* collection_host(const CollectionView& page) {
    return page.findChild<CollectionControllerHost*>(QStringLiteral("collectionControllerHost"),
                                                     Qt::FindDirectChildrenOnly);
}

LatestCalculation* collection_calculation(const CollectionView& page) {
    CollectionControllerHost* host = collection_host(page);
    return host != nullptr ? host->collection_calculation() : nullptr;
}

// The base view is fully constructed before the body runs, so the binding works on a complete
// CollectionView, made with the same arguments as the factory's.
CardCollectionWidget::CardCollectionWidget(std::filesystem::path root, const Value& registry, QWidget* parent,
                                           std::function<std::string()> install_dir, CollectionPageOptions options)
    : CollectionView(nullptr, parent, false) {
    bind_collection_page(*this, std::move(root), registry, std::move(install_dir), std::move(options));
}

}  // namespace lorvane::ui
