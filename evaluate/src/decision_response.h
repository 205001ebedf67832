// The few fields of a choose response that a replay needs, read straight
// from the engine's compact envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bv::evaluate {

struct ChosenAction {
  std::uint64_t decision_id = 0;
  bool chose_logged = false;     // the chosen action is the logged one
  double logged_probability = 0.0;  // the candidate's probability of the logged action
};

// The text that opens an action's entry among a decision's probabilities:
// {"action":"NAME","probability":
std::string probability_key(std::string_view action);

// Nothing when the text is not a success envelope of a decision that lists
// the logged action; `logged_key` is the logged action's probability_key.
std::optional<ChosenAction> read_decision(std::string_view response, std::string_view logged_key);

}  // namespace bv::evaluate
