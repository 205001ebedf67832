// The scan of the usual line shapes against the careful reading, and the
// steps of a long log spilled to a file against the same steps in memory.
#include <gtest/gtest.h>

#include <bv/tools_api.h>
#include <bv_evaluate/decision_log.h>
#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/report.h>

#include <cstdlib>
#include <cstring>

#include "log_line.h"
#include "simulation.h"

namespace ev = bv::evaluate;
namespace check = bv::evaluate::check;

namespace {

// Doubles are compared by their bytes, so 0.0 and -0.0 count as different and a NaN equals the
// same NaN. That is stricter than ==, as the scan must give the very bits that the careful reading
// gives.
bool same_line(const ev::LogLine& a, const ev::LogLine& b) {
  auto same_probabilities = [&] {
    // The sizes must agree first, as the loop below indexes b by a's size.
    if (a.probabilities.size() != b.probabilities.size()) return false;
    for (std::size_t i = 0; i < a.probabilities.size(); ++i)
      if (a.probabilities[i].action != b.probabilities[i].action ||
          std::memcmp(&a.probabilities[i].value, &b.probabilities[i].value, sizeof(double)) != 0)
        return false;
    return true;
  };
  return a.header == b.header && a.has_seq == b.has_seq && a.seq == b.seq && a.operation == b.operation && a.answer == b.answer && a.role == b.role &&
         a.context == b.context && a.allowed == b.allowed && a.decision_id == b.decision_id &&
         std::memcmp(&a.reward, &b.reward, sizeof(double)) == 0 && a.observed == b.observed && a.steps == b.steps &&
         a.action == b.action && a.baseline == b.baseline && a.id == b.id &&
         a.named_probabilities == b.named_probabilities && same_probabilities();
}

// Like same_line, this compares doubles bit for bit: a step that went through the file must come
// back unrounded.
bool same_step(const ev::Step& a, const ev::Step& b) {
  return std::memcmp(&a.reward, &b.reward, sizeof(double)) == 0 &&
         std::memcmp(&a.probability, &b.probability, sizeof(double)) == 0 &&
         std::memcmp(&a.smallest, &b.smallest, sizeof(double)) == 0 && a.allowed == b.allowed && a.line == b.line &&
         a.role == b.role && a.context == b.context && a.action == b.action && a.kind == b.kind &&
         a.baseline == b.baseline && a.age_steps == b.age_steps;
}

// Splits without keeping the newlines. The text must end with one, as the next start is end + 1:
// "a\nb\n" gives "a" from 0 to 1, then "b" from 2 to 3, and stops at 4, the size.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    out.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return out;
}

check::LogPlan plan(std::size_t decisions) {
  check::LogPlan out;
  out.policy = check::LoggingPolicy::mixed;
  out.logger = check::ParameterValues{0.5, 0.2, 0.3, 0.0, 1.0};
  out.decisions = decisions;
  return out;
}

// The grid and the number of seeds are fixed here, so two reports of the same log can differ only
// through jobs or through how the log holds its steps.
std::string report(const ev::DecisionLog& log, std::size_t jobs) {
  ev::Selection selection;
  selection.grid = {{"temperature", {0.3, 3.0}}};
  ev::RunOptions options;
  options.seeds = 2;
  options.jobs = jobs;
  const auto report = ev::run_evaluation(log, ev::build_candidates(log, selection).value(), options);
  EXPECT_TRUE(report.ok()) << report.failure().message;
  return ev::report_json(report.value());
}

}  // namespace

TEST(LogScan, WhatTheScanTakesTheCarefulReadingReadsTheSame) {
  // The lines of both versions of a simulated log, requests in both forms
  // with blanks, and each of them with every byte changed in turn: a line
  // the scan takes is read alike by the careful reading, which finds no
  // fault in it; the scan takes every unchanged line.
  check::LogPlan v1_plan = plan(12);
  v1_plan.form = check::LogForm::version_1;
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  for (const std::string& line : lines_of(check::simulate_log(check::shop_world(), v1_plan))) lines.emplace_back(line, 1);
  for (const std::string& line : lines_of(check::simulate_log(check::shop_world(), plan(12))))
    lines.emplace_back(line, 2);
  // The first entry is the version 1 header, as that log was added first.
  lines.erase(lines.begin());  // the headers are read carefully alone
  // With one header gone, n version 1 calls stand before the version 2 header and n calls after
  // it, so half of 2n + 1, rounded down, is its index: for n = 20, 41 / 2 = 20. This needs both
  // logs to have equally many lines, and the erasure above to come first.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2));
  for (const char* line : {
           R"({"request":["choose", "banner", "morning", ["sale", "new"], false] ,"decision":{"action":"new","baseline":false,"id":1,"probabilities":[0.5,0.5]}})",
           R"({"request": { "op" : "feedback" , "reward" : -1.5e-3, "observed" : true, "decision_id" : 1 },"ok":true})",
           R"({"request":{"op":"age","steps":3,"note":{"a":[1,2.5,"x\n\"y"],"b":null}},"ok":true})",
           R"({"request":["restore",{"cells":[]}],"error":"restore needs a \"clean\" boundary"})",
       })
    lines.emplace_back(line, 2);
  // These are reused for every line, so a field left over from an earlier line can also show up as
  // a difference.
  ev::LogLine scanned, read;
  bv::Value document;
  std::size_t taken = 0;
  for (const auto& [original, version] : lines) {
    ASSERT_TRUE(ev::scan_call_line(original, version, scanned)) << original;
    // The last round, where at equals the size, appends the byte instead of replacing one, which
    // covers text after the closing brace.
    for (std::size_t at = 0; at <= original.size(); ++at) {
      // These sixteen bytes are JSON's punctuation, parts of numbers, a blank, a backslash, a
      // letter and NUL. A line of 100 bytes thus gives 101 * 16 = 1616 variants, some of them
      // equal to the original.
      for (const char byte : {'\0', ' ', '"', ',', ':', '}', ']', '[', '{', '0', '9', '-', '.', 'e', 'x', '\\'}) {
        std::string line = original;
        if (at == original.size()) {
          line += byte;
        } else {
          line[at] = byte;
        }
        // Refusing a changed line is no fault, even if the line is still valid. Only what the scan
        // takes has to agree with the careful reading.
        if (!ev::scan_call_line(line, version, scanned)) continue;
        ++taken;
        const auto fault = ev::read_line(line, version, document, "", read);
        ASSERT_FALSE(fault.has_value()) << line << ": " << fault->failure.message;
        ASSERT_TRUE(same_line(scanned, read)) << line;
      }
    }
  }
  // Keeps the test from passing with hardly any variant compared.
  EXPECT_GT(taken, lines.size());
}

TEST(LogScan, ASpilledLogReplaysAsTheSameLogInMemory) {
  const std::string text = check::simulate_log(check::shop_world(), plan(2000));
  const auto held = ev::read_log(text);
  ASSERT_TRUE(held.ok()) << held.failure().message;
  ASSERT_FALSE(held.value().spilled);
  // Tiny chunks, so that many end inside encounters' worth of steps.
  const auto spilled = ev::read_log(text, ev::StepHolding{100, 7});
  ASSERT_TRUE(spilled.ok()) << spilled.failure().message;
  const ev::DecisionLog& log = spilled.value();
  ASSERT_TRUE(log.spilled);
  // A spilled log leaves its steps vector empty, so its steps are reached through
  // for_each_step_chunk.
  EXPECT_TRUE(log.steps.empty());
  std::vector<ev::Step> steps;
  std::size_t chunks = 0;
  ev::for_each_step_chunk(log, [&](std::span<const ev::Step> chunk) {
    ++chunks;
    // This ends only the current call of the lambda, not the test, but it keeps front() below off
    // an empty chunk.
    ASSERT_FALSE(chunk.empty());
    // Each chunk after the first starts with the commit or age that ended the last.
    if (!steps.empty()) {
      EXPECT_NE(chunk.front().kind, ev::StepKind::decision);
    }
    steps.insert(steps.end(), chunk.begin(), chunk.end());
  });
  // A chunk that stops at an encounter's end may hold fewer than 7 steps, so there are more chunks
  // than full ones would need: 4200 steps would take more than 600.
  EXPECT_GT(chunks, steps.size() / 7);
  ASSERT_EQ(steps.size(), held.value().steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i)
    ASSERT_TRUE(same_step(steps[i], held.value().steps[i])) << i;
  // A visit that returns false ends the walk.
  std::size_t visits = 0;
  // The visits return true, true and false, as ++visits is 1, 2 and then 3.
  ev::for_each_step_chunk(log, [&](std::span<const ev::Step>) { return ++visits < 3; });
  EXPECT_EQ(visits, 3u);
  // The log in memory with one job sets the text; the spilled log must give it byte for byte with
  // any of the job counts below.
  const std::string expected = report(held.value(), 1);
  for (std::size_t jobs : {1, 3, 8}) EXPECT_EQ(report(log, jobs), expected) << jobs;
}

TEST(LogScan, AFolderThatCannotTakeTheStepsIsAFailure) {
  const std::string text = check::simulate_log(check::shop_world(), plan(200));
  const char* const kept = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the text that getenv pointed to. Afterwards kept
  // serves only to tell an unset variable from a set one.
  const std::string folder = kept != nullptr ? kept : "";
  ::setenv("TMPDIR", "/nonexistent/folder", 1);
  const auto log = ev::read_log(text, ev::StepHolding{10, 10});
  // The variable is restored before the first assertion, as a failing ASSERT returns at once and
  // would leave the bad folder to later tests in this process.
  if (kept != nullptr) {
    ::setenv("TMPDIR", folder.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(log.failure().status, ev::ExitStatus::unreadable);
  EXPECT_EQ(log.failure().message,
            "cannot write the log's steps to a temporary file in `/nonexistent/folder`: No such file or directory");
}
