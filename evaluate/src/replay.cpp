#include "bv_evaluate/replay.h"

#include <bv/json/writer.h>

#include <charconv>

#include "bv_evaluate/seeds.h"
#include "decision_response.h"
#include "engine_handle.h"

namespace bv::evaluate {

namespace {

// The engine keeps at most this many decisions pending, and issues at most
// this many in one encounter.
constexpr std::size_t kPendingLimit = 1024;
constexpr std::size_t kEncounterLimit = 4096;

// The request texts' fixed parts, made once per replay.
struct RequestParts {
  std::vector<std::string> choose_prefix;  // per (role, context): {"op":"choose",...,"allowed":[
  std::vector<std::vector<std::string>> quoted_actions;  // per role: "a"
  std::vector<std::vector<std::string>> probability_keys;  // per role: {"action":"a","probability":
  std::size_t contexts = 0;
};

RequestParts make_parts(const Configuration& config) {
  RequestParts parts;
  parts.contexts = config.contexts.size();
  for (const RoleActions& role : config.roles) {
    for (const std::string& context : config.contexts) {
      std::string prefix = R"({"op":"choose","role":)";
      append_json_string(prefix, role.id);
      prefix += R"(,"context":)";
      append_json_string(prefix, context);
      prefix += R"(,"allowed":[)";
      parts.choose_prefix.push_back(std::move(prefix));
    }
    parts.quoted_actions.emplace_back();
    parts.probability_keys.emplace_back();
    for (const std::string& action : role.actions) {
      parts.probability_keys.back().push_back(probability_key(action));
      std::string quoted;
      append_json_string(quoted, action);
      parts.quoted_actions.back().push_back(std::move(quoted));
    }
  }
  return parts;
}

Failure fault(const Step& step, std::string_view response) {
  return Failure{ExitStatus::internal, "the candidate engine answered line " + std::to_string(step.line) +
                                           " of the log with " + std::string(response)};
}

}  // namespace

Outcome<ReplayTotals> replay(const DecisionLog& log, const Candidate& candidate, ReplaySeeds seeds,
                             bool keep_horizon) {
  Configuration config = candidate.config;
  config.seed = seeds.engine;
  EngineHandle engine(write_configuration(config));
  if (!engine.ok()) return Failure{ExitStatus::invalid_parameters, EngineHandle::last_error()};

  const RequestParts parts = make_parts(log.config);
  const double p_min = log.smallest_probability;
  std::uint64_t coin = seeds.coin;
  ReplayTotals totals;
  std::vector<std::uint64_t> lapsing;  // rejected decisions still pending
  std::uint32_t accepted_here = 0;
  std::size_t issued_since_commit = 0;  // decisions since the engine's last commit
  std::string request;
  request.reserve(512);

  auto release_lapsing = [&]() -> std::optional<Failure> {
    // Not observed: the decision is consumed and nothing is learned, as the
    // commit's discard would have done.
    for (const std::uint64_t id : lapsing) {
      request = R"({"op":"feedback","decision_id":)" + std::to_string(id) + R"(,"reward":0,"observed":false})";
      const std::string_view response = engine.request(request.c_str());
      if (response != R"({"data":{"accepted":false},"ok":true})") return Failure{ExitStatus::internal, std::string(response)};
    }
    lapsing.clear();
    return std::nullopt;
  };

  for (const Step& step : log.steps) {
    if (step.kind == StepKind::commit || step.kind == StepKind::age) {
      if (step.kind == StepKind::commit) {
        const bool learned = accepted_here > 0;
        if (learned) ++totals.accepted_encounters;
        if (keep_horizon) totals.horizon.push_back(accepted_here);
        accepted_here = 0;
        // A commit with nothing queued changes no score and no draw: it only
        // discards the pending decisions and counts the encounter, neither of
        // which any later choice depends on. It is left for later while the
        // engine's limits leave room for the longest encounter of the log.
        if (!learned && issued_since_commit + log.largest_encounter <= kEncounterLimit) continue;
        lapsing.clear();
        issued_since_commit = 0;
        request = R"({"op":"commit"})";
      } else {
        // Ageing needs a clean encounter boundary.
        if (issued_since_commit > 0) {
          if (engine.request(R"({"op":"commit"})").substr(0, 8) != R"({"data":)") return fault(step, "a commit fault");
          lapsing.clear();
          issued_since_commit = 0;
        }
        request = R"({"op":"age","steps":)" + std::to_string(step.age_steps) + "}";
      }
      const std::string_view response = engine.request(request.c_str());
      if (response.substr(0, 8) != R"({"data":)") return fault(step, response);
      continue;
    }
    if (lapsing.size() + 1 >= kPendingLimit)
      if (auto failure = release_lapsing()) return *failure;
    request = parts.choose_prefix[step.role * parts.contexts + step.context];
    const auto& actions = parts.quoted_actions[step.role];
    bool first = true;
    for (std::uint32_t mask = step.allowed, a = 0; mask != 0; mask >>= 1, ++a) {
      if ((mask & 1) == 0) continue;
      if (!first) request += ',';
      request += actions[a];
      first = false;
    }
    request += "]}";
    const std::string_view response = engine.request(request.c_str());
    ++issued_since_commit;
    const auto chosen = read_decision(response, parts.probability_keys[step.role][step.action]);
    if (!chosen) return fault(step, response);

    const double w = chosen->logged_probability / step.probability;
    totals.sum_w += w;
    totals.sum_w2 += w * w;
    totals.sum_wr += w * step.reward;
    totals.sum_w2r += w * w * step.reward;
    totals.sum_w2r2 += w * w * step.reward * step.reward;
    const double chance = p_min * w;
    totals.expected_accepted += chance;
    totals.accepted_variance += chance * (1.0 - chance);

    bool accepted = chosen->chose_logged;
    if (accepted) {
      const double ratio = p_min / step.probability;
      if (ratio < 1.0) accepted = static_cast<double>(splitmix64(coin) >> 11) * 0x1.0p-53 < ratio;
    }
    if (!accepted) {
      lapsing.push_back(chosen->decision_id);
      continue;
    }
    totals.accepted.add(step.reward);
    ++accepted_here;
    request.assign(R"({"op":"feedback","decision_id":)");
    char digits[24];
    request.append(digits, std::to_chars(digits, digits + sizeof digits, chosen->decision_id).ptr);
    request += R"(,"reward":)";
    append_double(request, step.reward);
    request += R"(,"observed":true})";
    const std::string_view answer = engine.request(request.c_str());
    if (answer != R"({"data":{"accepted":true},"ok":true})") return fault(step, answer);
  }
  if (accepted_here > 0) {
    ++totals.accepted_encounters;
    if (keep_horizon) totals.horizon.push_back(accepted_here);
  }
  return totals;
}

}  // namespace bv::evaluate
