/*
 * Reads a decision response by its fixed byte layout instead of parsing it as JSON, to learn its
 * decision id, whether it chose the logged action and the probability it gave that action. A
 * cursor moves over literals that must match exactly, and a mismatch returns nothing. The keys,
 * made by probability_key, must stand in the order of the bits of `allowed`, since earlier entries
 * are stepped over by the length of their keys.
 */
#include "decision_response.h"

#include <bv/json/number.h>

#include <bit>
#include <charconv>
#include <cstring>

namespace bv::evaluate {

namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool expect(std::string_view literal) {
    // `at_` stays within the text, so the subtraction cannot wrap. On failure the cursor does not
    // move, which lets read_decision try another reading from the same place.
    if (text_.size() - at_ < literal.size() || std::memcmp(text_.data() + at_, literal.data(), literal.size()) != 0)
      return false;
    at_ += literal.size();
    return true;
  }
  // Past `count` bytes that are known without looking.
  bool skip(std::size_t count) {
    if (text_.size() - at_ < count) return false;
    at_ += count;
    return true;
  }
  // The bytes up to the next quote (identifiers have no escapes).
  std::optional<std::string_view> name() {
    const std::size_t end = text_.find('"', at_);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view out = text_.substr(at_, end - at_);
    at_ = end + 1;
    return out;
  }
  // The bytes up to the next `byte`, which is passed.
  std::optional<std::string_view> until(char byte) {
    const std::size_t end = text_.find(byte, at_);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view out = text_.substr(at_, end - at_);
    at_ = end + 1;
    return out;
  }
  template <class T>
  bool number(T& value) {
    const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
    if (error != std::errc()) return false;
    at_ = static_cast<std::size_t>(end - text_.data());
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// `slot` only picks the entry, by the top 8 bits of a 32-bit product (slot 1 gives 0x9E, entry
// 158). The digits themselves decide a hit, so slots that share an entry cost a new conversion,
// not a wrong value. Digits too long for `text` are converted each time.
double ProbabilityCache::value(std::string_view digits, std::uint32_t slot) {
  Entry& entry = entries_[(slot * 0x9E3779B1u) >> 24];
  if (entry.size == digits.size() && std::memcmp(entry.text, digits.data(), digits.size()) == 0) return entry.value;
  const double value = real_value(digits);
  if (digits.size() <= sizeof entry.text) {
    entry.size = static_cast<std::uint8_t>(digits.size());
    std::memcpy(entry.text, digits.data(), digits.size());
    entry.value = value;
  }
  return value;
}

std::string probability_key(std::string_view action) {
  return std::string(R"({"action":")") + std::string(action) + R"(","probability":)";
}

std::optional<ChosenAction> read_decision(std::string_view response, std::span<const std::string> keys,
                                          std::uint32_t allowed, std::size_t logged, ProbabilityCache& cache,
                                          std::uint32_t slot) {
  // The logged action's name with its closing quote, from inside its key.
  constexpr std::size_t kNameFrom = sizeof(R"({"action":")") - 1;
  constexpr std::size_t kNameTail = sizeof(R"(,"probability":)") - 1;
  // For the key `{"action":"buy","probability":` the quoted name is `buy"`; its closing quote
  // keeps `buy` from matching the start of `buy_more`.
  const std::string_view logged_key = keys[logged];
  const std::string_view quoted_name = logged_key.substr(kNameFrom, logged_key.size() - kNameFrom - kNameTail);
  Cursor cursor(response);
  ChosenAction out;
  if (!cursor.expect(R"({"data":{"action":")")) return std::nullopt;
  out.chose_logged = cursor.expect(quoted_name);
  if ((!out.chose_logged && !cursor.name()) || !cursor.expect(R"(,"baseline":false,"decision_id":)") ||
      !cursor.number(out.decision_id) || !cursor.expect(R"(,"probabilities":[)"))
    return std::nullopt;
  // The entries before the logged action's, each known but for its number;
  // the logged action's key, read next, shows that they were.
  const std::uint32_t before = allowed & ((std::uint32_t{1} << logged) - 1);
  // Takes the set bits from the lowest up. With `allowed` 0b1011 and `logged` 3, `before` is
  // 0b0011: the entries of keys 0 and 1 are passed, and key 2, not allowed, has no entry.
  for (std::uint32_t mask = before; mask != 0; mask &= mask - 1)
    if (!cursor.skip(keys[static_cast<std::size_t>(std::countr_zero(mask))].size()) || !cursor.until('}') ||
        !cursor.expect(","))
      return std::nullopt;
  if (!cursor.expect(logged_key)) return std::nullopt;
  const auto digits = cursor.until('}');
  // Entries after the logged action's are not read; only the response's ending is checked.
  if (!digits || digits->empty() || !response.ends_with(R"(]},"ok":true})")) return std::nullopt;
  out.logged_probability = cache.value(*digits, slot);
  return out;
}

}  // namespace bv::evaluate
