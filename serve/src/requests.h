// What the service needs to know of a request text and of the library's
// answer to it, without answering it: the operation it names, the elements
// of a batch, and the HTTP status of an envelope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_message.h"

namespace bv::serve {

inline constexpr std::size_t kMaxBatchRequests = 1000;

// The library's answers that a client should retry after a while: the
// engine is full, not wrong. They are answered 503 with Retry-After.
inline constexpr std::string_view kRetryMessages[] = {
    "pending decision limit reached",
    "encounter decision limit reached; commit required",
};
// The library's answer to feedback for a decision a commit has discarded.
inline constexpr std::string_view kStaleDecisionMessage = "unknown, stale or already consumed decision";

// The operation a request text names ("op" of the object form, the first
// element of the array form), or nothing for a text the engine will refuse.
std::optional<std::string> operation_of(std::string_view text);
// Whether an operation can change an engine (inspect and snapshot cannot).
bool changes_state(std::string_view operation);

// The texts of a batch's elements, byte for byte as sent, or nothing when
// the body is not an array of at most kMaxBatchRequests choose and feedback
// requests.
std::optional<std::vector<std::string_view>> split_batch(std::string_view body);

// Whether an envelope says "ok":true, and the message of one that does not.
bool envelope_ok(std::string_view envelope);
std::string envelope_error(std::string_view envelope);
// The decision id of a successful choose's envelope, 0 for any other.
std::uint64_t decision_id_of(std::string_view envelope);

// The envelope as the HTTP answer: 200 for ok, 503 with Retry-After for the
// retry messages, 422 for every other refusal.
HttpReply envelope_reply(std::string envelope);
int envelope_status(std::string_view envelope);

}  // namespace bv::serve
