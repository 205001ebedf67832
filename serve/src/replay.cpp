#include "replay.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bv/tools_api.h"
#include "requests.h"

namespace bv::serve {
namespace {

// Requests in one batch of the pipeline, and batches read ahead of the
// engine: about 60 MB of rows for long answers.
constexpr std::uint64_t kBatchRequests = 1024;
constexpr std::size_t kBatchesAhead = 16;

struct Row {
  std::uint64_t seq = 0;
  std::string_view request;
  std::string_view response;
  // A choose read in the plain shape: the engine thread runs it and a
  // reading thread writes its answer. Any other request is answered whole
  // by the engine thread.
  bool plain = false;
  ChooseRequest choose;
};

struct Batch {
  std::string texts;  // every row's request and response, side by side
  std::vector<Row> rows;
  std::vector<std::string_view> allowed;
  std::vector<Result<Decision>> decisions;  // one for each row the engine ran, in order
  std::size_t applied = 0;  // the rows the engine ran, from the first

  void clear() {
    texts.clear();
    rows.clear();
    allowed.clear();
    decisions.clear();
    applied = 0;
  }
};

// Reads the rows of a part of the log into one batch, then the chooses in
// them.
Status read_batch(Store& store, std::string_view engine, std::uint64_t after, std::uint64_t upto, Batch& batch,
                  RequestScratch& scratch) {
  struct Place {
    std::uint64_t seq;
    std::size_t request, request_size, response_size;
  };
  std::vector<Place> places;
  BV_TRY(store.requests_between(engine, after, upto, [&](std::uint64_t seq, std::string_view request,
                                                          std::string_view response) {
    places.push_back(Place{seq, batch.texts.size(), request.size(), response.size()});
    batch.texts.append(request).append(response);
    return true;
  }));
  std::vector<std::pair<std::size_t, std::size_t>> allowed_places;
  batch.rows.resize(places.size());
  allowed_places.resize(places.size());
  const std::string_view texts = batch.texts;
  for (std::size_t i = 0; i < places.size(); ++i) {
    Row& row = batch.rows[i];
    row.seq = places[i].seq;
    row.request = texts.substr(places[i].request, places[i].request_size);
    row.response = texts.substr(places[i].request + places[i].request_size, places[i].response_size);
    row.plain = read_plain_choose(row.request, scratch, row.choose);
    if (row.plain) {
      allowed_places[i] = {batch.allowed.size(), row.choose.allowed.size()};
      batch.allowed.insert(batch.allowed.end(), row.choose.allowed.begin(), row.choose.allowed.end());
    }
    scratch.reset();
  }
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (!batch.rows[i].plain) continue;
    batch.rows[i].choose.allowed = std::span<const std::string_view>(batch.allowed.data() + allowed_places[i].first,
                                                                     allowed_places[i].second);
  }
  return {};
}

// The first row of a batch whose answer differs from the stored one, among
// the chooses the engine ran; 0 when there is none.
std::uint64_t first_difference(const Batch& batch, RecentDoubles& recent) {
  std::size_t decision = 0;
  for (std::size_t i = 0; i < batch.applied; ++i) {
    const Row& row = batch.rows[i];
    if (!row.plain) continue;
    if (choose_answer(batch.decisions[decision++], recent).view() != row.response) return row.seq;
  }
  return 0;
}

// The threads beside the engine's: this process's cores less one, at most
// three, at least one.
std::size_t helper_threads() {
  cpu_set_t set;
  std::size_t cores = 4;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<std::size_t>(CPU_COUNT(&set));
  return std::clamp<std::size_t>(cores, 2, 4) - 1;
}

// The pipeline's shared state, under one lock.
class Pipeline {
 public:
  Pipeline(std::string path, std::string engine, std::uint64_t after, std::uint64_t upto)
      : path_(std::move(path)), engine_(std::move(engine)), after_(after), upto_(upto),
        batches_((upto - after + kBatchRequests - 1) / kBatchRequests), limit_(batches_.size()) {}

  std::size_t size() const { return batches_.size(); }

  // A reading thread: reads batches ahead of the engine and checks the
  // answers of the batches it ran.
  void help() {
    Store store;
    Status opened = store.open(path_, SyncLevel::normal);
    if (opened.ok()) opened = store.map_for_reading();
    if (!opened.ok()) return fail(std::move(opened).error());
    RequestScratch scratch;
    RecentDoubles recent;
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !to_check_.empty() || can_read() || finished(); });
      if (!to_check_.empty()) {
        const std::size_t k = to_check_.front();
        to_check_.pop_front();
        std::unique_ptr<Batch> batch = std::move(batches_[k]);
        lock.unlock();
        const std::uint64_t differs = first_difference(*batch, recent);
        batch->clear();
        lock.lock();
        spare_.push_back(std::move(batch));
        if (differs != 0) differ(k, differs);
      } else if (can_read()) {
        const std::size_t k = next_read_++;
        std::unique_ptr<Batch> batch;
        if (!spare_.empty()) {
          batch = std::move(spare_.back());
          spare_.pop_back();
        }
        lock.unlock();
        if (!batch) batch = std::make_unique<Batch>();
        const std::uint64_t from = after_ + k * kBatchRequests;
        Status read = read_batch(store, engine_, from, std::min(from + kBatchRequests, upto_), *batch, scratch);
        lock.lock();
        if (!read.ok()) {
          failure_ = std::move(read).error();
          limit_ = 0;
        } else {
          batches_[k] = std::move(batch);
        }
        changed_.notify_all();
      } else {
        return;
      }
    }
  }

  // The engine's thread: batch k once it is read, or null when the replay
  // stops before it.
  Batch* read(std::size_t k) {
    std::unique_lock lock(mutex_);
    next_apply_ = k;
    changed_.notify_all();
    changed_.wait(lock, [&] { return k >= limit_ || batches_[k] != nullptr; });
    return k >= limit_ ? nullptr : batches_[k].get();
  }
  void applied(std::size_t k) {
    std::lock_guard lock(mutex_);
    to_check_.push_back(k);
    changed_.notify_all();
  }
  // The engine ran up to request `seq` of batch k, whose answer differs.
  void differ_at(std::size_t k, std::uint64_t seq) {
    std::lock_guard lock(mutex_);
    to_check_.push_back(k);
    differ(k, seq);
  }
  void give_up() {
    std::lock_guard lock(mutex_);
    gave_up_ = true;
    limit_ = 0;
    changed_.notify_all();
  }
  void engine_done() {
    std::lock_guard lock(mutex_);
    engine_done_ = true;
    changed_.notify_all();
  }

  // After every thread: the first request that answers differently (0 for
  // none), or the failure.
  bool gave_up() const { return gave_up_; }
  Result<std::uint64_t> outcome() const {
    if (failure_) return *failure_;
    return difference_;
  }

 private:
  void fail(Error error) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(error);
    limit_ = 0;
    changed_.notify_all();
  }
  // Batches after k need not be read or run: the replay stops at k.
  void differ(std::size_t k, std::uint64_t seq) {
    difference_ = difference_ == 0 ? seq : std::min(difference_, seq);
    limit_ = std::min(limit_, k + 1);
    changed_.notify_all();
  }
  bool can_read() const {
    return !engine_done_ && next_read_ < limit_ && next_read_ < next_apply_ + kBatchesAhead;
  }
  bool finished() const { return engine_done_ || limit_ == 0; }

  const std::string path_;
  const std::string engine_;
  const std::uint64_t after_, upto_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Batch>> batches_;
  std::deque<std::size_t> to_check_;
  // Batches checked, kept for their buffers: a new one would be new pages.
  std::vector<std::unique_ptr<Batch>> spare_;
  std::size_t next_read_ = 0, next_apply_ = 0, limit_;
  std::uint64_t difference_ = 0;
  std::optional<Error> failure_;
  bool gave_up_ = false, engine_done_ = false;
};

// Runs one batch on the engine, noting each answer in the slot's counters;
// false when the pipeline is to stop.
bool run_batch(Pipeline& pipeline, std::size_t k, Batch& batch, Responder& responder, EngineSlot& slot) {
  batch.decisions.reserve(batch.rows.size());
  for (Row& row : batch.rows) {
    ++batch.applied;
    if (row.plain) {
      const ChooseRequest& choose = row.choose;
      const Result<Decision>& decision = batch.decisions.emplace_back(
          responder.engine.choose(choose.role, choose.context, choose.allowed, choose.baseline));
      // The stored answer is this one, or the replay stops at it.
      if (decision.ok()) note_decision(slot, decision.value().decision_id, nullptr);
      continue;
    }
    // What bv_engine_request does at its boundary is its own: a text it
    // would cut at a NUL byte or refuse as not UTF-8 is left to it.
    if (row.request.find('\0') != std::string_view::npos || !is_valid_utf8(row.request)) {
      pipeline.give_up();
      return false;
    }
    const OwnedText answer = responder.request(row.request);
    if (answer.view().find('\0') != std::string_view::npos) {
      pipeline.give_up();
      return false;
    }
    if (answer.view() != row.response) {
      pipeline.differ_at(k, row.seq);
      return false;
    }
    if (const auto operation = operation_of(row.request)) note_answer(slot, *operation, row.request, row.response, nullptr);
  }
  pipeline.applied(k);
  return true;
}

// The engine thread's part: every batch in order, then the handle made from
// its snapshot at the commit.
std::optional<EngineHandle> run_engine(Pipeline& pipeline, Responder& responder, EngineSlot& slot,
                                       const std::string& config, std::uint64_t& replayed) {
  try {
    for (std::size_t k = 0; k < pipeline.size(); ++k) {
      Batch* batch = pipeline.read(k);
      if (batch == nullptr) break;
      const std::size_t rows = batch->rows.size();
      if (!run_batch(pipeline, k, *batch, responder, slot)) break;
      replayed += rows;
    }
  } catch (...) {
    // An internal fault of the engine is the C boundary's to report.
    pipeline.give_up();
  }
  pipeline.engine_done();
  if (pipeline.gave_up() || !responder.engine.at_clean_boundary()) return std::nullopt;
  const OwnedText snapshot = responder.request("{\"op\":\"snapshot\"}");
  auto handle = EngineHandle::create(config);
  if (!envelope_ok(snapshot.view()) || !handle.ok()) return std::nullopt;
  const std::string restored =
      handle.value().request("{\"op\":\"restore\",\"snapshot\":" + std::string(envelope_data(snapshot.view())) + "}");
  if (!envelope_ok(restored)) return std::nullopt;
  return std::move(handle).value();
}

// The number of the last commit request after `seq`, or `seq`.
Result<std::uint64_t> last_commit(Store& store, std::string_view engine, std::uint64_t seq) {
  std::uint64_t found = seq;
  BV_TRY(store.requests_back_to(engine, seq, [&](std::uint64_t at, std::string_view request) {
    if (!is_commit_request(request)) return true;
    found = at;
    return false;
  }));
  return found;
}

}  // namespace

Error differs_on_replay(std::string_view engine, std::uint64_t seq) {
  return Error{joined({"engine ", engine, ": request ", std::to_string(seq), " of the log answers differently on replay"})};
}

Result<std::optional<TypedReplay>> replay_to_last_commit(EngineSlot& slot, Store& store, const std::string& config,
                                                         const std::string* restore, std::uint64_t seq) {
  auto commit = last_commit(store, slot.name, seq);
  if (!commit.ok()) return std::move(commit).error();
  if (commit.value() == seq) return std::optional<TypedReplay>();
  auto engine = engine_of_config_text(config);
  if (!engine.ok()) return std::optional<TypedReplay>();
  Responder responder(std::move(engine).value());
  if (restore != nullptr && !envelope_ok(responder.request(*restore).view())) return std::optional<TypedReplay>();

  Pipeline pipeline(sqlite3_db_filename(store.handle(), "main"), slot.name, seq, commit.value());
  std::vector<std::thread> helpers;
  for (std::size_t i = 0; i < helper_threads(); ++i) helpers.emplace_back([&] { pipeline.help(); });
  TypedReplay replay;
  std::optional<EngineHandle> handle = run_engine(pipeline, responder, slot, config, replay.replayed);
  for (std::thread& helper : helpers) helper.join();

  auto outcome = pipeline.outcome();
  if (!outcome.ok()) return std::move(outcome).error();
  if (outcome.value() != 0) {
    return differs_on_replay(slot.name, outcome.value());
  }
  if (!handle) return std::optional<TypedReplay>();
  replay.handle = std::move(*handle);
  replay.last_seq = commit.value();
  return std::optional<TypedReplay>(std::move(replay));
}

}  // namespace bv::serve
