// bv-evaluate: what other configurations would have earned, from a decision
// log, with a search over a grid of learning parameters.
//
//   bv-evaluate LOG... [--set k=v]... [--grid k=v1,v2]... [--configs FILE...]
//               [--seeds N] [--jobs N] [--cold] [--json FILE] [--best FILE] [--svg FILE]
#include <CLI/CLI.hpp>
#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/report.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace ev = bv::evaluate;

namespace {

// Prints the failure under the command's name and turns its status into the exit code, so a caller
// can end the run with `return fail(...)` and the message and status stay in step.
int fail(const ev::Failure& failure) {
  std::cerr << "bv-evaluate: " << failure.message << "\n";
  return static_cast<int>(failure.status);
}

// Returns nothing on success and a failure otherwise, so callers test the result as an error
// rather than as a success flag.
std::optional<ev::Failure> write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the test pushes out what the stream still buffers. A failed open, write or
  // final flush leaves the stream in a failed state, so the single check below covers all three.
  out.close();
  if (!out) return ev::Failure{ev::ExitStatus::unreadable, "cannot write `" + path + "`"};
  return std::nullopt;
}

ev::Outcome<bv::Config> read_config_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened and a document that the engine's reader refuses get different
  // statuses: unreadable here, usage below, where the path is put before the reader's own message.
  if (!in) return ev::Failure{ev::ExitStatus::unreadable, "cannot read the configuration `" + path + "`"};
  std::ostringstream text;
  text << in.rdbuf();
  bv::Result<bv::Config> config = bv::read_config(text.str());
  if (!config.ok()) return ev::Failure{ev::ExitStatus::usage, path + ": " + config.error().message};
  return std::move(config).value();
}

}  // namespace

int run(int argc, char** argv) {
  CLI::App app{"Estimates what other configurations would have earned, from a decision log"};
  std::vector<std::string> log_paths;
  bool cold = false;
  std::vector<std::string> sets, grids, configs;
  std::size_t seeds = 4, jobs = 0;
  std::string json_path, best_path, svg_path;
  app.add_option("LOG", log_paths, "the decision log; several files in order are one rotated log")->required();
  // Each --set takes exactly one value, and take_all keeps the repeated ones. In `--set a=1
  // day1.log` the second word therefore stays a LOG instead of becoming another change. --configs
  // has no such limit, so one --configs can be followed by several files.
  app.add_option("--set", sets, "change a parameter of the log's configuration: NAME=VALUE")
      ->allow_extra_args(false)
      ->take_all();
  app.add_option("--grid", grids, "evaluate every value: NAME=V1,V2,... (several make a product)")
      ->allow_extra_args(false)
      ->take_all();
  app.add_option("--configs", configs, "configuration documents to evaluate")->take_all();
  app.add_option("--seeds", seeds, "replays per candidate")->check(CLI::Range(1, 100000));
  app.add_option("--jobs", jobs, "threads (0: every core)")->check(CLI::NonNegativeNumber);
  app.add_flag("--cold", cold, "start the candidates as fresh engines even where the log begins from a snapshot");
  app.add_option("--json", json_path, "write the full report");
  app.add_option("--best", best_path, "write the best candidate's configuration");
  app.add_option("--svg", svg_path, "write the picture");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also leaves parse by an exception for --help, for which exit prints the help and
    // returns 0. Its various nonzero codes for real errors are folded into the one usage status.
    const int status = app.exit(error);
    return status == 0 ? 0 : static_cast<int>(ev::ExitStatus::usage);
  }

  // The selection is filled from --set, --grid and --configs in that order. The first argument or
  // document that is refused ends the run before a log is evaluated.
  ev::Selection selection;
  for (const std::string& text : sets) {
    auto change = ev::parse_set(text, "--set");
    if (!change.ok()) return fail(change.failure());
    selection.base.push_back(change.value());
  }
  for (const std::string& text : grids) {
    auto axis = ev::parse_grid(text, "--grid");
    if (!axis.ok()) return fail(axis.failure());
    selection.grid.push_back(axis.value());
  }
  for (const std::string& path : configs) {
    auto config = read_config_file(path);
    if (!config.ok()) return fail(config.failure());
    selection.configs.push_back(config.value());
  }

  ev::RunOptions options;
  options.seeds = seeds;
  options.jobs = jobs;
  options.cold = cold;
  // The bar is drawn only on a terminal; with standard error redirected, progress stays unset and
  // just warnings and failures are written there.
  if (isatty(STDERR_FILENO)) {
    options.progress = [](std::size_t done, std::size_t total) {
      // Multiplying before dividing keeps the fraction in integer arithmetic: 3 of 8 replays give
      // 3 * 40 / 8 = 15 filled places and 25 blanks. It relies on total being nonzero and done not
      // exceeding it.
      const std::size_t width = 40, filled = done * width / total;
      std::fprintf(stderr, "\r[%s%s] %zu/%zu replays", std::string(filled, '#').c_str(),
                   std::string(width - filled, ' ').c_str(), done, total);
      if (done == total) std::fprintf(stderr, "\n");
    };
  }
  ev::Outcome<ev::Report> report = ev::evaluate_log_files(log_paths, selection, options);
  if (!report.ok()) return fail(report.failure());
  for (const std::string& warning : report.value().warnings) std::cerr << "bv-evaluate: warning: " << warning << "\n";

  // The flush makes a failed write show in the state of std::cout, which is looked at once the
  // files are done.
  std::cout << ev::report_table(report.value()) << std::flush;
  // The files follow one after another, and a failure ends the run at that file: when --best
  // fails, the JSON report is already written and the picture is not begun. An empty path stands
  // for an option that was not given.
  if (!json_path.empty())
    if (auto failure = write_file(json_path, ev::report_json(report.value()) + "\n")) return fail(*failure);
  if (!best_path.empty())
    if (auto failure = write_file(best_path, ev::best_configuration(report.value()) + "\n")) return fail(*failure);
  if (!svg_path.empty())
    if (auto failure = write_file(svg_path, ev::report_svg(report.value()))) return fail(*failure);
  // Stream errors stick, so a table that could not be printed is still seen here and ends with the
  // status of an unwritable file.
  return std::cout ? 0 : static_cast<int>(ev::ExitStatus::unreadable);
}

int main(int argc, char** argv) {
  // A fault of the evaluator itself (memory exhausted, say) ends with its
  // own status rather than an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& fault) {
    return fail(ev::Failure{ev::ExitStatus::internal, std::string("internal fault: ") + fault.what()});
  }
}
