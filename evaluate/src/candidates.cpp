/*
 * Turns option texts such as NAME=VALUE and NAME=V1,V2 into changes and axes, and expands a
 * selection into the candidate configurations to replay. The parsers check parameter names through
 * known_parameter; build_candidates looks the names up again without a check, so a selection must
 * hold known names only. The list is returned only when every candidate has the contexts, roles
 * and actions that the log used.
 */
#include "bv_evaluate/candidates.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace bv::evaluate {

namespace {

const ParameterField* find_parameter(std::string_view name) {
  for (const ParameterField& field : kParameterFields)
    if (field.name == name) return &field;
  return nullptr;
}

// "learning_rate, exploration, ..." for messages.
std::string parameter_names() {
  std::string out;
  for (const ParameterField& field : kParameterFields) {
    if (!out.empty()) out += ", ";
    out += field.name;
  }
  return out;
}

Failure usage(std::string message) { return Failure{ExitStatus::usage, std::move(message)}; }

// The whole text must be one finite number: `1.5x`, a leading space and the empty text are
// refused, as are `inf` and `nan`, which from_chars itself accepts. A value outside double's range
// fails through `error`.
std::optional<double> parse_number(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string describe(const std::vector<Change>& changed) {
  if (changed.empty()) return "log configuration";
  std::string out;
  for (const Change& change : changed) {
    if (!out.empty()) out += ' ';
    out += change.first + '=' + format_double(change.second);
  }
  return out;
}

// Compares with the log's configuration, not with the selection's base, so changes made by the
// base show in the label too, and a change to the value the log already had does not.
Candidate make_candidate(const DecisionLog& log, Config config) {
  Candidate candidate;
  for (const ParameterField& field : kParameterFields) {
    const double value = config.*field.member;
    if (value != log.config.*field.member) candidate.changed.emplace_back(std::string(field.name), value);
  }
  candidate.label = describe(candidate.changed);
  candidate.config = std::move(config);
  return candidate;
}

// Changes are made in order, so the later of two for one parameter wins. The lookup is
// dereferenced unchecked: a name that is not in the table must not get here.
void apply(Config& config, const std::vector<Change>& changes) {
  for (const Change& change : changes) config.*(find_parameter(change.first)->member) = change.second;
}

}  // namespace

Outcome<const ParameterField*> known_parameter(std::string_view name, std::string_view option) {
  const ParameterField* field = find_parameter(name);
  if (field == nullptr)
    return usage(std::string(option) + " names an unknown parameter `" + std::string(name) + "`; the parameters are " +
                 parameter_names());
  return field;
}

Outcome<Change> parse_set(std::string_view text, std::string_view option) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos)
    return usage(std::string(option) + " " + std::string(text) + ": expected NAME=VALUE");
  const std::string_view name = text.substr(0, equals);
  const std::string_view value = text.substr(equals + 1);
  auto field = known_parameter(name, option);
  if (!field.ok()) return field.failure();
  const auto number = parse_number(value);
  if (!number)
    return usage(std::string(option) + " " + std::string(text) + ": `" + std::string(value) + "` is not a number");
  return Change{std::string(name), *number};
}

Outcome<Axis> parse_grid(std::string_view text, std::string_view option) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos)
    return usage(std::string(option) + " " + std::string(text) + ": expected NAME=V1,V2,...");
  Axis axis;
  axis.parameter = std::string(text.substr(0, equals));
  auto field = known_parameter(axis.parameter, option);
  if (!field.ok()) return field.failure();
  std::string_view rest = text.substr(equals + 1);
  while (true) {
    // Without a comma, `item` is all that is left. `0.1,0.2` gives `0.1` and `0.2`; a trailing
    // comma leaves an empty last item, which is refused, so a returned axis has at least one
    // value.
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const auto number = parse_number(item);
    if (!number)
      return usage(std::string(option) + " " + std::string(text) + ": `" + std::string(item) + "` is not a number");
    axis.values.push_back(*number);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return axis;
}

std::optional<Failure> check_coverage(const DecisionLog& log, const Config& candidate) {
  auto uncovered = [](std::string what, std::uint32_t line) {
    return Failure{ExitStatus::uncovered,
                   "the candidate configuration " + what + ", used at line " + std::to_string(line) + " of the log"};
  };
  // The first use in the log is reported first.
  std::optional<Failure> first;
  std::uint32_t first_line = 0;
  auto note = [&](std::string what, std::uint32_t line) {
    if (line != 0 && (!first || line < first_line)) {
      first = uncovered(std::move(what), line);
      first_line = line;
    }
  };
  for (std::size_t c = 0; c < log.config.contexts.size(); ++c) {
    const std::string& name = log.config.contexts[c];
    if (std::find(candidate.contexts.begin(), candidate.contexts.end(), name) == candidate.contexts.end())
      note("has no context `" + name + "`", log.context_lines[c]);
  }
  for (std::size_t r = 0; r < log.config.roles.size(); ++r) {
    const Role& role = log.config.roles[r];
    const auto match = std::find_if(candidate.roles.begin(), candidate.roles.end(),
                                    [&](const Role& other) { return other.id == role.id; });
    if (match == candidate.roles.end()) {
      note("has no role `" + role.id + "`", log.role_lines[r]);
      continue;
    }
    for (std::size_t a = 0; a < role.actions.size(); ++a)
      if (std::find(match->actions.begin(), match->actions.end(), role.actions[a]) == match->actions.end())
        note("has no action `" + role.actions[a] + "` in role `" + role.id + "`", log.action_lines[r][a]);
  }
  return first;
}

Outcome<std::vector<Candidate>> build_candidates(const DecisionLog& log, const Selection& selection) {
  // A grid of a few short axes multiplies out to more candidates than any
  // run could replay: count them before making one.
  std::size_t count = selection.sets.size() + selection.configs.size();
  std::size_t product = selection.grid.empty() ? 0 : 1;
  for (const Axis& axis : selection.grid) {
    // Testing the axis's own size first bounds both factors by kMaxCandidates before they are
    // multiplied. The excess is recorded as kMaxCandidates + 1, enough to fail the check on
    // `count` by itself.
    if (axis.values.size() > kMaxCandidates || product * axis.values.size() > kMaxCandidates) {
      product = kMaxCandidates + 1;
      break;
    }
    product *= axis.values.size();
  }
  count += product;
  if (count > kMaxCandidates)
    return usage("the selection makes more than " + std::to_string(kMaxCandidates) +
                 " candidates; evaluate them in several runs");
  Config base = log.config;
  apply(base, selection.base);
  std::vector<Candidate> out;
  for (const auto& set : selection.sets) {
    Config config = base;
    apply(config, set);
    out.push_back(make_candidate(log, std::move(config)));
  }
  if (!selection.grid.empty()) {
    std::vector<std::size_t> at(selection.grid.size(), 0);
    while (true) {
      Config config = base;
      for (std::size_t i = 0; i < at.size(); ++i)
        config.*(find_parameter(selection.grid[i].parameter)->member) = selection.grid[i].values[at[i]];
      out.push_back(make_candidate(log, std::move(config)));
      // Steps the indices like an odometer, the last axis fastest. Axes of 2 and 3 values run 0,0
      // 0,1 0,2 1,0 1,1 1,2; then both wrap to 0, `i` reaches 0 and the loop ends. Each axis needs
      // at least one value for this.
      std::size_t i = at.size();
      while (i > 0 && ++at[i - 1] == selection.grid[i - 1].values.size()) at[--i] = 0;
      if (i == 0) break;
    }
  }
  // Whole configurations are taken as given, without the base's changes.
  for (const Config& config : selection.configs) out.push_back(make_candidate(log, config));
  // A selection that lists nothing still yields one candidate, the base, which is the log's
  // configuration when the base changes nothing.
  if (out.empty()) out.push_back(make_candidate(log, base));
  for (const Candidate& candidate : out)
    if (auto failure = check_coverage(log, candidate.config)) return *failure;
  return out;
}

}  // namespace bv::evaluate
