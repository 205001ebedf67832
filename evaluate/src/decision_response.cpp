#include "decision_response.h"

#include <bv/json/number.h>

#include <charconv>

namespace bv::evaluate {

namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool expect(std::string_view literal) {
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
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
  // Past the next occurrence of `byte`.
  bool skip_past(char byte) {
    const std::size_t end = text_.find(byte, at_);
    if (end == std::string_view::npos) return false;
    at_ = end + 1;
    return true;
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

std::optional<ChosenAction> read_decision(std::string_view response, std::string_view logged_action) {
  Cursor cursor(response);
  ChosenAction out;
  if (!cursor.expect(R"({"data":{"action":")")) return std::nullopt;
  const auto chosen = cursor.name();
  if (!chosen || !cursor.expect(R"(,"baseline":false,"decision_id":)") || !cursor.number(out.decision_id) ||
      !cursor.expect(R"(,"probabilities":[)"))
    return std::nullopt;
  out.chose_logged = *chosen == logged_action;
  bool found = false;
  do {
    if (!cursor.expect(R"({"action":")")) return std::nullopt;
    const auto action = cursor.name();
    if (!action || !cursor.expect(R"(,"probability":)")) return std::nullopt;
    // Only the logged action's probability is read as a number.
    if (*action == logged_action) {
      const auto digits = cursor.until('}');
      if (!digits || digits->empty()) return std::nullopt;
      out.logged_probability = real_value(*digits);
      found = true;
    } else if (!cursor.skip_past('}')) {
      return std::nullopt;
    }
  } while (cursor.expect(","));
  if (!found || !cursor.expect(R"(]},"ok":true})")) return std::nullopt;
  return out;
}

}  // namespace bv::evaluate
