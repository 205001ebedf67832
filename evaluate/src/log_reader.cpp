// The log reader: one pass over the lines, stopping at the first fault,
// which it reports with the line's number and what was expected there.
// Each line is scanned in its usual shape or else read carefully; an
// encounter's steps are held until its decisions are settled (by their
// feedback, or by the commit at the latest), then kept or left out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "bv_evaluate/decision_log.h"
#include "log_line.h"
#include "pending_decisions.h"
#include "step_store.h"

namespace bv::evaluate {

// A step's fields hold every index and count that the limits allow.
static_assert(kMaxRoles <= UINT16_MAX && kMaxContexts <= UINT8_MAX + 1 && kMaxActionsPerRole <= 32 &&
              kMaxAgeSteps <= UINT8_MAX);

namespace {

std::string at_line(std::uint64_t line) { return "line " + std::to_string(line) + " of the log: "; }

// A text of the log quoted in a message or a warning. Both go into JSON
// reports and envelopes, which must stay UTF-8: a text that is not has each
// byte beyond ASCII shown as '?'.
std::string shown(std::string_view text) {
  std::string out(text);
  if (is_valid_utf8(text)) return out;
  for (char& c : out)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return out;
}

// Identifiers by name, as views of the configuration's own texts.
using NameIndex = std::unordered_map<std::string_view, std::uint32_t>;

NameIndex index_of(const std::vector<std::string>& names) {
  NameIndex index;
  for (std::uint32_t i = 0; i < names.size(); ++i) index.emplace(names[i], i);
  return index;
}

std::optional<std::uint32_t> find(const NameIndex& index, std::string_view name) {
  const auto at = index.find(name);
  if (at == index.end()) return std::nullopt;
  return at->second;
}

class LogReader {
 public:
  explicit LogReader(const StepHolding& holding) : store_(holding) {}

  // One line, without its line feed.
  std::optional<Failure> line(std::string_view text);
  Outcome<DecisionLog> finish();

 private:
  std::optional<Failure> header(const LogLine& line);
  std::optional<Failure> call(const LogLine& line);
  std::optional<Failure> choose(const LogLine& line);
  std::optional<Failure> feedback(const LogLine& line);
  // The actions of a decision and their probabilities, into the step.
  std::optional<Failure> probabilities(const LogLine& line, Step& step);
  void hold(const Step& step, bool used) {
    held_.push_back(step);
    used_.push_back(used ? 1 : 0);
  }
  // Keeps the held steps that are used; every held decision is settled.
  std::optional<Failure> settle();
  void end_encounter() {
    log_.left_out.unanswered += pending_.size();
    pending_.clear();
  }
  void skip_damaged();

  Failure malformed(std::string_view what) const {
    return Failure{ExitStatus::malformed_log, at_line(line_) + std::string(what)};
  }
  Failure unusable(std::string_view what) const {
    return Failure{ExitStatus::unusable_log, at_line(line_) + std::string(what)};
  }

  DecisionLog log_;
  std::uint64_t version_ = 0;  // the header's, 0 before it
  NameIndex roles_;
  NameIndex contexts_;
  std::vector<NameIndex> actions_;  // per role
  std::uint64_t line_ = 0;
  LogLine parsed_;
  Value value_;  // the line read carefully
  Pending pending_;
  std::vector<Step> held_;
  std::vector<std::uint8_t> used_;  // per held step
  std::uint32_t in_encounter_ = 0;
  // A line that is not one JSON value, judged by the line after it.
  std::optional<LineFault> damaged_;
  std::uint64_t damaged_line_ = 0;
  StepStore store_;
};

std::optional<Failure> LogReader::line(std::string_view text) {
  ++line_;
  std::optional<LineFault> fault;
  if (version_ == 0 || !scan_call_line(text, version_, parsed_))
    fault = read_line(text, version_, value_, at_line(line_), parsed_);
  // A damaged line is a torn one, skipped, when a header follows it.
  if (damaged_) {
    if (!(fault ? fault->header : parsed_.header)) return damaged_->failure;
    skip_damaged();
  }
  if (fault) {
    if (!fault->damaged) return fault->failure;
    damaged_ = std::move(fault);
    damaged_line_ = line_;
    return std::nullopt;
  }
  return parsed_.header ? header(parsed_) : call(parsed_);
}

void LogReader::skip_damaged() {
  log_.warnings.push_back(at_line(damaged_line_) + "skipped, not a complete line (" +
                          damaged_->failure.message.substr(at_line(damaged_line_).size()) + ")");
  damaged_.reset();
}

std::optional<Failure> LogReader::header(const LogLine& line) {
  if (version_ != 0) return malformed("a second header; a log holds the run of one engine");
  const std::string where = "the header's configuration: ";
  Result<Config> config = read_config_part(line.config);
  if (!config.ok()) return malformed(where + config.error().message);
  log_.config = std::move(config).value();
  const Config& c = log_.config;
  if (c.roles.empty() || c.roles.size() > kMaxRoles) return malformed(where + std::string(kRolesMessage));
  if (c.contexts.empty() || c.contexts.size() > kMaxContexts) return malformed(where + std::string(kContextsMessage));
  for (const Role& role : c.roles)
    if (role.actions.empty() || role.actions.size() > kMaxActionsPerRole)
      return malformed(where + std::string(kActionsMessage));
  version_ = line.version;
  if (line.has_library) {
    log_.library_version = line.library_version;
    log_.library_build = line.library_build;
    if (line.library_version != library_version() || line.library_build != build_id())
      log_.warnings.push_back("the log was written by library " + shown(log_.library_version) + " build " +
                              shown(log_.library_build) + "; this evaluator is " + std::string(library_version()) +
                              " build " + std::string(build_id()));
  }
  roles_.clear();
  for (std::uint32_t r = 0; r < c.roles.size(); ++r) roles_.emplace(c.roles[r].id, r);
  contexts_ = index_of(c.contexts);
  for (const Role& role : c.roles) actions_.push_back(index_of(role.actions));
  log_.role_lines.assign(c.roles.size(), 0);
  log_.context_lines.assign(c.contexts.size(), 0);
  for (const Role& role : c.roles) log_.action_lines.emplace_back(role.actions.size(), 0);
  return std::nullopt;
}

std::optional<Failure> LogReader::call(const LogLine& line) {
  if (line.operation == Operation::choose) {
    if (line.answer == Answer::refused) {
      ++log_.left_out.refused;
      return std::nullopt;
    }
    return choose(line);
  }
  if (line.operation == Operation::feedback) return feedback(line);
  if (line.answer == Answer::refused) {
    ++log_.left_out.refused;
    return std::nullopt;
  }
  Step step;
  step.line = static_cast<std::uint32_t>(line_);
  switch (line.operation) {
    case Operation::commit:
      end_encounter();
      step.kind = StepKind::commit;
      ++log_.encounters;
      hold(step, true);
      return settle();
    case Operation::age:
      step.kind = StepKind::age;
      step.age_steps = static_cast<std::uint8_t>(line.steps);
      hold(step, true);
      return pending_.empty() ? settle() : std::nullopt;
    case Operation::restore:
      ++log_.left_out.restores;
      ++log_.left_out.skipped;
      end_encounter();
      return settle();
    case Operation::snapshot:
    case Operation::inspect:
      ++log_.left_out.skipped;
      return std::nullopt;
    default:
      return malformed("expected the operation choose, feedback, commit, age, inspect, snapshot or restore");
  }
}

std::optional<Failure> LogReader::choose(const LogLine& line) {
  const auto role = find(roles_, line.role);
  const auto context = find(contexts_, line.context);
  if (!role || !context) return malformed("the choose names a role or context that the header's configuration lacks");
  Step step;
  step.kind = StepKind::decision;
  step.line = static_cast<std::uint32_t>(line_);
  step.role = static_cast<std::uint16_t>(*role);
  step.context = static_cast<std::uint8_t>(*context);
  step.baseline = line.baseline;
  step.smallest = 1.0;
  if (auto failure = probabilities(line, step)) return failure;
  pending_.put(line.id, static_cast<std::uint32_t>(held_.size()));
  hold(step, false);
  return std::nullopt;
}

std::optional<Failure> LogReader::probabilities(const LogLine& line, Step& step) {
  const std::vector<std::string>& names = log_.config.roles[step.role].actions;
  const NameIndex& index = actions_[step.role];
  auto missing = [&](std::string_view action) {
    return unusable("the decision's probability for `" + std::string(action) + "` is missing or 0");
  };
  bool found = false;
  auto take = [&](std::uint32_t action, double p) {
    if (p < step.smallest) step.smallest = p;
    if (names[action] == line.action) {
      step.action = static_cast<std::uint8_t>(action);
      step.probability = p;
      found = true;
    }
  };
  if (line.named_probabilities) {
    // Listed in the role's order: each name is looked for from the last one on.
    std::uint32_t next = 0;
    for (const Probability& entry : line.probabilities) {
      std::uint32_t action = next;
      while (action < names.size() && names[action] != entry.action) ++action;
      if (action == names.size()) {
        const auto at = find(index, entry.action);
        if (!at) return malformed("the decision names an action that its role lacks");
        action = *at;
      }
      next = action + 1;
      if (!(entry.value > 0.0)) return missing(entry.action);
      step.allowed |= std::uint32_t{1} << action;
      take(action, entry.value);
    }
  } else {
    // The request's allowed actions, in the role's order, one probability each.
    for (const std::string_view name : line.allowed) {
      const auto at = find(index, name);
      if (!at) return malformed("the choose allows an action that its role lacks");
      step.allowed |= std::uint32_t{1} << *at;
    }
    if (static_cast<std::size_t>(std::popcount(step.allowed)) != line.probabilities.size())
      return malformed("expected one probability per allowed action");
    std::size_t listed = 0;
    for (std::uint32_t mask = step.allowed; mask != 0; mask &= mask - 1) {
      const auto action = static_cast<std::uint32_t>(std::countr_zero(mask));
      const double p = line.probabilities[listed++].value;
      if (!(p > 0.0)) return missing(names[action]);
      take(action, p);
    }
  }
  if (!found) return unusable("the decision has no probability for its action `" + shown(line.action) + "`");
  return std::nullopt;
}

std::optional<Failure> LogReader::feedback(const LogLine& line) {
  if (line.answer == Answer::refused) {
    ++log_.left_out.refused;
    return std::nullopt;
  }
  const auto held = pending_.take(line.decision_id);
  if (!held) return malformed("the feedback names a decision that is not pending in the log");
  if (!line.observed) {
    ++log_.left_out.not_observed;
  } else {
    held_[*held].reward = line.reward;
    used_[*held] = 1;
  }
  return pending_.empty() ? settle() : std::nullopt;
}

std::optional<Failure> LogReader::settle() {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (!used_[i]) continue;
    const Step& step = held_[i];
    in_encounter_ = step.kind == StepKind::decision ? in_encounter_ + 1
                    : step.kind == StepKind::commit ? 0
                                                    : in_encounter_;
    log_.largest_encounter = std::max(log_.largest_encounter, in_encounter_);
    if (step.kind == StepKind::decision) {
      ++log_.decisions;
      (step.baseline ? log_.baseline : log_.learned).add(step.reward);
      if (step.smallest < log_.smallest_probability) log_.smallest_probability = step.smallest;
      auto first = [&](std::uint32_t& at) {
        if (at == 0) at = step.line;
      };
      first(log_.role_lines[step.role]);
      first(log_.context_lines[step.context]);
      for (std::uint32_t mask = step.allowed; mask != 0; mask &= mask - 1)
        first(log_.action_lines[step.role][static_cast<std::size_t>(std::countr_zero(mask))]);
    }
    if (auto failure = store_.add(step)) return failure;
  }
  held_.clear();
  used_.clear();
  return std::nullopt;
}

Outcome<DecisionLog> LogReader::finish() {
  if (damaged_) {
    // The last line, torn; a log whose header is torn has nothing to read.
    if (version_ == 0) return damaged_->failure;
    skip_damaged();
  }
  log_.lines = line_;
  end_encounter();
  if (auto failure = settle()) return *failure;
  if (auto failure = store_.finish(log_)) return *failure;
  if (log_.decisions == 0) return Failure{ExitStatus::unusable_log, "the log has no observed reward"};
  return std::move(log_);
}

// Lines of a text, each without its line feed; the last one may lack it.
template <class Line>
std::optional<Failure> each_line(std::string_view text, Line&& line) {
  std::size_t from = 0;
  while (from < text.size()) {
    const void* feed = std::memchr(text.data() + from, '\n', text.size() - from);
    const std::size_t end = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data())
                                            : text.size();
    if (auto failure = line(text.substr(from, end - from))) return failure;
    from = end + 1;
  }
  return std::nullopt;
}

}  // namespace

Outcome<DecisionLog> read_log(std::string_view text, const StepHolding& holding) {
  if (text.empty()) return Failure{ExitStatus::unusable_log, "the log is empty"};
  LogReader reader(holding);
  if (auto failure = each_line(text, [&](std::string_view line) { return reader.line(line); })) return *failure;
  return reader.finish();
}

Outcome<DecisionLog> read_log_file(const std::string& path, const StepHolding& holding) {
  constexpr std::size_t kBlock = std::size_t{1} << 22;
  // "-" is standard input; every failure names the file and the system's reason.
  const bool standard_input = path == "-";
  auto unreadable = [&](int error) {
    return Failure{ExitStatus::unreadable, "cannot read the log " + (standard_input ? "on standard input" : "`" + path + "`") +
                                               ": " + std::strerror(error)};
  };
  const int descriptor = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return unreadable(errno);
  struct Closer {
    int descriptor;
    ~Closer() {
      if (descriptor != STDIN_FILENO) ::close(descriptor);
    }
  } closer{descriptor};
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) return unreadable(EISDIR);
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  LogReader reader(holding);
  auto line = [&](std::string_view text) { return reader.line(text); };
  // The block holds the lines read so far that have not ended yet; it grows
  // only for a line longer than itself.
  std::vector<char> block(kBlock);
  std::size_t filled = 0;
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(descriptor, block.data() + filled, block.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unreadable(errno);
    if (got == 0) break;
    any = true;
    const std::size_t start = filled;
    filled += static_cast<std::size_t>(got);
    // Whole lines only: the text after the last line feed waits for more.
    const void* last = ::memrchr(block.data() + start, '\n', filled - start);
    if (last == nullptr) {
      if (filled == block.size()) block.resize(block.size() * 2);
      continue;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(last) - block.data()) + 1;
    if (auto failure = each_line(std::string_view(block.data(), end), line)) return *failure;
    std::memmove(block.data(), block.data() + end, filled - end);
    filled -= end;
  }
  if (!any) return Failure{ExitStatus::unusable_log, "the log is empty"};
  if (auto failure = each_line(std::string_view(block.data(), filled), line)) return *failure;
  return reader.finish();
}

}  // namespace bv::evaluate
