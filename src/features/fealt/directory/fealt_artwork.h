#pragma once

// The artwork kind of a Fealt class name.

#include <string>
#include <string_view>

namespace lorvane::fealt {

struct FealtArtwork {
    // "class" for one of the eleven class keys, "neutral" otherwise.
    std::string kind;
    // The name in upper case without blanks.
    std::string class_name;

    friend bool operator==(const FealtArtwork&, const FealtArtwork&) = default;
};

[[nodiscard]] FealtArtwork select_fealt_artwork(std::string_view class_name);

}  // namespace lorvane::fealt
