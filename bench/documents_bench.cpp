// Document benchmarks on the largest engine (4096 trained cells): commit,
// inspect, ageing, snapshot and restore through the C interface; the JSON
// reader and the double writer on their own; an oversized restore.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bv.h"
#include "bv/json/reader.h"
#include "bv/json/writer.h"
#include "fixtures.h"

namespace bv_bench {

namespace {

// Commits and ageing steps decay every score by the factor 0.999. Over a long
// run that would drift the engine towards zero scores and uniform
// probabilities, so the trained state is restored every kResetEvery
// iterations, with the timer paused.
constexpr std::int64_t kResetEvery = 256;

// Decisions answered with feedback in each measured encounter of `commit`.
constexpr int kQueuedPerCommit = 16;

TrainedEngine& trained() {
  static TrainedEngine engine;
  return engine;
}

void add_bytes(benchmark::State& state, std::int64_t bytes) { state.SetBytesProcessed(bytes); }

// The commit of an encounter with queued evidence: kQueuedPerCommit decisions
// in different pairs, each answered with an observed reward. The choose and
// feedback requests run with the timer paused; only the commit request is
// timed. The pause costs well under a microsecond per iteration, against a
// commit that updates and then inspects all 4096 cells.
void commit_queued(benchmark::State& state) {
  TrainedEngine& t = trained();
  t.reset();
  BvEngine* engine = t.engine.get();
  std::vector<std::string> chooses;
  for (int k = 0; k < kQueuedPerCommit; ++k)
    chooses.push_back(choose_request(role_id(k % 32), context_id((k * 5) % 64), {action_id(0), action_id(1)}));

  std::int64_t bytes = 0;
  std::int64_t n = 0;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (++n % kResetEvery == 0) t.reset();
    for (int k = 0; k < kQueuedPerCommit; ++k) {
      std::uint64_t id = decision_id_of(call_ok(engine, chooses[k]));
      call_ok(engine, feedback_request(id, reward_for(static_cast<std::uint64_t>(n * kQueuedPerCommit + k))));
    }
    state.ResumeTiming();
    std::size_t length = 0;
    ok &= timed_request_ok(engine, "{\"op\":\"commit\"}", length);
    bytes += static_cast<std::int64_t>(length);
  }
  if (!ok) state.SkipWithError("a commit failed");
  add_bytes(state, bytes);
}

// The same request again and again on the trained engine, which it leaves
// as it was: inspect, snapshot, and a commit with nothing queued (no cell is
// updated, the cost is the inspection that answers it; for comparison with
// commit_queued only).
void repeated_request(benchmark::State& state, const char* request) {
  TrainedEngine& t = trained();
  t.reset();
  std::int64_t bytes = 0;
  for (auto _ : state) bytes += static_cast<std::int64_t>(timed_request(t.engine.get(), request));
  add_bytes(state, bytes);
}

void age_one_step(benchmark::State& state) {
  TrainedEngine& t = trained();
  t.reset();
  std::int64_t bytes = 0;
  std::int64_t n = 0;
  bool ok = true;
  for (auto _ : state) {
    if (++n % kResetEvery == 0) {
      state.PauseTiming();
      t.reset();
      state.ResumeTiming();
    }
    std::size_t length = 0;
    ok &= timed_request_ok(t.engine.get(), "{\"op\":\"age\",\"steps\":1}", length);
    bytes += static_cast<std::int64_t>(length);
  }
  if (!ok) state.SkipWithError("an age request failed");
  add_bytes(state, bytes);
}

// Restores the engine's own snapshot again and again; bytes are the request's.
void restore(benchmark::State& state) {
  TrainedEngine& t = trained();
  t.reset();
  const char* request = t.restore_request.c_str();
  bool ok = true;
  for (auto _ : state) {
    std::size_t length = 0;
    ok &= timed_request_ok(t.engine.get(), request, length);
  }
  if (!ok) state.SkipWithError("a restore failed");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.restore_request.size()));
  state.counters["request_bytes"] = static_cast<double>(t.restore_request.size());
}

// ---------------------------------------------------------------------------
// The JSON reader alone

// Cell objects in the snapshot's written form, one after another, until the
// text has `size` bytes or a few less.
std::string cells_text(std::size_t size, std::string head, const std::string& tail) {
  std::string out = std::move(head);
  out.reserve(size);
  for (std::uint64_t i = 0;; ++i) {
    std::string cell = std::string(i > 0 ? "," : "") + "{\"action\":\"" + action_id(static_cast<int>(i % 2)) +
                       "\",\"context\":\"" + context_id(static_cast<int>((i / 2) % 64)) + "\",\"role\":\"" +
                       role_id(static_cast<int>((i / 128) % 32)) + "\",\"samples\":" + std::to_string(3 + i % 7) +
                       ",\"score\":" + double_text(0.3 * reward_for(i)) + "}";
    if (out.size() + cell.size() + tail.size() > size) break;
    out += cell;
  }
  out += tail;
  return out;
}

void reader_2mib(benchmark::State& state) {
  TrainedEngine& t = trained();
  // A snapshot-shaped document: the trained engine's header fields around a
  // cell list grown to 2 MiB.
  std::string config = t.snapshot.substr(t.snapshot.find("\"config\":"));
  const std::string text = cells_text(2097152, "{\"cells\":[", "]," + config);
  // The reader fills one document, as a request is read; the document keeps
  // its buffers from one round to the next, as an engine's does.
  bv::Document document;
  {
    bv::Status probe = bv::read_document(text, document);
    if (!probe.ok()) {
      std::string why = "reader refused the document: " + probe.error().message;
      state.SkipWithError(why.c_str());
      return;
    }
  }
  for (auto _ : state) {
    bv::Status read = bv::read_document(text, document);
    bool ok = read.ok();
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(document.nodes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["document_bytes"] = static_cast<double>(text.size());
}

// ---------------------------------------------------------------------------
// The double writer alone

// Doubles of the kinds the engine writes: probabilities, scores of both
// signs, tiny and huge magnitudes (exponent form), whole numbers and zeros.
std::vector<double> varied_doubles() {
  std::vector<double> out;
  for (int i = 0; i < 4096; ++i) {
    double x = reward_for(static_cast<std::uint64_t>(i));
    switch (i % 8) {
      case 0: out.push_back(1.0 / (1.0 + std::exp(3.0 * x))); break;  // probability
      case 1: out.push_back(0.3 * x); break;                           // score
      case 2: out.push_back(x * 1e-7); break;                          // tiny score
      case 3: out.push_back(0.05 + 0.9 / (2.0 + x)); break;            // probability
      case 4: out.push_back(x * 1e20); break;                          // huge
      case 5: out.push_back(static_cast<double>(i)); break;            // whole number
      case 6: out.push_back(i % 16 == 6 ? 0.0 : -0.0); break;          // zeros
      default: out.push_back(std::ldexp(x, -30)); break;              // binary fraction
    }
  }
  return out;
}

void double_writer(benchmark::State& state) {
  const std::vector<double> values = varied_doubles();
  std::string out;
  out.reserve(values.size() * 32);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    for (double v : values) bv::append_double(out, v);
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<std::int64_t>(out.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
  state.SetBytesProcessed(bytes);
}

// ---------------------------------------------------------------------------
// A restore request just under the 2 MiB limit, with as many cells as fit.
// It is read in full and then refused for its cell count.

void hostile_restore(benchmark::State& state, std::size_t size) {
  TrainedEngine& t = trained();
  t.reset();
  std::string header = t.snapshot.substr(t.snapshot.find("\"config\":"));
  const std::string request = cells_text(size - 1, "{\"op\":\"restore\",\"snapshot\":{\"cells\":[", "]," + header + "}");
  if (!expect_prefix(state, t.engine.get(), request, "{\"error\":\"snapshot cell count mismatch\"")) return;
  for (auto _ : state) timed_request(t.engine.get(), request.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(request.size()));
  state.counters["request_bytes"] = static_cast<double>(request.size());
}

}  // namespace

void register_document_benchmarks() {
  benchmark::RegisterBenchmark("commit", commit_queued)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("commit/empty", repeated_request, "{\"op\":\"commit\"}")->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("inspect", repeated_request, "{\"op\":\"inspect\"}")->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("age/1", age_one_step)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("snapshot", repeated_request, "{\"op\":\"snapshot\"}")->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("restore", restore)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("reader_2mib", reader_2mib)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("double_writer", double_writer)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("hostile/restore_2mib", hostile_restore, std::size_t{2097152})
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("hostile/restore_512kib", hostile_restore, std::size_t{524288})
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace bv_bench
