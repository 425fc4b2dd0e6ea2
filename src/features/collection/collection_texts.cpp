/*
 * Joins the service origins kept by the cards library with the endpoint paths; the art address
 * still carries its {card_id} placeholder.
 */
#include "features/collection/collection_texts.h"

#include "cards/metadata/card_collection.h"

namespace lorvane::collection {

std::string metadata_url() { return cards::default_card_metadata_origin() + std::string(cards::CARD_LIST_PATH); }

std::string art_url() { return cards::default_card_art_origin() + std::string(ART_PATH_TEMPLATE); }

std::string_view user_agent() { return cards::CARD_DATA_USER_AGENT; }

}  // namespace lorvane::collection
