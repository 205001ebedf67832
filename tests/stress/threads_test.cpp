// Threads: every thread sees only its own last error, engines used on
// different threads at once do not disturb one another, and a handle that
// moves between threads answers as it would on one thread.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stress_support.h"

namespace bv::stress {
namespace {

// Two tests drive the engine's C interface from sixteen threads at once. In the first, each thread
// cycles through succeeding and failing calls on two engines of its own and checks the last error
// as it goes; in the second, one handle passes from thread to thread under a turn counter. The
// threads store answers and mismatches in elements set aside for them, and after the joins the
// main thread reports the mismatches and sends the recorded requests to fresh engines, whose
// answers must be identical.
constexpr int kThreads = 16;
constexpr int kRounds = 60;

// Compared as part of a whole message, so the names, their order and the punctuation must match
// what the engine writes.
constexpr const char* kConfigKeys =
    "expected one of `seed`, `roles`, `contexts`, `learning_rate`, `exploration`, `temperature`, `decay`, "
    "`max_update`";

// A configuration the reader refuses with a message naming this thread and
// step, so that a message leaking between threads is noticed.
struct BadConfig {
  std::string text;
  std::string message;
};

BadConfig unread_config(int thread, int step) {
  const std::string key = "t" + std::to_string(thread) + "s" + std::to_string(step);
  const std::string head = R"({"seed":0,")" + key + "\"";
  return {head + ":1}", "invalid config JSON: unknown field `" + key + "`, " + kConfigKeys + " at line 1 column " +
                            std::to_string(head.size())};
}

// A configuration that reads but fails validation.
BadConfig invalid_config(int step) {
  const std::string roles = R"("roles":[{"id":"r","actions":["a"]}],"contexts":["c"])";
  // In work_alone the step grows by nine per round, a multiple of three, so one thread meets the
  // same case in all its rounds while its neighbours meet the other two.
  switch (step % 3) {
    case 0:
      return {R"({"seed":0,)" + roles + R"(,"learning_rate":0,"exploration":0,"temperature":1,"decay":0,"max_update":1})",
              "learning_rate must be positive"};
    case 1:
      return {R"({"seed":0,)" + roles + R"(,"learning_rate":1,"exploration":2,"temperature":1,"decay":0,"max_update":1})",
              "exploration must be finite and in [0,1]"};
    default:
      return {R"({"seed":0,"roles":[],"contexts":[],"learning_rate":1,"exploration":0,"temperature":1,"decay":0,"max_update":1})",
              "expected 1..32 roles"};
  }
}

// The n-th request of a valid script; `issued` counts the decisions so far
// (every choose of the script succeeds).
std::string script_request(int n, int salt, int& issued) {
  // Taken before the switch raises `issued`, so a feedback names the latest decision: n = 0
  // chooses decision 1, n = 1 answers it, n = 2 chooses 2, n = 3 answers it. Both are answered
  // before the commit and the snapshot.
  const std::string last = std::to_string(issued);
  switch (n % 8) {
    case 0: ++issued; return R"({"op":"choose","role":"r1","context":"c1","allowed":["y","x"]})";
    case 1:
      // The reward runs from -1.0 to 1.0 in tenths. For salt 2 and n = 9, 71 % 21 is 8, and 8 - 10
      // gives -0.2.
      return R"({"op":"feedback","decision_id":)" + last + R"(,"reward":)" +
             std::to_string(((salt * 31 + n) % 21 - 10) / 10.0) + R"(,"observed":true})";
    case 2: ++issued; return R"(["choose","r2","c2",["z"],true])";
    case 3: return R"(["feedback",)" + last + R"(,0.5,true])";
    case 4: return R"({"op":"commit"})";
    case 5: return R"({"op":"age","steps":2})";
    case 6: return R"({"op":"snapshot"})";
    default: return R"(["inspect"])";
  }
}

// The requests one engine received and its answers, in order.
struct Transcript {
  // Kept so that the replay can build an engine with the same seed.
  std::string config;
  std::vector<std::string> requests;
  std::vector<std::string> responses;
};

// Collects the first few mismatches a thread sees, for the main thread to report.
struct Findings {
  std::vector<std::string> lines;
  void expect_last_error(const std::string& call, const std::string& expected) {
    const std::string seen = last_error();
    if (seen != expected && lines.size() < 8) {
      lines.push_back(call + ": last error \"" + seen + "\", expected \"" + expected + "\"");
    }
  }
  void expect_equal(const std::string& what, const std::string& seen, const std::string& expected) {
    if (seen != expected && lines.size() < 8) lines.push_back(what + ": \"" + seen + "\", expected \"" + expected + "\"");
  }
};

// One thread's work on its own two engines, every kind of call interleaved
// with the others; the thread's position in the cycle differs from its
// neighbours', so that at any moment the threads hold different last errors.
void work_alone(int thread, std::latch& start, std::array<Transcript, 2>& transcripts, Findings& findings) {
  transcripts[0].config = two_role_config(static_cast<unsigned>(thread));
  transcripts[1].config = two_role_config(static_cast<unsigned>(1000 + thread));
  Handle first(transcripts[0].config);
  Handle second(transcripts[1].config);
  const Handle* engines[2] = {&first, &second};
  int issued[2] = {0, 0};
  int script[2] = {0, 0};
  // Both engines exist before the wait, so the threads begin their rounds together. The latch
  // opens when all kThreads have arrived; a thread that returned earlier would leave the others
  // blocked.
  start.arrive_and_wait();

  constexpr int kKinds = 9;
  for (int round = 0; round < kRounds; ++round) {
    const int which = round % 2;
    const Handle& engine = *engines[which];
    Transcript& transcript = transcripts[which];
    // Requests sent through here are replayed later. The null and non-UTF-8 requests below go to
    // the engine directly and stay out of the transcript, so the replay matches only if they leave
    // the engine's later answers unchanged.
    auto send = [&](const std::string& text) {
      const std::string response = engine.request(text);
      transcript.requests.push_back(text);
      transcript.responses.push_back(response);
      return response;
    };
    for (int slot = 0; slot < kKinds; ++slot) {
      const int step = round * kKinds + slot;
      // Thread 3 starts at kind 3 and goes on through 8, 0, 1 and 2, in the same order in all
      // rounds. Kinds 3 and 7 thus normally follow a failed call and show that a success empties
      // the slot.
      switch ((slot + thread) % kKinds) {
        case 0: {
          const BadConfig bad = unread_config(thread, step);
          findings.expect_equal("unread config handle", bv_engine_new(bad.text.c_str()) == nullptr ? "null" : "engine", "null");
          findings.expect_last_error(bad.text, bad.message);
          break;
        }
        case 1: {
          const BadConfig bad = invalid_config(step);
          findings.expect_equal("invalid config handle", bv_engine_new(bad.text.c_str()) == nullptr ? "null" : "engine", "null");
          findings.expect_last_error(bad.text, bad.message);
          break;
        }
        case 2:
          findings.expect_equal("null handle", request(nullptr, R"({"op":"inspect"})"),
                                error_envelope("engine handle is null"));
          findings.expect_last_error("null handle", "engine handle is null");
          break;
        case 3: {
          // Script position and decision count are kept per engine, because the two engines number
          // their decisions independently.
          const std::string text = script_request(script[which]++, thread, issued[which]);
          const std::string response = send(text);
          // Success is all that is checked here; the replay compares the full answer.
          findings.expect_equal(text, response.substr(0, 8), "{\"data\":");
          findings.expect_last_error(text, "<none>");
          break;
        }
        case 4: {
          const std::string key = "t" + std::to_string(thread);
          const std::string text = R"({"op":"inspect",")" + key + "\":1}";
          findings.expect_equal(text, send(text),
                                error_envelope("invalid request: unknown field `" + key + "`, there are no fields"));
          findings.expect_last_error(text, "<none>");
          break;
        }
        case 5:
          findings.expect_equal("null request", request(engine.get(), nullptr), error_envelope("JSON pointer is null"));
          findings.expect_last_error("null request", "JSON pointer is null");
          break;
        case 6:
          // The byte 0xC3 opens a two-byte UTF-8 sequence, and the string ends before the second
          // byte.
          findings.expect_equal("non-UTF-8 request", request(engine.get(), "{\"op\":\"inspect\"}\xc3"),
                                error_envelope("JSON must be valid UTF-8"));
          findings.expect_last_error("non-UTF-8 request", "JSON must be valid UTF-8");
          break;
        case 7: {
          BvEngine* created = bv_engine_new(transcript.config.c_str());
          findings.expect_equal("valid config handle", created == nullptr ? "null" : "engine", "engine");
          findings.expect_last_error("valid config", "<none>");
          bv_engine_free(created);
          break;
        }
        default: {
          // Releasing nothing leaves whatever the slot holds.
          const char* before = bv_last_error();
          // The text is copied before the free calls because an unchanged pointer alone would not
          // reveal a buffer overwritten in place.
          const std::string text = last_error();
          bv_engine_free(nullptr);
          bv_string_free(nullptr);
          findings.expect_equal("slot after the free calls", bv_last_error() == before ? "same" : "moved", "same");
          findings.expect_last_error("free calls", text);
        }
      }
    }
  }
}

TEST(Threads, EachThreadSeesOnlyItsOwnLastErrorAndEngines) {
  std::latch start(kThreads);
  // Sized before the threads start and not resized while they run, so the references handed out
  // stay valid. No lock is needed: a thread writes its own elements, and the main thread reads
  // them after the joins.
  std::vector<std::array<Transcript, 2>> transcripts(kThreads);
  std::vector<Findings> findings(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(work_alone, t, std::ref(start), std::ref(transcripts[t]), std::ref(findings[t]));
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& line : findings[t].lines) ADD_FAILURE() << "thread " << t << ": " << line;
  }
  // The same requests on one thread get the same answers.
  for (int t = 0; t < kThreads; ++t) {
    for (const Transcript& transcript : transcripts[t]) {
      Handle replay(transcript.config);
      // Order matters, because an answer depends on the requests before it; the assertion
      // therefore stops at the first mismatch.
      for (std::size_t k = 0; k < transcript.requests.size(); ++k) {
        ASSERT_EQ(replay.request(transcript.requests[k]), transcript.responses[k])
            << "thread " << t << ", request " << k << ": " << transcript.requests[k];
      }
    }
  }
}

// The shared handle's requests: a whole encounter cycle with protocol errors
// and a null request pointer (nullopt) among them.
std::vector<std::optional<std::string>> shared_requests(int count) {
  std::vector<std::optional<std::string>> requests;
  int issued = 0;
  // One pass adds one request, so step s has kind s % 12. A cycle issues three decisions: the
  // first uses ids 1 to 3, the second 4 to 6.
  for (int s = 0; static_cast<int>(requests.size()) < count; ++s) {
    switch (s % 12) {
      case 0: requests.emplace_back(R"({"op":"choose","role":"r1","context":"c1","allowed":["x","y"]})"); ++issued; break;
      case 1:
        requests.emplace_back(R"({"op":"feedback","decision_id":)" + std::to_string(issued) + R"(,"reward":0.75,"observed":true})");
        break;
      case 2: requests.emplace_back(R"({"op":"choose","role":"r1","context":"c2","allowed":["y"]})"); ++issued; break;
      case 3: requests.emplace_back(R"({"op":"commit","x":1})"); break;
      case 4: requests.emplace_back(std::nullopt); break;
      case 5: requests.emplace_back(R"({"op":"snapshot"})"); break;  // refused: decision 2 is pending
      case 6: requests.emplace_back(R"({"op":"commit"})"); break;
      case 7: requests.emplace_back(R"({"op":"age","steps":1})"); break;
      case 8: requests.emplace_back(R"({"op":"snapshot"})"); break;
      case 9: requests.emplace_back(R"(["choose","r2","c1",["z"],true])"); ++issued; break;
      case 10: requests.emplace_back(R"({"op":"feedback","decision_id":)" + std::to_string(issued) + R"(,"reward":2,"observed":true})"); break;
      default: requests.emplace_back(R"({"op":"commit"})"); break;
    }
  }
  return requests;
}

TEST(Threads, HandleMovingBetweenThreadsAnswersAsOnOneThread) {
  // Twenty-four turns per thread, 384 steps or 32 whole request cycles. A thread's steps lie
  // sixteen apart, so thread 0 sends kinds 0, 4 and 8 and then 0 again.
  constexpr int kSteps = kThreads * 24;
  const std::string config = two_role_config(7);
  const std::vector<std::optional<std::string>> requests = shared_requests(kSteps);
  BvEngine* shared = bv_engine_new(config.c_str());
  ASSERT_NE(shared, nullptr);

  // Step s runs on thread s % kThreads; a turn counter serializes the calls.
  std::mutex mutex;
  // The mutex guards `turn` alone; the engine is used outside it by the thread whose step equals
  // `turn`. Passing the turn under the mutex also makes one thread's writes to the engine visible
  // to the next.
  std::condition_variable turn_changed;
  int turn = 0;
  std::vector<std::string> responses(kSteps);
  std::vector<Findings> findings(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it; the other locals outlive the
    // threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int s = t; s < kSteps; s += kThreads) {
        // A failure of this thread's own, waiting in its slot during the turns of others.
        const BadConfig bad = unread_config(t, s);
        // The result is dropped: the configuration is refused, and what counts is the error it
        // leaves in this thread's slot.
        bv_engine_new(bad.text.c_str());
        findings[t].expect_last_error("before turn " + std::to_string(s), bad.message);
        {
          std::unique_lock<std::mutex> lock(mutex);
          // The predicate covers a turn that came before the wait began as well as a spurious
          // wakeup.
          turn_changed.wait(lock, [&] { return turn == s; });
        }
        // Other threads may have used the engine during the wait, and this thread's error must
        // have survived that.
        findings[t].expect_last_error("at turn " + std::to_string(s), bad.message);
        const std::optional<std::string>& text = requests[s];
        responses[s] = request(shared, text ? text->c_str() : nullptr);
        findings[t].expect_last_error("after turn " + std::to_string(s), text ? "<none>" : "JSON pointer is null");
        // Step 383 falls to thread 15, so the handle is released on a thread other than the one
        // that created it, after its last use.
        if (s == kSteps - 1) bv_engine_free(shared);
        {
          std::lock_guard<std::mutex> lock(mutex);
          // Raised once this step is done with the engine; any earlier and the next thread would
          // enter it at the same time.
          turn = s + 1;
        }
        // Waiters share one condition but wait for different turns. Waking a single one could pick
        // a thread whose turn it is not, and all would then sleep on.
        turn_changed.notify_all();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& line : findings[t].lines) ADD_FAILURE() << "thread " << t << ": " << line;
  }
  Handle replay(config);
  for (int s = 0; s < kSteps; ++s) {
    const std::optional<std::string>& text = requests[s];
    ASSERT_EQ(request(replay.get(), text ? text->c_str() : nullptr), responses[s])
        << "step " << s << ": " << text.value_or("<null>");
  }
}

}  // namespace
}  // namespace bv::stress
