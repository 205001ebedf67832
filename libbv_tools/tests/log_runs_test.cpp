// A log across a service's life, written through the C interface and read
// back by the evaluate tool: runs appended to one file, the file's lock, a
// rotation over three files and a catalogue change with its migration line.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "log_test_support.h"

namespace {

using namespace bv::log_test;

const std::string kTwo =
    R"({"seed":3,"roles":[{"id":"r","actions":["a","b"]}],"contexts":["c","d"],"learning_rate":0.3,"exploration":0.2,"temperature":0.5,"decay":0,"max_update":1})";
const std::string kThree =
    R"({"seed":3,"roles":[{"id":"r","actions":["a","b","e"]}],"contexts":["c","d"],"learning_rate":0.3,"exploration":0.2,"temperature":0.5,"decay":0,"max_update":1})";

// The text after `key` in `text` up to the next quote or comma.
std::string value_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size();
  return text.substr(from, text.find_first_of("\",}", from) - from);
}

// Encounters of a few decisions, each answered with a reward by action.
void learn(BvToolsLog* log, const Engine& engine, int encounters, const std::string& allowed) {
  for (int n = 0; n < encounters; ++n) {
    for (const char* context : {"c", "d"}) {
      const std::string choose =
          std::string(R"({"op":"choose","role":"r","context":")") + context + R"(","allowed":)" + allowed + "}";
      const std::string response = exchange(log, engine, choose.c_str());
      const std::string action = value_after(response, R"("action":")");
      const std::string id = value_after(response, R"("decision_id":)");
      const char* reward = action == "a" ? "0.5" : action == "e" ? "1" : "-0.5";
      const std::string feedback =
          R"({"op":"feedback","decision_id":)" + id + R"(,"reward":)" + reward + R"(,"observed":true})";
      exchange(log, engine, feedback.c_str());
    }
    exchange(log, engine, R"({"op":"commit"})");
  }
}

// A JSON string of a text that holds no control characters.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// The text of a JSON string that escapes only quotes and backslashes.
std::string unquoted(const std::string& json) {
  std::string out;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) out += json[i] == '\\' ? json[++i] : json[i];
  return out;
}

std::string call(const char* tool, const std::string& request) {
  char* answer = bv_tools_call(tool, request.c_str());
  std::string out = answer;
  bv_tools_free(answer);
  return out;
}

std::string evaluate(const std::vector<fs::path>& files) {
  std::string request = R"({"seeds":2,"jobs":1,"logs":[)";
  for (std::size_t i = 0; i < files.size(); ++i) request += (i > 0 ? ",\"" : "\"") + files[i].string() + "\"";
  return call("evaluate", request + "]}");
}

// The candidates' estimates of a report.
// The candidates of a report, which do not depend on how the log was cut into files.
std::string candidates(const std::string& report) { return report.substr(0, report.find(R"(],"horizon":)")); }

TEST(LogRuns, AppendedRunsGoOnNumberingAndEachHeaderNamesItsRun) {
  Scratch scratch;
  const fs::path path = scratch.file("runs.jsonl");
  for (int run = 0; run < 2; ++run) {
    BvToolsLog* log = bv_tools_log_open(path.c_str(), kTwo.c_str(), 0);
    Engine engine(kTwo);
    learn(log, engine, 2, R"(["a","b"])");
    close_log(log);
  }
  const std::string text = read_file(path);
  // 1 header and 2 encounters of 5 lines a run: the second header is line 12.
  std::size_t lines = 0, from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = text.substr(from, end - from);
    EXPECT_EQ(value_after(line, R"({"seq":)"), std::to_string(++lines)) << line;
    if (line.find(R"("bv_log":2)") != std::string::npos) {
      EXPECT_EQ(value_after(line, R"("run":)"), std::to_string(lines)) << line;
    }
  }
  EXPECT_EQ(lines, 22u);
  const std::string report = evaluate({path});
  EXPECT_NE(report.find(R"("runs":[{"line":1,"restore_line":0,"start":"first"},{"line":12,"restore_line":0,"start":"continued"}])"),
            std::string::npos)
      << report;
}

TEST(LogRuns, ASecondWriterIsRefusedAndNamesTheProcessHoldingTheFile) {
  Scratch scratch;
  const fs::path path = scratch.file("locked.jsonl");
  BvToolsLog* first = bv_tools_log_open(path.c_str(), kTwo.c_str(), 0);
  ASSERT_EQ(bv_tools_log_error(first, nullptr), nullptr);
  BvToolsLog* second = bv_tools_log_open(path.c_str(), kTwo.c_str(), 0);
  int system_error = 0;
  EXPECT_STREQ(bv_tools_log_error(second, &system_error),
               ("cannot write " + path.string() + ": the log is being written by this process (" +
                std::to_string(::getpid()) + "), in another log; a log file has one writer at a time")
                   .c_str());
  EXPECT_EQ(system_error, EWOULDBLOCK);
  bv_tools_log_close(second, nullptr);
  close_log(first);

  // Another process holds it: it is named by its pid, and once it has ended
  // (here killed, so nothing of its own released the lock) the file is free.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BvToolsLog* held = bv_tools_log_open(path.c_str(), kTwo.c_str(), 0);
    const char byte = bv_tools_log_error(held, nullptr) == nullptr ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  BvToolsLog* refused = bv_tools_log_open(path.c_str(), kTwo.c_str(), 0);
  EXPECT_STREQ(bv_tools_log_error(refused, nullptr),
               ("cannot write " + path.string() + ": the log is being written by process " + std::to_string(child) +
                "; a log file has one writer at a time")
                   .c_str());
  bv_tools_log_close(refused, nullptr);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  BvToolsLog* after = bv_tools_log_open(path.c_str(), kTwo.c_str(), 0);
  EXPECT_EQ(bv_tools_log_error(after, nullptr), nullptr);
  close_log(after);
  // Three headers, the refused writers wrote nothing.
  const std::string text = read_file(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(LogRuns, ARotatedLogInThreeFilesReadsAsTheOneFileOfTheSameRun) {
  Scratch scratch;
  const std::vector<fs::path> files{scratch.file("a.jsonl"), scratch.file("b.jsonl"), scratch.file("c.jsonl")};
  BvToolsLog* rotated = bv_tools_log_open(files[0].c_str(), kTwo.c_str(), 0);
  BvToolsLog* whole = bv_tools_log_open(scratch.file("whole.jsonl").c_str(), kTwo.c_str(), 0);
  Engine engine(kTwo), twin(kTwo);
  for (std::size_t part = 0; part < files.size(); ++part) {
    if (part > 0) {
      ASSERT_EQ(bv_tools_log_rotate(rotated, files[part].c_str()), BV_TOOLS_LOG_OK);
    }
    learn(rotated, engine, 20, R"(["a","b"])");
    learn(whole, twin, 20, R"(["a","b"])");
  }
  close_log(rotated);
  close_log(whole);
  // Each file begins with a header of run 1; the seq goes on across them.
  EXPECT_EQ(value_after(read_file(files[1]), R"({"seq":)"), "102");
  EXPECT_EQ(value_after(read_file(files[2]), R"({"seq":)"), "203");
  for (const fs::path& file : files) EXPECT_EQ(value_after(read_file(file), R"("run":)"), "1") << file;
  const std::string report = evaluate(files);
  ASSERT_NE(report.find(R"("ok":true)"), std::string::npos) << report;
  EXPECT_EQ(candidates(report), candidates(evaluate({scratch.file("whole.jsonl")})));
  EXPECT_NE(report.find(R"("lines":303,"runs":[{"line":1,"restore_line":0,"start":"first"}])"), std::string::npos)
      << report;
  // Out of order: the numbers go back.
  const std::string backwards = evaluate({files[2], files[0]});
  EXPECT_NE(backwards.find("line 102 of the log (line 1 of `" + files[0].string() +
                           "`): \\\"seq\\\" 1 does not follow 303 of line 101"),
            std::string::npos)
      << backwards;
  const std::string twice = evaluate({files[0], files[0]});
  EXPECT_NE(twice.find("line 102 of the log (line 1 of `" + files[0].string() +
                                               "`): \\\"seq\\\" 1 does not follow"),
            std::string::npos) << twice;
}

// A log opened and closed with no exchange leaves a header followed by the
// next run's header: the next open numbers on from it, and the evaluation
// reads the run with nothing in it.
TEST(LogRuns, ARunWithNoExchangeIsAHeaderBeforeTheNext) {
  Scratch scratch;
  const fs::path path = scratch.file("empty.jsonl");
  const struct {
    const std::string& config;
    int encounters;
    const char* allowed;
  } runs[] = {{kTwo, 2, R"(["a","b"])"}, {kThree, 0, ""}, {kTwo, 2, R"(["a","b"])"}};
  for (const auto& run : runs) {
    BvToolsLog* log = bv_tools_log_open(path.c_str(), run.config.c_str(), 0);
    Engine engine(run.config);
    learn(log, engine, run.encounters, run.allowed);
    close_log(log);
  }
  const std::string text = read_file(path);
  std::vector<std::string> headers;
  std::size_t lines = 0, from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = text.substr(from, end - from);
    EXPECT_EQ(value_after(line, R"({"seq":)"), std::to_string(++lines)) << line;
    if (line.find(R"("bv_log":2)") != std::string::npos) headers.push_back(value_after(line, R"("run":)"));
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"1", "12", "13"}));
  EXPECT_EQ(lines, 23u);
  const std::string report = evaluate({path});
  EXPECT_NE(report.find(R"("line":12,"migration_line":0,"restore_line":0,"start":"changed")"), std::string::npos)
      << report;
  EXPECT_NE(report.find(R"("line":13,"migration_line":0,"restore_line":0,"start":"changed")"), std::string::npos)
      << report;
}

TEST(LogRuns, ACatalogueChangeIsMigratedAsTheLogSays) {
  Scratch scratch;
  for (const bool logged : {true, false}) {
    SCOPED_TRACE(logged);
    const fs::path path = scratch.file(logged ? "migrated.jsonl" : "unlogged.jsonl");
    BvToolsLog* log = bv_tools_log_open(path.c_str(), kTwo.c_str(), 0);
    Engine before(kTwo);
    learn(log, before, 30, R"(["a","b"])");
    const std::string snapshot = before.request(R"({"op":"snapshot"})");
    close_log(log);
    // The snapshot's document: the envelope's data.
    const std::string document = snapshot.substr(8, snapshot.size() - 8 - 11);
    const std::string migration = call("migrate", R"({"snapshot":)" + quoted(document) +
                                                      R"(,"config":)" + quoted(kThree) + "}");
    ASSERT_NE(migration.find(R"("ok":true)"), std::string::npos) << migration;
    const std::string report = migration.substr(18, migration.find(R"(,"snapshot":)") - 18);

    log = bv_tools_log_open(path.c_str(), kThree.c_str(), 0);
    if (logged) {
      ASSERT_EQ(bv_tools_log_migration(log, R"({"reseed":false})", report.c_str()), BV_TOOLS_LOG_OK);
      // One migration line, before any exchange; its options as the migrate tool reads them.
      EXPECT_EQ(bv_tools_log_migration(log, R"({"reseed":false})", report.c_str()), BV_TOOLS_LOG_REFUSED);
    } else {
      EXPECT_EQ(bv_tools_log_migration(log, R"({"reseed":1})", report.c_str()), BV_TOOLS_LOG_REFUSED);
      EXPECT_EQ(bv_tools_log_migration(log, R"({"reseed":false})", "[1]"), BV_TOOLS_LOG_REFUSED);
    }
    Engine after(kThree);
    const std::string migrated = migration.substr(migration.find(R"(,"snapshot":)") + 12);
    const std::string restore =
        R"({"op":"restore","snapshot":)" + unquoted(migrated.substr(0, migrated.size() - 12)) + "}";
    EXPECT_NE(exchange(log, after, restore.c_str()).find(R"("ok":true)"), std::string::npos);
    learn(log, after, 30, R"(["a","b","e"])");
    if (logged) {
      EXPECT_EQ(bv_tools_log_migration(log, R"({"reseed":false})", report.c_str()), BV_TOOLS_LOG_REFUSED);
    }
    close_log(log);

    const std::string evaluated = evaluate({path});
    ASSERT_NE(evaluated.find(R"("ok":true)"), std::string::npos) << evaluated;
    // The run at line 152: its changes, the migration line (153) or none, the restore after it.
    const std::string run = logged ? R"("line":152,"migration_line":153,"restore_line":154,"start":"changed")"
                                   : R"("line":152,"migration_line":0,"restore_line":153,"start":"changed")";
    EXPECT_NE(evaluated.find(R"({"changes":["roles: kept `r`","contexts: kept `c`, `d`","actions of role `r`: kept `a`, `b`; added `e`","parameters: unchanged"],)" + run),
              std::string::npos)
        << evaluated;
    // Without its line, the report says that none was assumed.
    EXPECT_EQ(evaluated.find(R"(the configuration changes without a migration line; the candidates are migrated )"
                             R"x(with none assumed (no renames, no reseed)"]})x") != std::string::npos,
              !logged)
        << evaluated;
  }
}

}  // namespace
