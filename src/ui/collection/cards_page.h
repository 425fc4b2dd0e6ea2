#pragma once

// CardsPage: the window's Cards page, the collection view that
// create_collection_page joins to its controller (its reads of the page:
// account_snapshot, registry, crafting_reserves, collection_writes and
// close_calculations).

#include "ui/collection/view/collection_view.h"

namespace lorvane::ui {

using CardsPage = CollectionView;

}  // namespace lorvane::ui
