// Both versions of the log, the library that wrote it, and the lines that a
// crash leaves torn.
#include <gtest/gtest.h>

#include <bv/tools_api.h>
#include <bv_evaluate/decision_log.h>
#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/report.h>

#include "simulation.h"

namespace ev = bv::evaluate;
namespace check = bv::evaluate::check;

namespace {

// Every header here carries this configuration. The role's order a, b, c gives the actions the
// indexes 0, 1 and 2 and the bits 1, 2 and 4 that the tests below expect.
const std::string kConfig =
    R"({"contexts":["day","night"],"decay":0.0,"exploration":0.1,"learning_rate":0.5,"max_update":1.0,)"
    R"("roles":[{"actions":["a","b","c"],"id":"r"}],"seed":7,"temperature":1.0})";
const std::string kHeader1 = R"({"bv_log":1,"config":)" + kConfig + "}\n";
// Only the build varies; the version is that of the linked library. It reads kConfig, so constants
// made from it must be defined after kConfig in this file.
std::string header_2(std::string_view build) {
  return R"({"bv_log":2,"library":{"build":")" + std::string(build) + R"(","version":")" +
         std::string(bv::library_version()) + R"("},"config":)" + kConfig + "}\n";
}
// Names the running build, so reading a log with this header gives no warning about the library.
const std::string kHeader2 = header_2(bv::build_id());

// A version 1 choose of "b" among a and b, and its feedback, with decision id `id`.
std::string choose_1(int id) {
  // The allowed list says b, a while the probabilities come as a, b, each with its name. A version
  // 1 response is therefore matched by name and not by place.
  return R"({"request":{"op":"choose","role":"r","context":"night","allowed":["b","a"]},"response":{"data":{"action":"b","baseline":false,"decision_id":)" +
         std::to_string(id) +
         R"(,"probabilities":[{"action":"a","probability":0.25},{"action":"b","probability":0.75}]},"ok":true}})"
         "\n";
}
std::string feedback_1(int id) {
  return R"({"request":{"op":"feedback","decision_id":)" + std::to_string(id) +
         R"(,"reward":1,"observed":true},"response":{"data":{"accepted":true},"ok":true}})" "\n";
}
const std::string kCommit1 = R"({"request":{"op":"commit"},"response":{"data":{},"ok":true}})" "\n";

// Uses the default run options, so reports made here can be compared as text.
std::string report(const ev::DecisionLog& log) {
  ev::Selection selection;
  selection.grid = {{"temperature", {0.3, 3.0}}};
  const auto report = ev::run_evaluation(log, ev::build_candidates(log, selection).value(), {});
  EXPECT_TRUE(report.ok()) << report.failure().message;
  return ev::report_json(report.value());
}

// Whatever is not set here keeps its LogPlan default, the seeds included. Plans from this function
// that differ only in their form therefore describe the same run.
check::LogPlan small_plan() {
  check::LogPlan plan;
  plan.logger = check::ParameterValues{0.5, 0.2, 0.3, 0.0, 1.0};
  plan.decisions = 3000;
  return plan;
}

}  // namespace

TEST(LogVersions, Version2LinesOfEveryKind) {
  // Array and object forms, a refused choose and feedback, an age, an
  // inspection, a full response kept in version 1's form, keys in another
  // order and blanks (read carefully).
  const std::string text =
      kHeader2 +
      R"({"request":{"op":"choose","role":"r","context":"night","allowed":["c","a"]},"decision":{"action":"c","baseline":false,"id":1,"probabilities":[0.4,0.6]}})" "\n"
      R"({"request":["choose","r","day",["b"],true],"decision":{"action":"b","baseline":true,"id":2,"probabilities":[1]}})" "\n"
      R"({"request":{"op":"choose","role":"r","context":"x","allowed":["a"]},"error":"unknown context"})" "\n"
      R"({"request":{"op":"feedback","decision_id":1,"reward":0.5,"observed":true},"ok":true})" "\n"
      R"({"request":["feedback",9,1,true],"error":"unknown, stale or already consumed decision"})" "\n"
      R"({"decision" : {"probabilities":[0.5, 0.5],"id":3,"baseline":false,"action":"a"}, "request":{"allowed":["a","b"],"context":"day","role":"r","op":"choose"}})" "\n"
      R"({"request":{"op":"feedback","decision_id":2,"reward":-1,"observed":true},"ok":true})" "\n"
      R"({"request":{"op":"feedback","decision_id":3,"reward":0,"observed":false},"ok":true})" "\n"
      R"({"request":{"op":"commit"},"ok":true})" "\n"
      R"({"request":["age",2],"ok":true})" "\n"
      R"({"request":{"op":"inspect"},"ok":true})" "\n" +
      choose_1(4) + feedback_1(4) + kCommit1;
  const auto read = ev::read_log(text);
  ASSERT_TRUE(read.ok()) << read.failure().message;
  const ev::DecisionLog& log = read.value();
  EXPECT_TRUE(log.warnings.empty());
  EXPECT_EQ(log.library_build, bv::build_id());
  // Decisions 1, 2 and 4 count. Decision 3 had its feedback with "observed" false, so it is left
  // out and counted in not_observed below.
  EXPECT_EQ(log.decisions, 3u);
  // One commit closes decisions 1 and 2, the other closes decision 4. The age between them opens
  // no encounter.
  EXPECT_EQ(log.encounters, 2u);
  // The choose with the unknown context and the feedback for decision 9.
  EXPECT_EQ(log.left_out.refused, 2u);
  EXPECT_EQ(log.left_out.not_observed, 1u);
  // The inspect request, which yields no step.
  EXPECT_EQ(log.left_out.skipped, 1u);
  // The least of the kept decisions' smallest probabilities: 0.4 for decision 1, 1 for decision 2
  // and 0.25 for decision 4.
  EXPECT_DOUBLE_EQ(log.smallest_probability, 0.25);
  // In order: decision 1, decision 2, commit, age, decision 4, commit.
  ASSERT_EQ(log.steps.size(), 6u);
  const ev::Step& first = log.steps[0];
  EXPECT_EQ(first.allowed, 0b101u);  // a and c, whatever the order the request gave
  EXPECT_EQ(first.action, 2u);
  // The probabilities follow the role's order and not the request's: for the request's c, a the
  // list 0.4, 0.6 means a 0.4 and c 0.6. Reading them in the request's order would swap the two.
  EXPECT_DOUBLE_EQ(first.probability, 0.6);
  EXPECT_DOUBLE_EQ(first.smallest, 0.4);
  // The reward stands three lines after the choose and is joined to its step by the decision id.
  EXPECT_DOUBLE_EQ(first.reward, 0.5);
  EXPECT_TRUE(log.steps[1].baseline);
  EXPECT_DOUBLE_EQ(log.steps[1].reward, -1.0);
  EXPECT_EQ(log.steps[2].kind, ev::StepKind::commit);
  EXPECT_EQ(log.steps[3].kind, ev::StepKind::age);
  EXPECT_EQ(log.steps[3].age_steps, 2u);
  // A decision's step keeps the line of its choose, 13, and not that of its feedback, 14.
  EXPECT_EQ(log.steps[4].line, 13u);
  EXPECT_DOUBLE_EQ(log.steps[4].probability, 0.75);
}

TEST(LogVersions, Version2FaultsNameTheirLine) {
  // Each line is valid JSON with a single fault in its meaning. The last two show that the chosen
  // action must be among the allowed ones, and that every allowed action needs a probability above
  // 0, even one that was not chosen.
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {R"({"request":{"op":"commit"},"decision":{"action":"a","baseline":false,"id":1,"probabilities":[1]}})",
       "expected a decision only for a choose request"},
      {R"({"request":{"op":"choose","role":"r","context":"day","allowed":["a"]},"ok":true})",
       R"(expected the choose's "decision")"},
      {R"({"request":{"op":"commit"},"ok":false})", R"(expected "ok":true)"},
      {R"({"request":{"op":"commit"},"ok":true,"error":"x"})",
       R"(expected {"request":...} with "decision", "ok", "error" or "response")"},
      {R"({"request":{"op":"choose","role":"r","context":"day","allowed":["a","b"]},"decision":{"action":"a","baseline":false,"id":1,"probabilities":[1]}})",
       "expected one probability per allowed action"},
      {R"({"request":{"op":"choose","role":"r","context":"day","allowed":["z"]},"decision":{"action":"z","baseline":false,"id":1,"probabilities":[1]}})",
       "the choose allows an action that its role lacks"},
      {R"({"request":{"op":"choose","role":"r","context":"day","allowed":["a"]},"decision":{"action":"a","baseline":false,"id":1,"probabilities":["1"]}})",
       R"(expected a decision with "action", "baseline", "id" and "probabilities", a list of numbers)"},
      {R"({"request":{"op":"choose","role":"r","context":"day"},"decision":{"action":"a","baseline":false,"id":1,"probabilities":[1]}})",
       R"(expected a choose request with "allowed", a list of action names)"},
      {R"({"request":{"op":"choose","role":"r","context":"day","allowed":["a","b"]},"decision":{"action":"c","baseline":false,"id":1,"probabilities":[0.5,0.5]}})",
       "the decision has no probability for its action `c`"},
      {R"({"request":{"op":"choose","role":"r","context":"day","allowed":["a","b"]},"decision":{"action":"a","baseline":false,"id":1,"probabilities":[0.5,0]}})",
       "the decision's probability for `b` is missing or 0"},
  };
  for (const auto& c : cases) {
    // A good line after it: the faulty one is not a torn last line.
    const auto log = ev::read_log(kHeader2 + c.line + "\n" + kCommit1);
    ASSERT_FALSE(log.ok()) << c.line;
    EXPECT_EQ(log.failure().message, "line 2 of the log: " + c.message);
  }
  // Version 1 takes only its own line form.
  const auto v1 = ev::read_log(kHeader1 + R"({"request":{"op":"commit"},"ok":true})" "\n");
  // The same commit line is valid under a version 2 header, so it is the header's version that
  // decides which forms a line may take.
  EXPECT_EQ(v1.failure().message, R"(line 2 of the log: expected {"request":...,"response":...})");
  // The version is what gets reported, although the configuration is empty too.
  EXPECT_EQ(ev::read_log(R"({"bv_log":3,"config":{}})" "\n").failure().message,
            R"(line 1 of the log: expected version 1 or 2 in the header's "bv_log")");
}

TEST(LogVersions, BothVersionsOfOneRunGiveTheSameReport) {
  // The same plan is simulated three times with only its form changed, so any difference between
  // the reports would come from writing or reading the log.
  check::LogPlan plan = small_plan();
  plan.form = check::LogForm::version_1;
  const std::string v1 = check::simulate_log(check::shop_world(), plan);
  const auto one = ev::read_log(v1);
  ASSERT_TRUE(one.ok()) << one.failure().message;
  const std::string expected = report(one.value());
  // Kept from the loop for the comparison of sizes at the end.
  std::string brief;
  for (check::LogForm form : {check::LogForm::brief, check::LogForm::responses}) {
    plan.form = form;
    const std::string v2 = check::simulate_log(check::shop_world(), plan);
    if (form == check::LogForm::brief) brief = v2;
    const auto two = ev::read_log(v2);
    ASSERT_TRUE(two.ok()) << two.failure().message;
    EXPECT_TRUE(two.value().warnings.empty());
    EXPECT_EQ(report(two.value()), expected);
    // The reader's "warnings" would come last, after the verdict's object.
    EXPECT_TRUE(expected.ends_with("}}")) << expected.substr(expected.size() - 200);
  }
  // The brief form must take less than half the bytes of version 1 for the same run.
  EXPECT_LT(brief.size(), v1.size() / 2);
}

TEST(LogVersions, AnotherLibraryIsNamedInAWarning) {
  const auto read = ev::read_log(header_2("0123456789abcdef") + choose_1(1) + feedback_1(1) + kCommit1);
  ASSERT_TRUE(read.ok()) << read.failure().message;
  const std::string warning = "the log was written by library " + std::string(bv::library_version()) +
                              " build 0123456789abcdef; this evaluator is " + std::string(bv::library_version()) +
                              " build " + std::string(bv::build_id());
  // Exactly one warning: the version in the header matches, and the build alone is enough to raise
  // it.
  ASSERT_EQ(read.value().warnings, std::vector<std::string>{warning});
  // The warnings close the report, so the text sought ends with the brace of the whole object. The
  // warning is pasted in as it stands, which works as long as it holds nothing that JSON would
  // escape.
  EXPECT_NE(report(read.value()).find(R"(,"warnings":[")" + warning + "\"]}"), std::string::npos);
  // A header without "library" says nothing of it.
  const auto plain = ev::read_log(R"({"bv_log":2,"config":)" + kConfig + "}\n" + choose_1(1) + feedback_1(1) + kCommit1);
  ASSERT_TRUE(plain.ok()) << plain.failure().message;
  EXPECT_TRUE(plain.value().warnings.empty());
  EXPECT_TRUE(plain.value().library_build.empty());
}

// An incomplete line is skipped in two places: at the end of the log, and just before a header. In
// the second case the header is still judged by itself: it is accepted if the torn line was the
// first one, and is a second header otherwise.
TEST(LogVersions, ATornLineIsSkippedOnlyWhereACrashLeavesOne) {
  const std::string good = kHeader1 + choose_1(1) + feedback_1(1) + kCommit1;  // lines 1 to 4
  // This text is 42 bytes long and stops inside a string, hence column 42 in the messages. The
  // torn header below likewise breaks off after 16 bytes.
  const std::string torn = R"({"request":{"op":"choose","role":"r","cont)";
  const struct {
    std::string text;
    std::string outcome;  // the warning, or the failure
    bool read;
  } cases[] = {
      {good + torn, "line 5 of the log: skipped, not a complete line (EOF while parsing a string at line 1 column 42)", true},
      {good + torn + "\n", "line 5 of the log: skipped, not a complete line (EOF while parsing a string at line 1 column 42)", true},
      {good + "\n", "line 5 of the log: skipped, not a complete line (EOF while parsing a value at line 1 column 0)", true},
      // The header of a restart after a torn line: still a second header.
      {good + torn + "\n" + kHeader1, "line 6 of the log: a second header; a log holds the run of one engine", false},
      // A header torn by a crash and written again.
      {R"({"bv_log":1,"con)" "\n" + good,
       "line 1 of the log: skipped, not a complete line (EOF while parsing a string at line 1 column 16)", true},
      // Elsewhere a damaged line is a fault.
      {kHeader1 + choose_1(1) + torn + "\n" + feedback_1(1) + kCommit1,
       "line 3 of the log: EOF while parsing a string at line 1 column 42", false},
      {good + torn + "\n" + torn + "\n", "line 5 of the log: EOF while parsing a string at line 1 column 42", false},
      {R"({"bv_log":1,"con)", "line 1 of the log: EOF while parsing a string at line 1 column 16", false},
  };
  // An extra newline at the end counts as an empty torn line, hence column 0. Two torn lines in a
  // row fail at the first, which is neither last nor followed by a header. A torn header alone
  // fails because no configuration was read.
  for (const auto& c : cases) {
    const auto log = ev::read_log(c.text);
    ASSERT_EQ(log.ok(), c.read) << c.outcome << (log.ok() ? "" : ": " + log.failure().message);
    if (c.read) {
      EXPECT_EQ(log.value().warnings, std::vector<std::string>{c.outcome});
      // The complete choose, feedback and commit still count, whether the skipped line stood
      // before or after them.
      EXPECT_EQ(log.value().decisions, 1u);
    } else {
      EXPECT_EQ(log.failure().message, c.outcome);
      EXPECT_EQ(log.failure().status, ev::ExitStatus::malformed_log);
    }
  }
}
