// The card-data service's two routes, which a development build of the
// client reaches on this server: the card list of the sample universe and a
// 256-pixel picture of each of its cards, drawn here from the card's data
// (support/card_picture.h).
#include <memory>
#include <string>
#include <string_view>

#include "account/published/publication_kit.h"
#include "base/json.h"
#include "cards/metadata/card_collection.h"
#include "devserver/dev_server.h"
#include "devserver/routes/routes.h"
#include "support/card_picture.h"
#include "support/fixtures.h"

namespace lorvane::devserver {

void add_card_data_routes(const RouteAdder& add, DevState& /*state*/) {
    const auto list = std::make_shared<const std::string>(
        test::read_file(test::shared_fixture(account::test_kit::CARDS_240397)));
    add("GET", std::string(cards::CARD_LIST_PATH), [list](const test::LoggedRequest&) {
        return test::Answer{.body = *list, .content_type = "application/json", .server_gzip = true};
    });
    // One route per card of the list; each picture is drawn when asked for
    // (the client keeps what it got in its own art cache).
    const Value rows = parse_json(*list);
    for (const Value& row : rows.items()) {
        const Value* id = row.find("id");
        if (id == nullptr || !id->is_string() || id->as_string().empty()) continue;
        const auto face = std::make_shared<const test::CardFace>(test::card_face(row));
        add("GET", std::string(cards::CARD_ART_PATH) + id->as_string() + ".png", [face](const test::LoggedRequest&) {
            return test::Answer{.body = test::card_picture_png(*face), .content_type = "image/png"};
        });
    }
}

}  // namespace lorvane::devserver
