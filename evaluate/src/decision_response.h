// The few fields of a choose response that a replay needs, read straight
// from the engine's compact envelope.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bv::evaluate {

struct ChosenAction {
  std::uint64_t decision_id = 0;
  bool chose_logged = false;     // the chosen action is the logged one
  double logged_probability = 0.0;  // the candidate's probability of the logged action
};

// The values of the probability texts read last, by slot: a choose often
// answers a probability that an earlier one gave, and comparing its text
// costs less than reading it. Any slot may hold any text; a text that
// differs is read afresh.
class ProbabilityCache {
 public:
  double value(std::string_view digits, std::uint32_t slot);

 private:
  struct Entry {
    std::uint8_t size = 0;
    char text[23] = {};
    double value = 0.0;
  };
  std::array<Entry, 256> entries_{};
};

// The text that opens an action's entry among a decision's probabilities:
// {"action":"NAME","probability":
std::string probability_key(std::string_view action);

// Nothing when the text is not a success envelope of a decision among the
// actions whose bits are set in `allowed`, listed in the role's order;
// `keys` holds the role's probability_key per action, `logged` is the
// logged action, one of the allowed; `slot` names its place in the cache.
std::optional<ChosenAction> read_decision(std::string_view response, std::span<const std::string> keys,
                                          std::uint32_t allowed, std::size_t logged, ProbabilityCache& cache,
                                          std::uint32_t slot);

}  // namespace bv::evaluate
