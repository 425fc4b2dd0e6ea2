#pragma once

// Card-data hosts for a main window under test that must reach no outside
// service: the card list and art origins point at a closed loopback port,
// so every download the window starts fails at once.

#include <memory>

#include "cards/metadata/card_collection.h"

namespace lorvane::test {

inline std::shared_ptr<const cards::CardDataOptions> offline_card_data() {
    auto options = std::make_shared<cards::CardDataOptions>();
    options->metadata_origin = "https://127.0.0.1:9";
    options->art_origin = options->metadata_origin;
    return options;
}

}  // namespace lorvane::test
