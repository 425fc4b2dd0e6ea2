#pragma once

// The JSON writer's appending forms, for writers that put a larger text
// together piece by piece (a line of many members written one by one).

#include <string>
#include <string_view>

#include "base/json.h"

namespace lorvane {

// write_json(value, format) appended to `out`. On an error `out` may hold
// part of the value.
void append_json(std::string& out, const Value& value, const JsonFormat& format = {});
// The JSON string of `text`, as write_json writes a text Value, appended to `out`.
void append_json_text(std::string& out, std::string_view text, const JsonFormat& format = {});

}  // namespace lorvane
