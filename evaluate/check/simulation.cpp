/*
 * Plays a host against the learning engine, either to write the exchange as a decision log or to
 * average what the engine earns. A decision takes the same path throughout: draw a role and a
 * context, ask for a choice, draw a reward from the world's rates, send it back as feedback; a
 * commit closes the encounter. simulate_log and live_mean_reward speak JSON through the C
 * interface, while live_expected_reward calls the C++ engine directly to read its probabilities.
 * The host's chance comes from one HostRandom per run, so adding, dropping or moving a draw
 * changes what follows it.
 */
#include "simulation.h"

#include <bv.h>

#include <bv_migrate/migrate.h>
#include <log/log_lines.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace bv::evaluate::check {

namespace {

// The host's own generator (xorshift64*), apart from every engine's.
class HostRandom {
 public:
  explicit HostRandom(std::uint64_t seed) : state_(seed ^ 0x9E3779B97F4A7C15ULL) {
    // Xorshift maps zero to zero, so a zero state would stay there for good; a seed equal to the
    // constant above would give one.
    if (state_ == 0) state_ = 1;
  }
  double unit() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    // The shift keeps the top 53 bits, as many as a double holds exactly, and 2^-53 scales them
    // into [0, 1), with 1 itself out of reach.
    return static_cast<double>((state_ * 2685821657736338717ULL) >> 11) * 0x1.0p-53;
  }
  std::size_t below(std::size_t n) {
    const auto k = static_cast<std::size_t>(unit() * static_cast<double>(n));
    // For a unit() just under 1 the product can round up to n, so the result is held to n - 1. n
    // must be at least 1, since at 0 the subtraction wraps.
    return k < n ? k : n - 1;
  }

 private:
  std::uint64_t state_;
};

// Owns one engine of the C interface. Copies are deleted because two owners would free the same
// pointer twice; a configuration that yields no engine becomes an exception carrying the library's
// message.
class Engine {
 public:
  explicit Engine(const std::string& config) : engine_(bv_engine_new(config.c_str())) {
    if (engine_ == nullptr) throw std::runtime_error(bv_last_error());
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() { bv_engine_free(engine_); }
  std::string request(const std::string& text) {
    char* response = bv_engine_request(engine_, text.c_str());
    // Copied first, because the engine's own string is released on the next line.
    std::string out(response);
    bv_string_free(response);
    return out;
  }

 private:
  BvEngine* engine_;
};

// The reward of `action` in `context`, drawn by the host.
double drawn_reward(const World& world, HostRandom& host, std::size_t role, std::size_t context, std::size_t action) {
  // Takes one draw whatever the action, so runs that choose differently stay in step on the host's
  // sequence.
  return host.unit() < world.rates[role][context][action] ? 1.0 : world.failure_reward;
}

std::string choose_request(const World& world, std::size_t role, std::size_t context, bool baseline) {
  std::string out = R"({"op":"choose","role":)";
  append_json_string(out, world.config.roles[role].id);
  out += R"(,"context":)";
  append_json_string(out, world.config.contexts[context]);
  out += R"(,"allowed":[)";
  const auto& actions = world.config.roles[role].actions;
  for (std::size_t a = 0; a < actions.size(); ++a) {
    if (a > 0) out += ',';
    append_json_string(out, actions[a]);
  }
  out += ']';
  if (baseline) out += R"(,"baseline":true)";
  out += '}';
  return out;
}

// The chosen action's index and the decision id, from a choose response.
std::pair<std::size_t, std::string> chosen(const World& world, std::size_t role, const std::string& response) {
  const std::string key = R"("action":")";
  // Just past the opening quote, so the text up to the next quote is the name: "action":"sale"
  // gives sale. The name is compared as it stands in the JSON, so action names must need no
  // escaping.
  const std::size_t from = response.find(key) + key.size();
  const std::string action = response.substr(from, response.find('"', from) - from);
  const std::string id_key = R"("decision_id":)";
  const std::size_t id_from = response.find(id_key) + id_key.size();
  // The id stays raw JSON text, with quotes if it has them, because feedback_request pastes it
  // back as it is. It ends at the next comma, so another field must follow it.
  const std::string id = response.substr(id_from, response.find(',', id_from) - id_from);
  const auto& actions = world.config.roles[role].actions;
  for (std::size_t a = 0; a < actions.size(); ++a)
    if (actions[a] == action) return {a, id};
  throw std::runtime_error("unexpected response " + response);
}

std::string feedback_request(const std::string& id, double reward) {
  std::string out = R"({"op":"feedback","decision_id":)" + id + R"(,"reward":)";
  append_double(out, reward);
  out += R"(,"observed":true})";
  return out;
}

}  // namespace

// Works on its own copy of the configuration. values[k] goes to the member that
// kParameterFields[k] points at, so a reordering of that table changes what a plain list of values
// means.
Config with_parameters(Config config, const ParameterValues& values) {
  for (std::size_t k = 0; k < values.size(); ++k) config.*kParameterFields[k].member = values[k];
  return config;
}

World shop_world() {
  World world;
  world.config.roles = {{"banner", {"sale", "new", "brand"}}, {"shelf", {"popular", "similar", "fresh", "premium"}}};
  world.config.contexts = {"morning", "midday", "evening"};
  // Indexed role, context, action in the order of the names above: rates[0][0][1] = 0.55 is "new"
  // on the banner in the morning, a mean reward of 0.55 - 0.45 = 0.10. The best action differs
  // between the contexts of a role, so an engine has to learn per context.
  world.rates = {
      {{0.30, 0.55, 0.20}, {0.60, 0.25, 0.35}, {0.20, 0.35, 0.70}},
      {{0.50, 0.30, 0.65, 0.15}, {0.40, 0.70, 0.30, 0.20}, {0.35, 0.30, 0.25, 0.60}},
  };
  return world;
}

World random_world(std::uint64_t seed) {
  HostRandom draw(seed * 0x2545F4914F6CDD1DULL + 17);
  World world;
  // The draws here and below happen in a fixed order, roles before contexts, and that order is
  // part of what a seed means: swapping two of them gives other worlds for the same seeds.
  const std::size_t roles = 1 + draw.below(2), contexts = 1 + draw.below(5);
  for (std::size_t c = 0; c < contexts; ++c) world.config.contexts.push_back("c" + std::to_string(c));
  const double level = 0.2 + 0.5 * draw.unit();
  const double spread = 0.05 + 0.25 * draw.unit();
  world.rates.resize(roles);
  for (std::size_t r = 0; r < roles; ++r) {
    Role role{"r" + std::to_string(r), {}};
    const std::size_t actions = 2 + draw.below(5);
    for (std::size_t a = 0; a < actions; ++a) role.actions.push_back("a" + std::to_string(a));
    world.config.roles.push_back(std::move(role));
    for (std::size_t c = 0; c < contexts; ++c) {
      // This reference holds until the next emplace_back on the same role, which may move the
      // rows; it is taken afresh for each context. The clamp matters at the edges: level 0.25 with
      // spread 0.30 can reach -0.05, which becomes 0.01.
      std::vector<double>& rates = world.rates[r].emplace_back();
      for (std::size_t a = 0; a < actions; ++a)
        rates.push_back(std::clamp(level + spread * (2.0 * draw.unit() - 1.0), 0.01, 0.99));
    }
  }
  return world;
}

const char* policy_name(LoggingPolicy policy) {
  switch (policy) {
    case LoggingPolicy::uniform: return "uniform";
    case LoggingPolicy::learned: return "learned";
    case LoggingPolicy::mixed: return "mixed";
  }
  return "";
}

const char* run_break_name(RunBreak breaks) {
  switch (breaks) {
    case RunBreak::none: return "one run";
    case RunBreak::restart: return "a restart";
    case RunBreak::renamed: return "a renamed action";
  }
  return "";
}

// Writes the log as the run goes: a header, then the exchanges, with further headers where the run
// is broken. The two seeds are separate, so the engine's randomness can change while the host's
// stays. per_encounter must be at least 1, since the outer loop advances only through its
// encounters.
std::string simulate_log(const World& world, const LogPlan& plan) {
  Config config = with_parameters(world.config, plan.logger);
  config.seed = plan.engine_seed;
  std::string config_text = bv::config_text(config);
  auto engine = std::make_unique<Engine>(config_text);
  HostRandom host(plan.world_seed);
  std::string log;
  std::uint64_t seq = 1;
  if (plan.form == LogForm::version_1) {
    log = "{\"bv_log\":1,\"config\":" + config_text + "}\n";
  } else {
    // The header takes number 1 and the lines after it count on from there; a later run's header
    // continues the count rather than starting again.
    decision_log::append_header(log, seq, seq, config_text);
    ++seq;
  }
  const auto form = plan.form == LogForm::brief ? decision_log::LineForm::brief : decision_log::LineForm::responses;
  // Sends a request and logs it with its response. The number moves on only when append_exchange
  // returns true.
  auto call = [&](const std::string& request) {
    const std::string response = engine->request(request);
    // Version 1 numbered no lines; its requests here are compact, on one line.
    if (plan.form == LogForm::version_1)
      log += "{\"request\":" + request + ",\"response\":" + response + "}\n";
    else if (decision_log::append_exchange(log, seq, request, response, form))
      ++seq;
    return response;
  };
  // The names the host uses: the world's, or after a rename the new ones.
  World names = world;
  // A new run of the host: its engine of `text` restores `snapshot`, after
  // the migration line where the migrator made the snapshot.
  auto restart = [&](const std::string& text, const std::string& snapshot, const std::string& options,
                     const std::string& report) {
    // On a plain restart `text` refers to config_text itself, and assigning a string to itself
    // leaves it unchanged. The text is set first so that the engine and the header are given the
    // same configuration.
    config_text = text;
    engine = std::make_unique<Engine>(config_text);
    decision_log::append_header(log, seq, seq, config_text);
    ++seq;
    // Empty options mark a plain restart, which gets no migration line. The line goes between the
    // new header and the restore that uses the migrated snapshot.
    if (!options.empty()) decision_log::append_migration(log, seq++, options, report);
    call(R"({"op":"restore","snapshot":)" + snapshot + "}");
  };
  // Starting as true means no break is made, so version 1 logs hold one run whatever the plan asks
  // for.
  bool broken = plan.breaks == RunBreak::none || plan.form == LogForm::version_1;
  for (std::size_t done = 0; done < plan.decisions;) {
    // Tested between encounters, after the last commit, so the break falls on the first boundary
    // at or past half: 10 decisions at 4 per encounter break at 8, not at 5.
    if (!broken && done >= plan.decisions / 2) {
      broken = true;
      const std::string taken = call(R"({"op":"snapshot"})");
      // The prefix {"data": is 8 characters and the suffix ,"ok":true} is 11, so both counts
      // depend on the response keeping exactly this shape and key order.
      const std::string snapshot = taken.substr(8, taken.size() - 8 - 11);  // inside {"data":...,"ok":true}
      if (plan.breaks == RunBreak::restart) {
        restart(config_text, snapshot, "", "");
      } else {
        Role& role = names.config.roles[0];
        bv::migrate::Options options;
        // Reads the old name, so it must come before the assignment below. The action keeps its
        // index, which lets the reward still be looked up in the unchanged world.
        options.renames.push_back({bv::migrate::RenameKind::action, role.id, role.actions[0], "moved"});
        role.actions[0] = "moved";
        // Starts from the logger's configuration, so parameters and seed carry over and only the
        // roles differ.
        Config changed = config;
        changed.roles = names.config.roles;
        const std::string changed_text = bv::config_text(changed);
        Result<bv::migrate::Migration> migrated = bv::migrate::migrate(snapshot, changed_text, options);
        if (!migrated.ok()) throw std::runtime_error(migrated.error().message);
        restart(changed_text, migrated.value().snapshot, bv::migrate::options_json(options),
                bv::migrate::report_json(migrated.value().report));
      }
    }
    for (std::size_t i = 0; i < plan.per_encounter && done < plan.decisions; ++i, ++done) {
      const std::size_t role = host.below(names.config.roles.size());
      const std::size_t context = host.below(names.config.contexts.size());
      // The extra draw happens under the mixed policy alone, so its host sequence parts from that
      // of the other two after the first decision's role and context.
      const bool baseline = plan.policy == LoggingPolicy::uniform ||
                            (plan.policy == LoggingPolicy::mixed && host.unit() < 0.2);
      const auto [action, id] = chosen(names, role, call(choose_request(names, role, context, baseline)));
      // Uses the original world with the index found through the new names, so a rename leaves the
      // success rates as they were.
      const double reward = drawn_reward(world, host, role, context, action);
      call(feedback_request(id, reward));
    }
    call(R"({"op":"commit"})");
  }
  return log;
}

// The caller sets config.seed. A decision takes three host draws whatever is chosen, so two
// configurations with the same world_seed and horizon meet the same roles and contexts. An empty
// horizon gives 0.
double live_mean_reward(const World& world, const Config& config, const std::vector<std::uint32_t>& horizon,
                        std::uint64_t world_seed) {
  Engine engine(config_text(config));
  HostRandom host(world_seed);
  double total = 0.0;
  std::uint64_t decisions = 0;
  for (const std::uint32_t count : horizon) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t role = host.below(world.config.roles.size());
      const std::size_t context = host.below(world.config.contexts.size());
      const auto [action, id] = chosen(world, role, engine.request(choose_request(world, role, context, false)));
      const double reward = drawn_reward(world, host, role, context, action);
      engine.request(feedback_request(id, reward));
      total += reward;
      ++decisions;
    }
    engine.request(R"({"op":"commit"})");
  }
  return decisions == 0 ? 0.0 : total / static_cast<double>(decisions);
}

double live_expected_reward(const World& world, const Config& config, const std::vector<std::uint32_t>& horizon,
                            std::uint64_t world_seed) {
  Result<bv::Engine> created = bv::Engine::create(config);
  if (!created.ok()) throw std::runtime_error(created.error().message);
  bv::Engine& engine = created.value();
  HostRandom host(world_seed);
  std::vector<std::vector<std::string_view>> allowed;
  // Views into the world's own strings, so the world must outlive them.
  for (const Role& role : world.config.roles) allowed.emplace_back(role.actions.begin(), role.actions.end());
  double total = 0.0;
  std::uint64_t decisions = 0;
  for (const std::uint32_t count : horizon) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t role = host.below(world.config.roles.size());
      const std::size_t context = host.below(world.config.contexts.size());
      const Role& r = world.config.roles[role];
      const Result<Decision> decision = engine.choose(r.id, world.config.contexts[context], allowed[role], false);
      if (!decision.ok()) throw std::runtime_error(decision.error().message);
      std::size_t action = 0;
      for (std::size_t a = 0; a < r.actions.size(); ++a) {
        const ActionProbability& entry = decision.value().probabilities[a];
        // Sums probability times mean reward over the actions. Rates 0.30, 0.55, 0.20 have means
        // -0.4, 0.1, -0.6; with probabilities 0.2, 0.5, 0.3 the decision counts -0.08 + 0.05 -
        // 0.18 = -0.21. The probabilities are read in the order of the allowed actions.
        total += entry.probability * world.mean_reward(role, context, a);
        if (r.actions[a] == decision.value().action) action = a;
      }
      // The drawn reward does not enter the total, but the engine still learns from it, as it
      // would from a real host.
      const double reward = drawn_reward(world, host, role, context, action);
      if (!engine.feedback(decision.value().decision_id, true, reward).ok()) throw std::runtime_error("feedback");
      ++decisions;
    }
    if (!engine.commit_encounter().ok()) throw std::runtime_error("commit");
  }
  return decisions == 0 ? 0.0 : total / static_cast<double>(decisions);
}

}  // namespace bv::evaluate::check
