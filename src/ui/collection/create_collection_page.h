#pragma once

// The Cards page as the window composes it: a CollectionView joined to its
// controller host (controller, calculation channel, command group, card-data
// carrier and collection read). CardCollectionWidget is the same page as a
// widget that joins itself.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "base/value.h"
#include "cards/metadata/card_collection.h"
#include "features/collection/collection_controller.h"
#include "ui/collection/view/collection_view.h"

namespace lorvane::ui {

class CollectionControllerHost;
class LatestCalculation;
class UiCommandBridge;

struct CollectionPageOptions {
    // The controller's remaining options (its registry and install_dir are
    // the factory's own arguments).
    collection::CollectionControllerOptions controller;
    cards::CardDataOptions card_data;
    UiCommandBridge* bridge = nullptr;
};

// Makes the host over the root, then a CollectionView over its cache
// (unbuilt), and attaches them: the page's widgets are built while the
// controller attaches and the first query is issued.
[[nodiscard]] CollectionView* create_collection_page(std::filesystem::path root, const Value& registry,
                                                     QWidget* parent, std::function<std::string()> install_dir,
                                                     CollectionPageOptions options = {});

// The host that joined the page (null for a page made otherwise).
[[nodiscard]] CollectionControllerHost* collection_host(const CollectionView& page);
// The page's calculation channel of section "collection", or null.
[[nodiscard]] LatestCalculation* collection_calculation(const CollectionView& page);

class CardCollectionWidget : public CollectionView {
    Q_OBJECT

public:
    CardCollectionWidget(std::filesystem::path root, const Value& registry, QWidget* parent = nullptr,
                         std::function<std::string()> install_dir = {}, CollectionPageOptions options = {});
};

}  // namespace lorvane::ui
