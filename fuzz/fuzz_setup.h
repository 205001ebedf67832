// The configuration at the start of a fuzz input, shared by the targets that
// drive an engine: the first twelve bytes choose 1..3 roles of 1..3 actions
// (a0, a1, ...), 1..2 contexts, parameters within their valid ranges and a
// seed, in the object or the array form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace bv::fuzz {

// Turns leading input bytes into a configuration text plus the counts that describe it. make_setup
// draws its bytes through a Bytes cursor, which the caller keeps, so rest() afterwards gives what
// the configuration did not use. The order of the reads decides what each byte means, so moving
// one changes what existing inputs produce.
inline constexpr std::uint64_t kMaxSafe = 9007199254740991ULL;

// Holds a view, not a copy, so the input must outlive it. Past the end next() gives 0, so a short
// input still makes a full configuration.
class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t next() { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0; }
  std::string_view rest() const { return bytes_.substr(std::min(at_, bytes_.size())); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Seventeen significant digits let a double read back exactly: 0.1 prints as 0.10000000000000001.
inline std::string number(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// Nothing is escaped, so the text must hold no quote, backslash or control character.
inline std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

inline std::string indexed(char prefix, std::size_t index) { return std::string(1, prefix) + std::to_string(index); }

struct Setup {
  std::string config_text;
  std::vector<std::size_t> actions;  // per role
  std::size_t contexts = 0;
};

inline Setup make_setup(Bytes& in) {
  static constexpr double kTemperatures[] = {0.01, 0.05, 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0};
  const std::uint8_t shape = in.next();
  const std::uint8_t counts = in.next();
  const std::uint8_t action_counts = in.next();
  // Adding 1 keeps the rate above zero: 1/256 to 1. Likewise max_update runs from 1/128 to 2.
  const double learning_rate = (in.next() + 1) / 256.0;
  const double exploration = in.next() / 255.0;
  const double temperature = kTemperatures[in.next() % std::size(kTemperatures)];
  const double decay = in.next() / 255.0;
  const double max_update = (in.next() + 1) / 128.0;
  std::uint64_t seed = 0;
  for (int k = 0; k < 4; ++k) seed |= std::uint64_t{in.next()} << (8 * k);
  // The seed is below 2^32 here, so this cannot wrap; 1 becomes 9007199254740990.
  if (shape & 0x80) seed = kMaxSafe - seed;

  Setup setup;
  setup.contexts = 1 + counts % 2;
  const std::size_t roles = 1 + shape % 3;
  // Two bits per role, with 3 wrapping to one action: 0x1B gives the roles 1, 3 and 2 actions.
  for (std::size_t r = 0; r < roles; ++r) setup.actions.push_back(1 + ((action_counts >> (2 * r)) & 3) % 3);

  std::string roles_text = "[";
  for (std::size_t r = 0; r < roles; ++r) {
    std::string actions = "[";
    for (std::size_t k = 0; k < setup.actions[r]; ++k) actions += (k ? "," : "") + quoted(indexed('a', k));
    actions += "]";
    roles_text += r ? "," : "";
    roles_text += (shape & 0x20) ? "[" + quoted(indexed('r', r)) + "," + actions + "]"
                                 : "{\"id\":" + quoted(indexed('r', r)) + ",\"actions\":" + actions + "}";
  }
  roles_text += "]";
  std::string contexts = "[";
  for (std::size_t j = 0; j < setup.contexts; ++j) contexts += (j ? "," : "") + quoted(indexed('c', j));
  contexts += "]";

  if (shape & 0x40) {
    // The array form has no keys, so position alone identifies each value.
    setup.config_text = "[" + std::to_string(seed) + "," + roles_text + "," + contexts + "," +
                        number(learning_rate) + "," + number(exploration) + "," + number(temperature) +
                        "," + number(decay) + "," + number(max_update) + "]";
  } else {
    setup.config_text = "{\"seed\":" + std::to_string(seed) + ",\"roles\":" + roles_text +
                        ",\"contexts\":" + contexts + ",\"learning_rate\":" + number(learning_rate) +
                        ",\"exploration\":" + number(exploration) + ",\"temperature\":" +
                        number(temperature) + ",\"decay\":" + number(decay) +
                        ",\"max_update\":" + number(max_update) + "}";
  }
  return setup;
}

}  // namespace bv::fuzz
