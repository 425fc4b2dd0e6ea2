#include "store/database/cache_table.h"

#include <algorithm>

#include "base/error.h"
#include "base/json.h"
#include "store/database/sqlite.h"

namespace lorvane::store {

std::int64_t put_cache_body(Connection& connection, std::string_view key, std::string_view body) {
    Statement statement = connection.prepare(
        "INSERT INTO cache (key, body) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET body = excluded.body "
        "WHERE cache.body IS NOT excluded.body");
    statement.bind(1, key).bind(2, body).run();
    return connection.changes();
}

std::map<std::string, std::string> read_cache_bodies(Connection& connection, std::span<const std::string> keys) {
    std::map<std::string, std::string> bodies;
    for (std::size_t start = 0; start < keys.size(); start += MAX_IDS_PER_STATEMENT) {
        const std::size_t count = std::min(MAX_IDS_PER_STATEMENT, keys.size() - start);
        Statement statement =
            connection.prepare("SELECT key, body FROM cache WHERE key IN " + placeholder_list(count));
        for (std::size_t i = 0; i < count; ++i) statement.bind(static_cast<int>(i) + 1, keys[start + i]);
        while (statement.step()) {
            bodies.emplace(std::string(statement.column_text(0)), std::string(statement.column_text(1)));
        }
    }
    return bodies;
}

std::optional<Value> read_cache_member(Connection& connection, std::string_view key, std::string_view member) {
    // json_each walks only the top level of the body; the last of two equal
    // member names wins, as in the decoder. A body that is no object has no
    // member: an array's keys are numbers and a scalar's is null, and neither
    // equals the bound text. The body is parsed once, by json_each alone.
    Statement statement = connection.prepare(
        "SELECT j.type, j.value FROM cache, json_each(cache.body) AS j WHERE cache.key = ? AND j.key = ?");
    statement.bind(1, key);
    statement.bind(2, member);
    std::optional<Value> found;
    while (statement.step()) {
        const std::string_view type = statement.column_text(0);
        if (type == "null") {
            found = Value();
        } else if (type == "true" || type == "false") {
            found = Value(type == "true");
        } else if (type == "integer") {
            found = Value(statement.column_int64(1));
        } else if (type == "real") {
            found = Value(statement.column_double(1));
        } else if (type == "text") {
            found = Value(std::string(statement.column_text(1)));
        } else {
            found = parse_json(statement.column_text(1));
        }
    }
    return found;
}

Value decode_cache_body(std::string_view key, std::string_view body) {
    try {
        return parse_json(body);
    } catch (const ValueError&) {
        throw ValueError(std::string(CACHE_VALUE_DAMAGED) + std::string(key));
    }
}

}  // namespace lorvane::store
