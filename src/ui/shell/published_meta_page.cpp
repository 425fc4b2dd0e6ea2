/*
 * Gives the empty inspector page its object name and the title assistive technology announces.
 */
#include "ui/shell/published_meta_page.h"

namespace lorvane::ui {

LeastPublishedMetaPage::LeastPublishedMetaPage(QWidget* parent) : PublishedMetaPage(parent) {
    setObjectName("publishedMetaPage");
    setAccessibleName(PUBLISHED_META_TITLE);
}

}  // namespace lorvane::ui
