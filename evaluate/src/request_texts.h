// The texts of the requests a replay sends, in the protocol's array form,
// the shortest one the engine reads: each is built in one reused buffer from
// parts quoted once per replay, so the loop allocates nothing; a choose
// repeats the last text of its (role, context) while the mask stays.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bv_evaluate/configuration.h"

namespace bv::evaluate {

inline constexpr const char* kCommitRequest = R"(["commit"])";

class RequestTexts {
 public:
  explicit RequestTexts(const Configuration& config);

  // Each text is NUL-terminated and lasts until the next call.
  // A choose among the actions of `role` whose bits are set in `allowed`.
  const char* choose(std::uint16_t role, std::uint8_t context, std::uint32_t allowed);
  const char* feedback(std::uint64_t decision_id, double reward, bool observed);
  const char* age(std::uint32_t steps);

 private:
  // The written form of a reward, kept for the few values a log repeats.
  struct RewardText {
    std::uint64_t bits = 0;
    std::string text;
  };
  const std::string& reward_text(double reward);

  // The last choose written per (role, context), for the mask it names.
  struct ChooseText {
    std::uint32_t allowed = 0;
    std::string text;
  };

  std::vector<std::string> choose_prefix_;  // per (role, context): ["choose","r","c",[
  std::vector<ChooseText> chooses_;  // per (role, context)
  std::vector<std::vector<std::string>> quoted_actions_;  // per role: "a"
  std::size_t contexts_ = 0;
  std::array<RewardText, 8> rewards_;
  std::string text_;
};

}  // namespace bv::evaluate
