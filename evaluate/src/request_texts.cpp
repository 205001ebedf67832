/*
 * Composes the requests of a replay as JSON array text. The constructor quotes the names of roles,
 * contexts and actions once, and `choose` joins these parts by the bits of its mask. `feedback`
 * and `age` share one buffer, so each overwrites the other's last text, while `choose` keeps a
 * string per pair of role and context.
 */
#include "request_texts.h"

#include <bv/json/writer.h>

#include <bit>
#include <charconv>

namespace bv::evaluate {

RequestTexts::RequestTexts(const Configuration& config) : contexts_(config.contexts.size()) {
  for (const RoleActions& role : config.roles) {
    for (const std::string& context : config.contexts) {
      std::string prefix = R"(["choose",)";
      append_json_string(prefix, role.id);
      prefix += ',';
      append_json_string(prefix, context);
      prefix += ",[";
      choose_prefix_.push_back(std::move(prefix));
    }
    quoted_actions_.emplace_back();
    for (const std::string& action : role.actions) {
      std::string quoted;
      append_json_string(quoted, action);
      quoted_actions_.back().push_back(std::move(quoted));
    }
  }
  chooses_.resize(choose_prefix_.size());
  // Room for a feedback or an age up front.
  text_.reserve(64);
  for (RewardText& entry : rewards_) entry.text.reserve(32);
}

const char* RequestTexts::choose(std::uint16_t role, std::uint8_t context, std::uint32_t allowed) {
  // Matches the constructor's order, contexts within roles: with 3 contexts, role 2 and context 1
  // give 7.
  const std::size_t pair = role * contexts_ + context;
  ChooseText& last = chooses_[pair];
  if (!last.text.empty() && last.allowed == allowed) return last.text.c_str();
  last.allowed = allowed;
  last.text.assign(choose_prefix_[pair]);
  const std::vector<std::string>& actions = quoted_actions_[role];
  // Visits the set bits from the lowest up, clearing one each time: a mask of 5 adds actions 0 and
  // 2. Each set bit needs an action of that index.
  for (std::uint32_t mask = allowed; mask != 0; mask &= mask - 1) {
    last.text += actions[static_cast<std::size_t>(std::countr_zero(mask))];
    last.text += ',';
  }
  // The last comma closes the list instead.
  if (last.text.back() == ',') last.text.pop_back();
  last.text += "]]";
  return last.text.c_str();
}

const std::string& RequestTexts::reward_text(double reward) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(reward);
  // The top three bits of the product pick one of the eight slots; a reward that lands on
  // another's slot replaces it.
  RewardText& entry = rewards_[(bits * 0x9E3779B97F4A7C15ull) >> 61];
  if (entry.text.empty() || entry.bits != bits) {
    entry.bits = bits;
    entry.text.clear();
    append_double(entry.text, reward);
  }
  return entry.text;
}

const char* RequestTexts::feedback(std::uint64_t decision_id, double reward, bool observed) {
  text_.assign(R"(["feedback",)");
  char digits[24];
  // to_chars writes no terminator, so its end pointer bounds the digits; 20 are the most a 64-bit
  // number needs.
  text_.append(digits, std::to_chars(digits, digits + sizeof digits, decision_id).ptr);
  text_ += ',';
  text_ += reward_text(reward);
  text_ += observed ? ",true]" : ",false]";
  return text_.c_str();
}

const char* RequestTexts::age(std::uint32_t steps) {
  text_.assign(R"(["age",)");
  char digits[12];
  text_.append(digits, std::to_chars(digits, digits + sizeof digits, steps).ptr);
  text_ += ']';
  return text_.c_str();
}

}  // namespace bv::evaluate
