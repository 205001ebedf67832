// The decision-log writer of libbv_tools through its C interface, on an
// engine of the test build (whose fault hook makes an engine unusable): the
// shared table of cases, the answers that are not logged, the flush rule,
// the torn-line rule, failures, the stream form and the size of the format.
#include <bv.h>
#include <bv_tools.h>
#include <gtest/gtest.h>

#include <bv/test_hooks.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bv_build_id.h"
#include "log/log_writer.h"
#include "log_test_support.h"

namespace {

using namespace bv::log_test;

// Drives the writer with real engine answers and compares the resulting text, byte for byte where
// the format matters. Most tests go through `exchange`, which sends a request to an engine and
// logs its answer, then read the file back or take the lines from a stream. Lines may wait in the
// writer, so a file is read after a flush, a commit or a close unless the waiting itself is under
// test. Build ids differ between builds and are checked, then zeroed, before a comparison.
const fs::path kCases = BV_LOG_CASES_DIR;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Only text ended by a line feed counts: "a\nb" gives just "a", so an unfinished last line is
  // left out.
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  return lines;
}

// The log with its headers' build id checked and set to the zeros of the
// expected logs.
std::string with_zero_build(std::string log) {
  const std::string key = R"("build":")";
  // The key is still in place after the replacement, so the search goes on from at + 1; from `at`
  // it would find the same header forever.
  for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    // Checked before it is overwritten, or a wrong id would vanish behind the zeros.
    EXPECT_EQ(log.substr(at + key.size(), 16), BV_BUILD_ID);
    log.replace(at + key.size(), 16, std::string(16, '0'));
  }
  return log;
}

struct HookReset {
  // The hook is global, so it is cleared even when a failed ASSERT leaves the test early;
  // otherwise later tests would run into the fault.
  ~HookReset() { bv::test_hooks::before_dispatch = nullptr; }
};

void throw_fault(std::string_view) { throw std::runtime_error("injected fault"); }

TEST(LogCases, EachFormWritesTheExpectedLogAndTheBoundaryRefusalsAreLeftOut) {
  const std::string config = read_file(kCases / "config.json");
  const std::vector<std::string> requests = lines_of(read_file(kCases / "requests.jsonl"));
  // read_file gives an empty text for a file it cannot open, so this stops a missing table from
  // passing as an empty one.
  ASSERT_GT(requests.size(), 10u);
  Scratch scratch;
  for (const auto& [options, expected] :
       {std::pair{0u, "expected.jsonl"}, {BV_TOOLS_LOG_RESPONSES, "expected_cells.jsonl"}}) {
    SCOPED_TRACE(expected);
    const fs::path path = scratch.file(expected);
    BvToolsLog* log = bv_tools_log_open(path.c_str(), config.c_str(), options);
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(bv_tools_log_error(log, nullptr), nullptr);
    // A new engine for each form starts from the same seed and state, so both logs record the same
    // decisions.
    Engine engine(config);
    for (const std::string& request : requests) exchange(log, engine, request.c_str());
    ASSERT_EQ(bv_tools_log_flush(log), BV_TOOLS_LOG_OK);
    EXPECT_EQ(with_zero_build(read_file(path)), read_file(kCases / expected));

    // A fault inside a request reached the engine: its answer is logged.
    // Every answer of the boundary after it, and before any engine, is not.
    HookReset reset;
    bv::test_hooks::before_dispatch = throw_fault;
    exchange(log, engine, R"({"op":"inspect"})");
    // Cleared before the next request, so that its error comes from the engine's unusable state
    // and not from a second injected fault.
    bv::test_hooks::before_dispatch = nullptr;
    EXPECT_EQ(exchange(log, engine, R"({"op":"inspect"})"),
              R"({"error":"engine is unusable after an internal panic; create a new engine","ok":false})");
    // Four answers given without the engine doing the request: a byte that is never valid UTF-8, a
    // null request, a null engine and a request padded by 2 MiB.
    const std::string refused[] = {
        Engine(config).request("\xff"),
        Engine(config).request(nullptr),
        [] {
          char* text = bv_engine_request(nullptr, R"({"op":"inspect"})");
          std::string out = text;
          bv_string_free(text);
          return out;
        }(),
        Engine(config).request((R"({"op":"inspect"})" + std::string(2 * 1024 * 1024, ' ')).c_str()),
    };
    // LOG_OK here means only that nothing went wrong; that no line was written shows in the
    // comparison after the close.
    for (const std::string& response : refused)
      EXPECT_EQ(bv_tools_log_write(log, "{}", response.c_str()), BV_TOOLS_LOG_OK) << response;
    close_log(log);
    // The table leaves 16 lines, so the fault's answer is number 17. The refusals take no number
    // and add no line.
    const std::string panicked =
        options == 0
            ? R"({"seq":17,"request":{"op":"inspect"},"error":"engine request panicked; create a new engine"})"
            : R"({"seq":17,"request":{"op":"inspect"},"response":{"error":"engine request panicked; create a new engine","ok":false}})";
    EXPECT_EQ(with_zero_build(read_file(path)), read_file(kCases / expected) + panicked + "\n");
  }
}

// With no exploration and no learning yet, both actions have probability 0.5, and the fixed seed
// makes the choice repeatable for the stream test.
const std::string kSmall =
    R"({"seed":0,"roles":[{"id":"r","actions":["a","b"]}],"contexts":["c"],"learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1})";

TEST(LogFlushRule, NoMoreThanTheBoundWaitsAndACommitWritesEverything) {
  Scratch scratch;
  const fs::path path = scratch.file("flushed.jsonl");
  BvToolsLog* log = bv_tools_log_open(path.c_str(), kSmall.c_str(), 0);
  Engine engine(kSmall);
  EXPECT_EQ(lines_of(read_file(path)).size(), 1u) << "the header is written at once";
  // The write that fills the buffer empties it, so at most one line less than the bound can be
  // waiting when a write returns.
  constexpr std::size_t kMostWaiting = bv::decision_log::kMaxBufferedLines - 1;
  const std::size_t inspections = 4 * bv::decision_log::kMaxBufferedLines;
  for (std::size_t i = 1; i <= inspections; ++i) {
    exchange(log, engine, R"({"op":"inspect"})");
    const std::string text = read_file(path);
    ASSERT_EQ(text.back(), '\n') << "only whole lines reach the file";
    // After i inspections 1 + i lines exist, the header included, and all but kMostWaiting of them
    // must be in the file. The sum is written this way round so that the unsigned sizes cannot go
    // below zero.
    ASSERT_GE(lines_of(text).size() + kMostWaiting, 1u + i) << "too many lines wait after a write";
  }
  exchange(log, engine, R"({"op":"choose","role":"r","context":"c","allowed":["a"]})");
  // A commit in its array form must set off the flush just as the object form does.
  exchange(log, engine, R"(["commit"])");
  // The header, the inspections, the choose and the commit: inspections + 3.
  EXPECT_EQ(lines_of(read_file(path)).size(), inspections + 3) << "a commit writes every line";
  exchange(log, engine, R"({"op":"commit","op":"commit"})");  // refused by the reader: not a commit
  exchange(log, engine, R"({"op":"age","steps":1})");
  ASSERT_EQ(bv_tools_log_flush(log), BV_TOOLS_LOG_OK);
  // Only the age request adds a line; the one with the doubled key adds none. The flush comes
  // first because an age may still be waiting.
  EXPECT_EQ(lines_of(read_file(path)).size(), inspections + 4);
  close_log(log);
}

TEST(LogTornLine, AnAppendedRunStartsItsHeaderOnALineOfItsOwn) {
  Scratch scratch;
  const fs::path path = scratch.file("torn.jsonl");
  // An empty file, a whole line and a line cut off in the middle; only the last needs a line feed
  // before the new header.
  for (const std::string before : {"", "{\"bv_log\":2}\n", "{\"request\":{\"op\":\"comm"}) {
    { std::ofstream(path, std::ios::binary) << before; }
    close_log(bv_tools_log_open(path.c_str(), kSmall.c_str(), 0));
    const std::string text = read_file(path);
    const std::string torn_fix = before.empty() || before.back() == '\n' ? "" : "\n";
    EXPECT_EQ(text.substr(0, before.size() + torn_fix.size()), before + torn_fix);
    // The 20 characters run from the brace to the comma after the version. The number is 1 in each
    // case, as no earlier line carries a seq.
    EXPECT_EQ(text.substr(before.size() + torn_fix.size(), 20), R"({"seq":1,"bv_log":2,)");
  }
}

TEST(LogFailure, IsToldOnceWithTheFileAndTheReasonAndNothingIsWrittenAfter) {
  // On Linux this device opens but answers writes with ENOSPC. The header is written at once, so
  // the failure is there as soon as the log is opened.
  BvToolsLog* log = bv_tools_log_open("/dev/full", kSmall.c_str(), 0);
  ASSERT_NE(log, nullptr);
  int system_error = 0;
  EXPECT_STREQ(bv_tools_log_error(log, &system_error), "cannot write /dev/full: No space left on device");
  EXPECT_EQ(system_error, ENOSPC);
  Engine engine(kSmall);
  EXPECT_EQ(bv_tools_log_write(log, R"(["commit"])", engine.request(R"(["commit"])").c_str()), BV_TOOLS_LOG_BROKEN);
  EXPECT_EQ(bv_tools_log_flush(log), BV_TOOLS_LOG_BROKEN);
  char* error = nullptr;
  // BROKEN, not FAILED: the failure was there before the close, so close hands out no message
  // again.
  EXPECT_EQ(bv_tools_log_close(log, &error), BV_TOOLS_LOG_BROKEN);
  EXPECT_EQ(error, nullptr);

  Scratch scratch;
  log = bv_tools_log_open(scratch.file("missing/log.jsonl").c_str(), kSmall.c_str(), 0);
  EXPECT_EQ(std::string(bv_tools_log_error(log, &system_error)),
            "cannot write " + scratch.file("missing/log.jsonl").string() + ": No such file or directory");
  EXPECT_EQ(system_error, ENOENT);
  bv_tools_log_close(log, nullptr);
  // A missing argument gives no log at all, unlike the unwritable path above, which gives a log
  // that holds its failure.
  EXPECT_EQ(bv_tools_log_open(nullptr, kSmall.c_str(), 0), nullptr);
  EXPECT_EQ(bv_tools_log_stream(nullptr, 0), nullptr);
}

TEST(LogStream, HandsOverTheSameLinesUnderTheSameRule) {
  BvToolsLog* log = bv_tools_log_stream(kSmall.c_str(), 0);
  std::size_t length = 0;
  char* header = bv_tools_log_take(log, &length);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(with_zero_build(std::string(header, length)),
            R"({"seq":1,"bv_log":2,"run":1,"library":{"build":"0000000000000000","version":"1.0.0"},"config":)" +
                kSmall + "}\n");
  bv_tools_free(header);
  // The first take emptied the stream, and the header is not handed over twice.
  EXPECT_EQ(bv_tools_log_take(log, &length), nullptr);
  EXPECT_EQ(length, 0u);
  Engine engine(kSmall);
  exchange(log, engine, R"({"op":"choose","role":"r","context":"c","allowed":["b","a"]})");
  // Gets an answer but no line, so the commit after it is number 3, not 4.
  exchange(log, engine, "not JSON");
  exchange(log, engine, R"({"op":"commit"})");
  // No flush is needed: the commit made the waiting choose line due together with its own.
  char* lines = bv_tools_log_take(log, &length);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(
      std::string(lines, length),
      R"({"seq":2,"request":{"op":"choose","role":"r","context":"c","allowed":["b","a"]},"decision":{"action":"b","baseline":false,"id":1,"probabilities":[0.5,0.5]}})"
      "\n"
      R"({"seq":3,"request":{"op":"commit"},"ok":true})"
      "\n");
  bv_tools_free(lines);
  close_log(log);
}

// The same run in both forms: 6 actions in 8 contexts, a commit every 10
// decisions, 10^5 decisions. Version 1 is the whole form with version 1's
// header. The short form is to be at least 3 times smaller.
TEST(LogSize, TheShortFormIsAtLeastThreeTimesSmaller) {
  const std::string config =
      R"({"seed":3,"roles":[{"id":"offer","actions":["a1","a2","a3","a4","a5","a6"]}],)"
      R"("contexts":["c1","c2","c3","c4","c5","c6","c7","c8"],"learning_rate":0.3,"exploration":0.1,)"
      R"("temperature":0.5,"decay":0.01,"max_update":0.5})";
  // Indexed by the option word itself, so BV_TOOLS_LOG_RESPONSES has to be 1.
  std::uint64_t bytes[2] = {0, 0};
  for (unsigned options : {0u, BV_TOOLS_LOG_RESPONSES}) {
    BvToolsLog* log = bv_tools_log_stream(config.c_str(), options);
    Engine engine(config);
    auto count = [&] {
      std::size_t length = 0;
      bv_tools_free(bv_tools_log_take(log, &length));
      bytes[options] += length;
    };
    // Takes the header first, so the subtraction below starts from a count that already holds it
    // and cannot wrap around.
    count();
    bytes[options] -=
        options == 0 ? 0 : std::string(R"(,"library":{"build":"0000000000000000","version":"1.0.0"})").size();
    // The counter doubles as the decision id in the feedback, which holds because ids start at 1
    // and each turn makes one choose. Contexts go round: decision 1 uses c2, decision 8 uses c1.
    for (int decision = 1; decision <= 100000; ++decision) {
      const std::string context = "c" + std::to_string(1 + decision % 8);
      exchange(
          log, engine,
          (R"({"op":"choose","role":"offer","context":")" + context + R"(","allowed":["a1","a2","a3","a4","a5","a6"]})")
              .c_str());
      exchange(log, engine,
               (R"({"op":"feedback","decision_id":)" + std::to_string(decision) + R"(,"reward":)" +
                (decision % 3 == 0 ? "1" : "-0.5") + R"(,"observed":true})")
                   .c_str());
      if (decision % 10 == 0) exchange(log, engine, R"({"op":"commit"})");
      count();
    }
    ASSERT_EQ(bv_tools_log_flush(log), BV_TOOLS_LOG_OK);
    // Picks up what the flush released, so no waiting line is missing from the total.
    count();
    close_log(log);
  }
  // Whole form over short form: 300 bytes against 100 would give 3.0 and just pass.
  const double ratio = static_cast<double>(bytes[1]) / static_cast<double>(bytes[0]);
  std::printf("decision log of 100000 decisions: version 1 %llu bytes, version 2 %llu bytes, %.2f times smaller\n",
              static_cast<unsigned long long>(bytes[1]), static_cast<unsigned long long>(bytes[0]), ratio);
  EXPECT_GE(ratio, 3.0);
}

}  // namespace
