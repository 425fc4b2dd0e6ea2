#pragma once

// The account server's history-import protocol: the session (start and
// finish) and the sending of one part, as a batch request or, in the
// object-storage variant, as a gzip object PUT to a presigned ticket.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/server/account_call.h"
#include "base/value.h"
#include "net/signed_object_transfer.h"

namespace lorvane::store {

inline constexpr std::string_view HISTORY_START_PATH = "/imports/hdt/start";
inline constexpr std::string_view HISTORY_BATCH_PATH = "/imports/hdt/batch";
inline constexpr std::string_view HISTORY_FINISH_PATH = "/imports/hdt/finish";
inline constexpr std::string_view HISTORY_R2_TICKET_PATH = "/imports/hdt/r2-ticket";
inline constexpr std::string_view HISTORY_R2_CONFIRM_PATH = "/imports/hdt/r2-confirm";
inline constexpr std::string_view HISTORY_R2_FINISH_PATH = "/imports/hdt/r2-finish";

// The gzip member of the bytes at level 6 with modification time 0, no file
// name and the "unknown" system byte: the same input always gives the same
// bytes.
[[nodiscard]] std::string history_part_gzip(std::string_view raw);

class HistoryUploadSessionClient {
public:
    explicit HistoryUploadSessionClient(account::AccountCall call);

    [[nodiscard]] Value start() const;
    Value finish(std::string_view import_id, std::int64_t total_batches, bool direct) const;

private:
    account::AccountCall call_;
};

class HistoryPartUploader {
public:
    HistoryPartUploader(account::AccountCall call, net::SignedObjectTransfer transfer);

    // The number of matches the server rejected (0 when it names none).
    std::int64_t submit(std::string_view import_id, std::int64_t index, const std::vector<Value>& part,
                        bool direct) const;

private:
    account::AccountCall call_;
    net::SignedObjectTransfer transfer_;
};

}  // namespace lorvane::store
