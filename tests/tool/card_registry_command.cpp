// card-registry CARD-LIST --universe N --uid UID --patch P [--profile DIR]
// makes the patch collection of the list's collectible cards in ascending
// dbf id order, validates it and prints the card registry built with the
// profile's capture index (the shipped catalog without --profile) and no
// timeline, as one compact JSON line. An empty --uid is allowed.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "account/published/card_collection_sync.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "cards/universe/universe_validation.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

// Returns the exit code 2 as well as printing, so a caller can hand a bad command line straight
// back with one return.
int card_registry_usage() {
    std::cerr << "usage: card-registry CARD-LIST --universe N --uid UID --patch P [--profile DIR]\n";
    return 2;
}

// Reports an unreadable file by throwing a ValueError with the path and the system's error text.
// Nothing in this command catches it, so it leaves the command function.
Value card_registry_read_json_file(const std::string& path) {
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + path + ": " + std::strerror(file.error));
    return lorvane::parse_json(file.bytes);
}

// The card ids of the collectible rows, in ascending dbf id order.
std::vector<std::string> collectible_ids(const Value& list) {
    struct Card {
        std::int64_t dbf_id;
        std::string id;
    };
    std::vector<Card> cards;
    for (const Value& row : list.items()) {
        // Only a value equal to true counts; a row with any other value is left out.
        if (!(row["collectible"] == Value(true))) continue;
        // A dbfId that cannot be read as an integer becomes 0, so the card is kept and sorts ahead
        // of positive ids instead of being dropped.
        cards.push_back({lorvane::read_int(row["dbfId"]).value_or(0), row["id"].as_string()});
    }
    // The stable sort keeps list order among equal dbf ids, including those that fell back to 0,
    // so the same list gives the same sequence. That sequence is what gets hashed and listed in
    // the payload.
    std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) { return a.dbf_id < b.dbf_id; });
    std::vector<std::string> ids;
    ids.reserve(cards.size());
    for (Card& card : cards) ids.push_back(std::move(card.id));
    return ids;
}

int card_registry_command(const lorvane::tool::Args& args) {
    if (args.empty()) return card_registry_usage();
    std::optional<std::int64_t> universe;
    std::optional<std::string> uid;
    std::optional<std::string> patch;
    std::optional<std::filesystem::path> profile;
    // Options come in pairs after the list path. For LIST --universe 4 --uid there are four
    // arguments, so at i = 3 the value would be index 4 and the usage is printed. A repeated
    // option overwrites the earlier value.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return card_registry_usage();
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == "--universe") {
            universe = lorvane::read_int(Value(value));
            if (!universe) return card_registry_usage();
        } else if (option == "--uid") {
            uid = value;
        } else if (option == "--patch") {
            patch = value;
        } else if (option == "--profile") {
            profile = value;
        } else {
            return card_registry_usage();
        }
    }
    // Tests whether the options were given, not what they hold, which is how an empty uid gets
    // through. The list is read only after this check.
    if (!universe || !uid || !patch) return card_registry_usage();

    const std::vector<std::string> ids = collectible_ids(card_registry_read_json_file(args[0]));
    const std::string hash = lorvane::cards::collection_hash(ids);
    const auto count = static_cast<std::int64_t>(ids.size());
    Value::Items cards(ids.begin(), ids.end());
    // The universe, patch, count and hash appear in both active_patch and collection, filled from
    // the same variables so that the two halves agree. Universe 4 with patch 12 gives the key
    // universes/4/cards/patches/12/collection.json.
    const Value payload = Value::map({
        {"ok", true},
        {"active_universe",
         Value::map({{"universe_id", *universe}, {"universe_uid", *uid}, {"type", "active_universe"}})},
        {"active_patch", Value::map({
                             {"universe_id", *universe},
                             {"type", "active_patch"},
                             {"patch_number", *patch},
                             {"card_count", count},
                             {"collection_hash", hash},
                             {"collection_key", "universes/" + std::to_string(*universe) + "/cards/patches/" +
                                                    *patch + "/collection.json"},
                         })},
        {"collection", Value::map({
                           {"type", "patch_collection"},
                           {"universe_id", *universe},
                           {"patch_number", *patch},
                           {"card_count", count},
                           {"collection_hash", hash},
                           {"cards", Value::list(std::move(cards))},
                       })},
    });
    // Validation comes first because the registry is built from the validated collection, not from
    // the raw payload.
    const lorvane::cards::ValidatedPatchCollection collection = lorvane::cards::validate_patch_collection(payload);
    const Value registry =
        lorvane::account::build_card_registry(collection, Value(), lorvane::account::capture_metadata_index(profile));
    std::cout << lorvane::write_json(registry, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("card-registry", card_registry_command);
