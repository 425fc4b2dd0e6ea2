#include "devserver/sample_kit.h"

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "account/published/publication_kit.h"
#include "cards/masks/wire_mask.h"
#include "cards/real_card_data.h"
#include "engine/support/real_meta.h"
#include "support/fixtures.h"

namespace lorvane::devserver {

namespace {

// "YYYY-MM-DDTHH:MM:SSZ" of a moment.
std::string sample_kit_utc_text(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

Value sample_kit_changed(const Value& map, std::vector<Value::Entry> changes) {
    return account::test_kit::changed(map, std::move(changes));
}

// The statistics fixture of universe 13 whose deck rows carry real 30-card
// lists of their archetype's class (cycling through the class's lists); an
// archetype of a class without a real list keeps no deck rows.
Value sample_kit_stats(std::int64_t mask_bits) {
    const Value meta = test::real_meta_artifact();
    std::map<std::string, std::vector<const cards::test_support::RealDeck*>> lists_by_class;
    for (const auto& deck : cards::test_support::real_decks()) lists_by_class[deck.class_name].push_back(&deck);

    std::map<std::int64_t, std::string> class_of_archetype;
    for (const Value& row : meta["archetypes"].items()) {
        class_of_archetype[row.items()[0].as_int()] = row.items()[1].as_string();
    }
    std::map<std::string, std::size_t> next_of_class;
    std::set<std::int64_t> kept_decks;
    Value::Items deck_rows;
    for (const Value& row : meta["decks"].items()) {
        Value::Items cells = row.items();
        const std::string& class_name = class_of_archetype[cells[1].as_int()];
        const auto lists = lists_by_class.find(class_name);
        if (lists == lists_by_class.end()) continue;
        std::size_t& next = next_of_class[class_name];
        const auto* deck = lists->second[next++ % lists->second.size()];
        cells[2] = Value(cards::WireMaskCodec::to_base64(deck->mask, Value(mask_bits)));
        kept_decks.insert(cells[0].as_int());
        deck_rows.push_back(Value::list(std::move(cells)));
    }

    std::vector<Value::Entry> windows;
    for (const auto& [window, blocks] : meta["stats"].as_map().entries()) {
        std::vector<Value::Entry> kept_blocks;
        for (const auto& [block, rows] : blocks.as_map().entries()) {
            Value::Items d_rows;
            for (const Value& d : rows["d"].items()) {
                if (kept_decks.count(d.items()[0].as_int()) != 0) d_rows.push_back(d);
            }
            kept_blocks.emplace_back(block, sample_kit_changed(rows, {{"d", Value::list(std::move(d_rows))}}));
        }
        windows.emplace_back(window, Value::map(std::move(kept_blocks)));
    }
    return sample_kit_changed(meta, {{"universe_id", SAMPLE_UNIVERSE_ID},
                                     {"stats", Value::map(std::move(windows))},
                                     {"decks", Value::list(std::move(deck_rows))}});
}

}  // namespace

DevSampleKit::DevSampleKit(std::chrono::system_clock::time_point made)
    : runtime_(test::PublishedRuntime::from_card_list(test::shared_fixture(account::test_kit::CARDS_240397),
                                                      SAMPLE_UNIVERSE_ID, SAMPLE_UNIVERSE_UID, SAMPLE_PATCH)) {
    const std::int64_t mask_bits = 2 * runtime_.card_count();
    runtime_.set_timeline(Value::map({
        {"universe_id", SAMPLE_UNIVERSE_ID},
        {"collection_hash", runtime_.collection_hash()},
        {"bootstrap", Value::map({{"patch_number", SAMPLE_PATCH},
                                  {"effective_at", sample_kit_utc_text(made - std::chrono::hours(24 * 30))}})},
        {"patches", Value::list({})},
    }));
    stats_ = sample_kit_stats(mask_bits);
    runtime_.set_stats(SAMPLE_STATS_VERSION, stats_);
    classifier_ = sample_kit_changed(account::test_kit::classifier_of(SAMPLE_UNIVERSE_ID, SAMPLE_CLASSIFIER_VERSION),
                                     {{"mask_bits", mask_bits}});
    runtime_.add_classifier(SAMPLE_CLASSIFIER_VERSION, classifier_);
    observer_ = account::test_kit::observer_of(SAMPLE_UNIVERSE_ID);
}

}  // namespace lorvane::devserver
