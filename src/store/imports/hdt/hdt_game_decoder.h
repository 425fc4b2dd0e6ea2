#pragma once

// HdtGameDecoder turns one HDT `Game` element into a normalised local history
// record, without any input or output. Only the fields named here leave the
// element: everything else a game holds (server details with their
// passwords, player names, replay file names) never reaches a record, an
// error text or a log.

#include <optional>
#include <string>
#include <string_view>

#include "base/iso_time.h"
#include "base/value.h"
#include "contract/clock.h"
#include "store/imports/hdt/hdt_xml_stream_reader.h"
#include "store/records/match_record.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::store {

inline constexpr std::string_view HDT_SOURCE = "hdt-local";
inline constexpr std::string_view HDT_CLASSIFICATION_STATUS = "local-import";
inline constexpr std::string_view HDT_NO_RESULT = "No completed win/loss/draw result";
// "Invalid " + the list's element name + " card/count".
inline constexpr std::string_view HDT_INVALID_CARDS_PREFIX = "Invalid ";
inline constexpr std::string_view HDT_INVALID_CARDS_SUFFIX = " card/count";
inline constexpr std::string_view HDT_BUILD_PREFIX = "HDT build ";

class HdtGameDecoder {
public:
    // A naive start time is read in the zone (the local zone when none, found
    // once here); normalisation reads the clock's wall time in the same zone.
    explicit HdtGameDecoder(const date::time_zone* zone = nullptr,
                            contract::TimeBucketClock clock = contract::SYSTEM_CLOCK);

    // The normalised record of one game, or a ValueError (the identity's,
    // the time reader's, the number reader's, the texts above, or
    // normalisation's).
    [[nodiscard]] Value decode(const HdtNode& game, std::string_view deck_name,
                               std::optional<UtcTime> start = std::nullopt) const;
    // The game's row as read, before normalising (the decoder's own
    // refusals are raised alike): decode() gives normalize_record of it.
    [[nodiscard]] Value row(const HdtNode& game, std::string_view deck_name,
                            std::optional<UtcTime> start = std::nullopt) const;
    // The game's start time in UTC from its direct `StartTime`.
    [[nodiscard]] UtcTime timestamp(const HdtNode& game) const;

    // The stripped text of the first direct child of that name; when that is
    // empty or missing, the element's own attribute of the name; else the
    // fallback.
    [[nodiscard]] static std::string text(const HdtNode& node, std::string_view name,
                                          std::string_view fallback = "");
    // The first direct child of that name gives its stripped text (the
    // fallback when it is empty); without such a child the element's own
    // attribute, else the fallback.
    [[nodiscard]] static std::string direct_text(const HdtNode& node, std::string_view name,
                                                 std::string_view fallback = "");

private:
    [[nodiscard]] ImportedGameRow read_row(const HdtNode& game, std::string_view deck_name,
                                           std::optional<UtcTime> start) const;

    const date::time_zone* zone_;
    contract::TimeBucketClock clock_;
};

}  // namespace lorvane::store
