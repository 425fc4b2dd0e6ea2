#include "store/uploads/history_upload_session.h"

#include <zlib.h>

#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"

namespace lorvane::store {
namespace {

std::int64_t rejected(const Value& answer) {
    return answer.is_map() ? read_int(answer["rejected"]).value_or(0) : 0;
}

}  // namespace

std::string history_part_gzip(std::string_view raw) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw StateError("Could not start the gzip encoder");
    }
    gz_header header{};
    header.time = 0;
    header.os = 255;
    header.name = Z_NULL;
    header.extra = Z_NULL;
    header.comment = Z_NULL;
    std::string out;
    int result = deflateSetHeader(&stream, &header);
    if (result == Z_OK) {
        out.resize(deflateBound(&stream, static_cast<uLong>(raw.size())) + 32);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
        stream.avail_in = static_cast<uInt>(raw.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        result = deflate(&stream, Z_FINISH);
    }
    const uLong written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw StateError("Could not gzip the history part");
    out.resize(written);
    return out;
}

HistoryUploadSessionClient::HistoryUploadSessionClient(account::AccountCall call) : call_(std::move(call)) {}

Value HistoryUploadSessionClient::start() const {
    return call_("POST", HISTORY_START_PATH, Value::map({}));
}

Value HistoryUploadSessionClient::finish(std::string_view import_id, std::int64_t total_batches, bool direct) const {
    return call_("POST", direct ? HISTORY_R2_FINISH_PATH : HISTORY_FINISH_PATH,
                 Value::map({{"import_id", std::string(import_id)}, {"total_batches", total_batches}}));
}

HistoryPartUploader::HistoryPartUploader(account::AccountCall call, net::SignedObjectTransfer transfer)
    : call_(std::move(call)), transfer_(std::move(transfer)) {}

std::int64_t HistoryPartUploader::submit(std::string_view import_id, std::int64_t index,
                                         const std::vector<Value>& part, bool direct) const {
    if (!direct) {
        return rejected(call_("POST", HISTORY_BATCH_PATH,
                              Value::map({{"import_id", std::string(import_id)},
                                          {"batch_index", index},
                                          {"matches", Value::list(part)}})));
    }
    const std::string raw = write_json(Value::list(part), JsonFormat::compact());
    const std::string data = history_part_gzip(raw);
    MutableValue descriptor = thaw(net::SignedObjectTransfer::descriptor(data));
    descriptor["raw_bytes"] = MutableValue(static_cast<std::int64_t>(raw.size()));
    descriptor["match_count"] = MutableValue(static_cast<std::int64_t>(part.size()));
    const Value ticket = call_("POST", HISTORY_R2_TICKET_PATH,
                               Value::map({{"import_id", std::string(import_id)},
                                           {"part_index", index},
                                           {"descriptor", freeze(std::move(descriptor))}}));
    transfer_.upload(ticket, data);
    return rejected(call_("POST", HISTORY_R2_CONFIRM_PATH,
                          Value::map({{"import_id", std::string(import_id)}, {"part_index", index}})));
}

}  // namespace lorvane::store
