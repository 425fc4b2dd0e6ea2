#pragma once

// The atlas arrangement of the Cards page: the band with the sync line and
// three metrics, the framed filter rail, and the open book whose left leaf
// holds the inspector and whose right leaf holds the mode tabs, the tiles
// and the page buttons. It re-parents the widgets of the base composition
// and destroys none of them.

class QLayout;
class QWidget;

namespace lorvane::ui {

class CollectionView;

// Runs once, at the end of the page's composition.
void apply_atlas_layout(CollectionView& page);

// Empties a layout without destroying anything: each widget is hidden, each
// sub-layout handed to a new hidden widget owned by `owner`.
void detach_layout(QLayout& layout, QWidget& owner);

}  // namespace lorvane::ui
