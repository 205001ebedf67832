// The log reader: one pass over the lines, stopping at the first fault,
// which it reports with the line's number and what was expected there.
// Each line is scanned in its usual shape or else read carefully; an
// encounter's steps are held until its decisions are settled (by their
// feedback, or by the commit at the latest), then kept or left out.
#include "log_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace bv::evaluate {

// A step's fields hold every index and count that the limits allow.
static_assert(kMaxRoles <= UINT16_MAX && kMaxContexts <= UINT8_MAX + 1 && kMaxActionsPerRole <= 32 &&
              kMaxAgeSteps <= UINT8_MAX);

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<std::uint32_t> find(const NameIndex& index, std::string_view name) {
  const auto at = index.find(name);
  if (at == index.end()) return std::nullopt;
  return at->second;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace

std::string shown(std::string_view text) {
  std::string out(text);
  if (is_valid_utf8(text)) return out;
  for (char& c : out)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return out;
}

// `line` counts through the whole log, but the file and its line number are those being read now,
// so the text must be made while that line is current.
std::string LogReader::at_line(std::uint64_t line) const {
  std::string out = "line " + std::to_string(line) + " of the log";
  if (several_files_) out += " (line " + std::to_string(file_line_) + " of `" + shown(file_) + "`)";
  return out + ": ";
}

// Call before the file's first line. line_ is not reset, as it runs on through all files.
void LogReader::begin_file(std::string path, bool several) {
  file_ = std::move(path);
  several_files_ = several;
  file_line_ = 0;
  file_begins_ = true;
}

std::optional<Failure> LogReader::line(std::string_view text) {
  ++line_;
  ++file_line_;
  // Blank lines are passed over, as bv-run passes over blank requests.
  if (blank(text)) return std::nullopt;
  // Taken after the blank test, so blank lines ahead of a file's header do not use up the mark.
  const bool file_begins = std::exchange(file_begins_, false);
  if (text.starts_with(kByteOrderMark))
    return malformed("the line begins with a UTF-8 byte-order mark (EF BB BF); a log is UTF-8 without one");
  std::optional<LineFault> fault;
  // Before the first header no version is known, so the scan is passed over. A scan that returns
  // false says nothing of a fault: read_line reads the line again from its start.
  if (version_ == 0 || !scan_call_line(text, version_, parsed_))
    fault = read_line(text, version_, value_, at_line(line_), parsed_);
  // Each file of a rotated log begins with a header.
  if (file_begins && version_ != 0 && !(fault ? fault->header : parsed_.header))
    return malformed("expected a header: each file of a log begins with one");
  // A damaged line is a torn one, skipped, when a header follows it.
  if (damaged_) {
    // Without a header after it, the earlier damage was no torn end, and its failure is reported
    // in place of this line's. A second damaged line ends here too.
    if (!(fault ? fault->header : parsed_.header)) return damaged_->failure;
    skip_damaged();
  }
  if (fault) {
    if (!fault->damaged) return fault->failure;
    // No verdict yet: the next line that is not blank, or finish(), settles whether this one is
    // skipped.
    damaged_ = std::move(fault);
    damaged_line_ = line_;
    // The place is written down now, because file_ and file_line_ will have moved on when the
    // warning is made.
    damaged_at_ = at_line(line_);
    seq_gap_ = true;
    return std::nullopt;
  }
  if (parsed_.header) return header(parsed_);
  if (auto failure = check_seq(parsed_)) return failure;
  if (parsed_.migration) return migration(parsed_);
  ++run_calls_;
  return call(parsed_);
}

void LogReader::skip_damaged() {
  // The message already begins with the same place, put there by read_line, so that many bytes are
  // cut off to name it once.
  log_.warnings.push_back(damaged_at_ + "skipped, not a complete line (" +
                          damaged_->failure.message.substr(damaged_at_.size()) + ")");
  damaged_.reset();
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
      // Comes before the commit is held, so that settle() finds the encounter's steps first and
      // the commit after them.
      end_encounter();
      step.kind = StepKind::commit;
      ++log_.encounters;
      hold(step, true);
      return settle();
    case Operation::age:
      // Both readings let 0 through, so it is refused here.
      if (line.steps == 0) return malformed("an age of 0 steps, which the engine refuses");
      step.kind = StepKind::age;
      step.age_steps = static_cast<std::uint8_t>(line.steps);
      hold(step, true);
      // With decisions still pending, the age waits among the held steps to keep its place in the
      // order of the log.
      return pending_.empty() ? settle() : std::nullopt;
    case Operation::restore:
      return restore(line);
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
  // Counts first, then compares: the decision that reaches the limit passes and the next one
  // fails.
  if (++decisions_here_ > kMaxEncounterDecisions)
    return malformed("more than " + std::to_string(kMaxEncounterDecisions) +
                     " decisions in one encounter, which the engine refuses");
  Step step;
  step.kind = StepKind::decision;
  step.line = static_cast<std::uint32_t>(line_);
  step.role = static_cast<std::uint16_t>(*role);
  step.context = static_cast<std::uint8_t>(*context);
  step.baseline = line.baseline;
  step.smallest = 1.0;
  if (auto failure = probabilities(line, step)) return failure;
  // Must come before hold(): the present size of held_ is the place this step is about to take.
  pending_.put(line.id, static_cast<std::uint32_t>(held_.size()));
  hold(step, false);
  return std::nullopt;
}

std::optional<Failure> LogReader::probabilities(const LogLine& line, Step& step) {
  const std::vector<std::string>& names = config_->roles[step.role].actions;
  const NameIndex& index = actions_[step.role];
  auto missing = [&](std::string_view action) {
    return unusable("the decision's probability for `" + std::string(action) + "` is missing or 0");
  };
  auto above_one = [&](std::string_view action) {
    return unusable("the decision's probability for `" + std::string(action) + "` is above 1");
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
    // With the role's actions a, b, c, the entries a, c are found in one walk: a at 0, then c at 2
    // past b. For c, a the walk runs off the end and the index finds a.
    for (const Probability& entry : line.probabilities) {
      std::uint32_t action = next;
      while (action < names.size() && names[action] != entry.action) ++action;
      if (action == names.size()) {
        const auto at = find(index, entry.action);
        if (!at) return malformed("the decision names an action that its role lacks");
        action = *at;
      }
      next = action + 1;
      // Written as a negation so that NaN fails as well.
      if (!(entry.value > 0.0)) return missing(entry.action);
      if (entry.value > 1.0) return above_one(entry.action);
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
    // The mask merges repeated names: an action allowed twice sets one bit and so needs one
    // probability.
    if (static_cast<std::size_t>(std::popcount(step.allowed)) != line.probabilities.size())
      return malformed("expected one probability per allowed action");
    std::size_t listed = 0;
    // Goes from the lowest bit up, so the numbers follow the role's order and not the request's.
    // For allowed c, a of the role a, b, c the mask is 101 in binary, and [0.25,0.75] gives a 0.25
    // and c 0.75.
    for (std::uint32_t mask = step.allowed; mask != 0; mask &= mask - 1) {
      const auto action = static_cast<std::uint32_t>(std::countr_zero(mask));
      const double p = line.probabilities[listed++].value;
      if (!(p > 0.0)) return missing(names[action]);
      if (p > 1.0) return above_one(names[action]);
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
  // The negated range test also refuses NaN.
  if (!(line.reward >= kLowestScore && line.reward <= kHighestScore))
    return malformed("the feedback's reward " + format_double(line.reward) + " is outside [-1, 1], which the engine refuses");
  // Taking the decision ends its wait, so a second feedback for the same one is refused unless the
  // id was put there again.
  const auto held = pending_.take(line.decision_id);
  if (!held) return malformed("the feedback names a decision that is not pending in the log");
  // The step's used_ mark stays 0, which makes settle() leave it out.
  if (!line.observed) {
    ++log_.left_out.not_observed;
  } else {
    held_[*held].reward = line.reward;
    used_[*held] = 1;
  }
  // While other decisions wait, the steps stay held; storing this one now could put it ahead of an
  // earlier line.
  return pending_.empty() ? settle() : std::nullopt;
}

std::optional<Failure> LogReader::settle() {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (!used_[i]) continue;
    const Step& step = held_[i];
    // Lives across calls, as one encounter may be settled in parts: two decisions settled one by
    // one count 1, then 2. A commit or a run sets it back to 0, and decisions left out are not
    // counted.
    in_encounter_ = step.kind == StepKind::decision                            ? in_encounter_ + 1
                    : step.kind == StepKind::commit || step.kind == StepKind::run ? 0
                                                                                   : in_encounter_;
    log_.largest_encounter = std::max(log_.largest_encounter, in_encounter_);
    if (step.kind == StepKind::decision) {
      ++log_.decisions;
      (step.baseline ? log_.baseline : log_.learned).add(step.reward);
      if (step.smallest < log_.smallest_probability) log_.smallest_probability = step.smallest;
    }
    // The first uses are those of the first run's configuration: the
    // candidates take the catalogue of each later one.
    if (step.kind == StepKind::decision && first_catalogue_) {
      // Lines are numbered from 1, so 0 can stand for a use not seen yet.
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
  // The places in pending_ point into held_, so they lose their meaning here; feedback and age
  // therefore settle once pending_ is empty.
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
  // Closes the last encounter even when the log ends without a commit, before its held steps are
  // settled.
  end_encounter();
  if (auto failure = settle()) return *failure;
  if (auto failure = store_.finish(log_)) return *failure;
  if (log_.decisions == 0) return Failure{ExitStatus::unusable_log, "the log has no observed reward"};
  // The log is moved out, so finish() is to be called once, after the last line.
  return std::move(log_);
}

}  // namespace bv::evaluate
