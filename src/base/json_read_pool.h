#pragma once

// JsonReadPool: the JSON reader of many similar texts in a row.

#include <memory>
#include <string_view>

#include "base/value.h"

namespace lorvane {

// What the documents of one long read of similar texts repeat (the stored
// records of a history: their classes, formats, deck lists and masks, their
// member names in one order), held once for the whole read. The pool's parse
// answers the Values parse_json answers; equal texts, empty lists and empty
// maps among them are then one shared value, and maps of the keys of
// the last document's top-level map share its lookup index. A pool serves one
// thread at a time and is dropped once the read is over.
class JsonReadPool {
public:
    JsonReadPool();
    ~JsonReadPool();
    JsonReadPool(const JsonReadPool&) = delete;
    JsonReadPool& operator=(const JsonReadPool&) = delete;

    // parse_json(text), with what this pool holds.
    [[nodiscard]] Value parse(std::string_view text);

    // What the pool holds; only the reader knows it.
    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace lorvane
