// bv-evaluate: what other configurations would have earned, from a decision
// log, with a search over a grid of learning parameters.
//
//   bv-evaluate LOG... [--set k=v]... [--grid k=v1,v2]... [--configs FILE...]
//               [--seeds N] [--jobs N] [--cold] [--json FILE] [--best FILE] [--svg FILE]
//               [--require-pick]
#include <CLI/CLI.hpp>
#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/report.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

#include "command_line.h"
#include "evaluate_selection.h"
#include "output_set.h"
#include "text_files.h"

namespace ev = bv::evaluate;

namespace {

// Shown below the option list in the help. The numbers are written out by hand, so a change to
// ev::ExitStatus, whose values are returned as exit codes here, has to be repeated in this text.
constexpr const char* kExitStatuses =
    "\nLOG, FILE of --configs and FILE of an output may be \"-\" for standard input or output; with an\n"
    "output on standard output the table is not printed. Every output is checked before the evaluation\n"
    "starts and written to a temporary file beside it; they are renamed into place together at the end.\n"
    "\n"
    "Exit status: 0 done; 1 a fault of the evaluator; 2 an argument (an unknown option, a value that is\n"
    "not a number, a parameter given twice, two outputs of one file); 3 a file that cannot be read or\n"
    "written, standard output included; 4 a malformed log line; 5 an unusable log; 6 a candidate that\n"
    "does not cover the log; 7 a candidate that the engine refuses; with --require-pick, 8 when the\n"
    "verdict is indistinguishable and 9 when no candidate beats the log's configuration.\n";

// Callers end the run with the returned value, so each failure yields one message and the status
// that belongs to it.
int fail(const ev::Failure& failure) {
  std::cerr << "bv-evaluate: " << failure.message << "\n";
  return static_cast<int>(failure.status);
}

// Separates two failures: a text that cannot be read gives unreadable with read_text's own
// message, and a text that the configuration reader refuses gives usage with the path in front.
ev::Outcome<bv::Config> read_config_file(const std::string& path) {
  std::string text, error;
  if (!bv::tools::read_text(path, text, error)) return ev::Failure{ev::ExitStatus::unreadable, error};
  bv::Result<bv::Config> config = bv::read_config(text);
  if (!config.ok()) return ev::Failure{ev::ExitStatus::usage, path + ": " + config.error().message};
  return std::move(config).value();
}

// The set holds the outputs themselves; each optional holds the index that the set gave to one
// option. An empty one means that the option was not given, and later steps skip it.
struct Outputs {
  bv::tools::OutputSet set;
  std::optional<std::size_t> json, best, svg;
};

// Takes each output that is asked for; the first refused one fails.
std::optional<ev::Failure> take_outputs(Outputs& outputs, const std::string& json, const std::string& best,
                                        const std::string& svg, const CLI::App& app) {
  // One refusal record serves all three options, because the loop returns at the first refused one
  // and the record then describes that output.
  bv::tools::OutputRefusal refused;
  for (auto [option, path, slot] :
       {std::tuple{"--json", &json, &outputs.json}, std::tuple{"--best", &best, &outputs.best},
        std::tuple{"--svg", &svg, &outputs.svg}}) {
    // Counting the option's uses, rather than testing for an empty path, means that `--json ""` is
    // handed to the set for its verdict and not taken for an absent option.
    if (app.count(option) == 0) continue;
    *slot = outputs.set.add(option, *path, refused);
    // The refusal says whether the arguments are at fault, such as two outputs of one file, or the
    // file itself; the two end in different exit statuses.
    if (!*slot) return ev::Failure{refused.usage ? ev::ExitStatus::usage : ev::ExitStatus::unreadable, refused.message};
  }
  return std::nullopt;
}

}  // namespace

// The order of the steps matters: arguments are settled first, then the outputs are claimed, the
// configurations read and the log evaluated. Results are written together after that, and the
// verdict affects the exit status only at the very end.
int run(int argc, char** argv) {
  CLI::App app{"Estimates what other configurations would have earned, from a decision log", "bv-evaluate"};
  app.footer(kExitStatuses);
  bv::tools::prepare_command(app);
  std::vector<std::string> log_paths;
  bool cold = false;
  std::vector<std::string> sets, grids, configs;
  std::size_t seeds = ev::kDefaultSeeds, jobs = 0;
  bool require_pick = false;
  std::string json_path, best_path, svg_path;
  app.add_option("LOG", log_paths, "the decision log, or - for standard input; several files in order are one rotated log")
      ->required()
      ->type_name("FILE")
      ->check(bv::tools::file_name());
  // One value per --set, with repeated uses collected, so that in `--set a=1 day1.log` the file is
  // left for LOG. --grid follows the same rule.
  app.add_option("--set", sets, "change a parameter of the log's configuration")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->take_all();
  app.add_option("--grid", grids, "evaluate every value (several make a product)")
      ->type_name("NAME=V1,V2,...")
      ->allow_extra_args(false)
      ->take_all();
  app.add_option("--configs", configs, "configuration documents to evaluate")
      ->type_name("FILE")
      ->take_all()
      ->check(bv::tools::file_name());
  app.add_option("--seeds", seeds, "replays per candidate (" + std::to_string(ev::kDefaultSeeds) + ")")
      ->type_name("N")
      ->check(bv::tools::whole_number(1, 100000));
  app.add_option("--jobs", jobs, "threads (0, the default: every core)")
      ->type_name("N")
      ->check(bv::tools::whole_number(0));
  app.add_flag("--cold", cold, "start the candidates as fresh engines even where the log begins from a snapshot");
  app.add_option("--json", json_path, "write the full report")->type_name("FILE");
  app.add_option("--best", best_path, "write the picked candidate's configuration (only on a pick)")
      ->type_name("FILE");
  app.add_flag("--require-pick", require_pick,
               "exit 8 when the verdict is indistinguishable, 9 when no candidate beats the log's configuration");
  app.add_option("--svg", svg_path, "write the picture")->type_name("FILE");
  // Runs once parsing has filled both lists, which a check on a single option could not compare.
  // `- --configs -` counts 1 + 1 = 2 and is refused, as is a LOG list with two dashes, because
  // standard input can be consumed only once. ValidationError is one of CLI11's parse errors, so
  // it leaves parsing as they do.
  app.final_callback([&] {
    if (std::count(configs.begin(), configs.end(), "-") + std::count(log_paths.begin(), log_paths.end(), "-") > 1)
      throw CLI::ValidationError("only one of the files of LOG and of --configs can be standard input");
  });
  // A status here means that the command is finished already; an empty result lets the run go on.
  if (const std::optional<int> status = bv::tools::parse_command(app, argc, argv)) return *status;

  auto selection = bv::tools::read_selection(sets, grids);
  if (!selection.ok()) return fail(selection.failure());
  Outputs outputs;
  // Claiming the outputs before the replays lets an unusable path end the run at once instead of
  // after a long evaluation.
  if (auto failure = take_outputs(outputs, json_path, best_path, svg_path, app)) return fail(*failure);
  // These join the selection that --set and --grid began, so all candidates go through one
  // evaluation.
  for (const std::string& path : configs) {
    auto config = read_config_file(path);
    if (!config.ok()) return fail(config.failure());
    selection.value().configs.push_back(config.value());
  }

  ev::RunOptions options;
  options.seeds = seeds;
  options.jobs = jobs;
  options.cold = cold;
  // Without a terminal the callback stays unset, which keeps carriage returns out of a redirected
  // standard error.
  if (isatty(STDERR_FILENO)) {
    options.progress = [](std::size_t done, std::size_t total) {
      // Integer division rounds down: 1 of 3 replays gives 40 / 3 = 13 filled places and 27
      // blanks, and the bar is full only when done equals total. A total of zero must not reach
      // this line.
      const std::size_t width = 40, filled = done * width / total;
      // The carriage return redraws the same terminal line at each call; the line feed after the
      // last replay lets later messages start on a line of their own.
      std::fprintf(stderr, "\r[%s%s] %zu/%zu replays", std::string(filled, '#').c_str(),
                   std::string(width - filled, ' ').c_str(), done, total);
      if (done == total) std::fprintf(stderr, "\n");
    };
  }
  ev::Outcome<ev::Report> report = ev::evaluate_log_files(log_paths, selection.value(), options);
  if (!report.ok()) return fail(report.failure());
  for (const std::string& warning : report.value().warnings) std::cerr << "bv-evaluate: warning: " << warning << "\n";

  // From here the texts are only handed to the set. No result is put in place until write is
  // called, so the outputs are prepared completely first.
  if (outputs.json) outputs.set.set_text(*outputs.json, ev::report_json(report.value()) + "\n");
  // Only a pick is written; otherwise a file at that path stays as it was.
  const std::optional<std::string> best = ev::best_configuration(report.value());
  if (outputs.best && best) outputs.set.set_text(*outputs.best, *best + "\n");
  // Every claimed output is settled before write: it gets a text, or, for --best without a pick,
  // it is left out.
  if (outputs.best && !best) outputs.set.leave_out(*outputs.best);
  if (outputs.svg) outputs.set.set_text(*outputs.svg, ev::report_svg(report.value()));
  std::string error;
  if (!outputs.set.write(error)) return fail(ev::Failure{ev::ExitStatus::unreadable, error});
  // The table comes after a successful write, and is dropped when an output goes to standard
  // output, where it would mix with that document.
  if (!outputs.set.uses_stdout()) {
    std::string table = ev::report_table(report.value());
    if (outputs.best && !best) table += "no best configuration written to " + best_path + ": the verdict is not a pick\n";
    if (!bv::tools::write_stdout(table, error)) return fail(ev::Failure{ev::ExitStatus::unreadable, error});
  }
  // The verdict is examined last, so a run that ends with one of these two statuses has already
  // delivered its outputs and table. Without --require-pick the same verdicts end with 0.
  if (require_pick && report.value().verdict.kind == ev::VerdictKind::indistinguishable)
    return static_cast<int>(ev::ExitStatus::indistinguishable);
  if (require_pick && report.value().verdict.kind == ev::VerdictKind::no_candidate)
    return static_cast<int>(ev::ExitStatus::no_candidate);
  return 0;
}

int main(int argc, char** argv) {
  // A fault of the evaluator itself (memory exhausted, say) ends with its
  // own status rather than an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& fault) {
    // The fault takes the same path as an ordinary failure, so it gets the same prefix and a
    // status of its own.
    return fail(ev::Failure{ev::ExitStatus::internal, std::string("internal fault: ") + fault.what()});
  }
}
