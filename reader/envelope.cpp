/*
 * Gathers an answer's fixed fields and its command members separately, then joins them into one
 * map that is encoded as the printed line and exit status. An answer starts out attached or
 * failed; a later fail can turn it into an error, and nothing here sets it back to ok.
 */
#include "reader/envelope.h"

#include <utility>

#include "base/json.h"

namespace lorvane::reader {

Envelope Envelope::attached(std::string_view source, std::string_view region) {
    Envelope envelope;
    envelope.source_ = std::string(source);
    envelope.region_ = std::string(region);
    return envelope;
}

Envelope Envelope::failure(std::string_view error) {
    Envelope envelope;
    envelope.fail(error);
    return envelope;
}

void Envelope::fail(std::string_view error) {
    ok_ = false;
    error_ = std::string(error);
}

void Envelope::add(std::string key, Value value) { members_.emplace_back(std::move(key), std::move(value)); }

Value Envelope::to_value() const {
    std::vector<Value::Entry> entries;
    entries.reserve(members_.size() + 4);
    entries.emplace_back("ok", ok_);
    if (error_) entries.emplace_back("error", *error_);
    if (source_) entries.emplace_back("source", *source_);
    if (region_) entries.emplace_back("region", *region_);
    entries.insert(entries.end(), members_.begin(), members_.end());
    return Value::map(std::move(entries));
}

ReaderOutput encode(const Envelope& envelope) noexcept {
    try {
        std::string line = write_json(envelope.to_value(), JsonFormat::compact());
        line += '\n';
        return {std::move(line), envelope.ok() ? 0 : 1};
    } catch (...) {
    }
    // The fallback text allocates too, so it has its own try; if that also throws, the output is
    // empty, without even the LF, and the status is still 1.
    try {
        return {std::string(ENCODING_FAILED_LINE) + '\n', 1};
    } catch (...) {
        return {{}, 1};
    }
}

}  // namespace lorvane::reader
