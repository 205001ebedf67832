/*
 * Turns one request text into one response text. Responder::request checks the size, answer()
 * reads the text into a Request, and std::visit picks the run() overload for the operation it
 * holds. That overload calls the engine and writes its result between the opening and closing
 * parts of the success envelope; a failure at any stage gives an error envelope instead.
 */
#include <memory>
#include <variant>

#include "bv/protocol/documents_writer.h"
#include "bv/messages.h"
#include "bv/protocol/envelope.h"
#include "bv/json/writer.h"
#include "bv/protocol/request.h"
#include "bv/protocol/responder.h"
#include "bv/test_hooks.h"

namespace bv {

namespace {

// Each runs one operation; on success it writes its result document into `data`.
Status run(Responder& responder, const ChooseRequest& r, JsonWriter& data) {
  Result<Decision> decision = responder.engine.choose(r.role, r.context, r.allowed, r.baseline);
  if (!decision.ok()) return std::move(decision).error();
  // Made at the first successful choose and kept in the responder, so later decisions share it.
  if (responder.recent_probabilities == nullptr) responder.recent_probabilities = std::make_unique<RecentDoubles>();
  write_decision(data, decision.value(), *responder.recent_probabilities);
  return {};
}

Status run(Responder& responder, const FeedbackRequest& r, JsonWriter& data) {
  // A false value here is still a success and is answered as "accepted":false; only an error from
  // the engine becomes an error envelope.
  Result<bool> accepted = responder.engine.feedback(r.decision_id, r.observed, r.reward);
  if (!accepted.ok()) return std::move(accepted).error();
  data.literal("{\"accepted\":");
  data.boolean(accepted.value());
  data.put('}');
  return {};
}

// Commit, age, inspect and restore answer with the inspection of the engine
// after them, written straight from its state.
Status run(Responder& responder, const CommitRequest&, JsonWriter& data) {
  BV_TRY(responder.engine.commit_encounter());
  write_inspection(data, responder.engine);
  return {};
}

Status run(Responder& responder, const InspectRequest&, JsonWriter& data) {
  write_inspection(data, responder.engine);
  return {};
}

Status run(Responder& responder, const SnapshotRequest&, JsonWriter& data) {
  Result<Snapshot> snapshot = responder.engine.snapshot();
  if (!snapshot.ok()) return std::move(snapshot).error();
  write_snapshot(data, snapshot.value());
  return {};
}

// Takes the request by non-const reference so that the snapshot can be moved into the engine; the
// request's snapshot must not be used afterwards.
Status run(Responder& responder, RestoreRequest& restore, JsonWriter& data) {
  BV_TRY(responder.engine.load(std::move(restore.snapshot)));
  write_inspection(data, responder.engine);
  return {};
}

Status run(Responder& responder, const AgeRequest& age, JsonWriter& data) {
  BV_TRY(responder.engine.age_scores(age.steps));
  write_inspection(data, responder.engine);
  return {};
}

// Reads the request into the responder's buffers and runs it.
OwnedText answer(Responder& responder, std::string_view text) {
  Request request;
  Status read = read_request(text, responder.scratch, request);
  // Only faults in reading get the prefix; an error from the engine is passed on with its message
  // alone.
  if (!read.ok()) return error_envelope(kInvalidRequestPrefix, read.error().message);
#ifdef BV_TEST_HOOKS
  if (test_hooks::before_dispatch != nullptr) test_hooks::before_dispatch(text);
#endif
  JsonWriter out;
  out.literal(kDataOpen);
  Status ran = std::visit([&](auto& operation) { return run(responder, operation, out); }, request);
  // `out` already holds the envelope's opening here. It is dropped, and error_envelope builds its
  // text in a writer of its own.
  if (!ran.ok()) return error_envelope(ran.error().message);
  out.literal(kOkClose);
  return out.take();
}

}  // namespace

OwnedText Responder::request(std::string_view text) {
  if (text.size() > kRequestLimitBytes) return error_envelope(kRequestSizeMessage);
  OwnedText response = answer(*this, text);
  // Reset only after answer() has returned, since the request it runs may still view the scratch
  // buffers.
  scratch.reset();
  return response;
}

}  // namespace bv
