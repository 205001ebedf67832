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
  // Past the next occurrence of `literal`.
  bool skip_to(std::string_view literal) {
    const std::size_t at = text_.find(literal, at_);
    if (at == std::string_view::npos) return false;
    at_ = at + literal.size();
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

std::string probability_key(std::string_view action) {
  return std::string(R"({"action":")") + std::string(action) + R"(","probability":)";
}

std::optional<ChosenAction> read_decision(std::string_view response, std::string_view logged_key) {
  // The logged action's name with its closing quote, from inside the key.
  constexpr std::size_t kNameFrom = sizeof(R"({"action":")") - 1;
  constexpr std::size_t kNameTail = sizeof(R"(,"probability":)") - 1;
  const std::string_view quoted_name = logged_key.substr(kNameFrom, logged_key.size() - kNameFrom - kNameTail);
  Cursor cursor(response);
  ChosenAction out;
  if (!cursor.expect(R"({"data":{"action":")")) return std::nullopt;
  out.chose_logged = cursor.expect(quoted_name);
  if ((!out.chose_logged && !cursor.name()) || !cursor.expect(R"(,"baseline":false,"decision_id":)") ||
      !cursor.number(out.decision_id) || !cursor.expect(R"(,"probabilities":[)"))
    return std::nullopt;
  // The logged action's entry, found by its key; the others are not read.
  if (!cursor.skip_to(logged_key)) return std::nullopt;
  const auto digits = cursor.until('}');
  if (!digits || digits->empty() || !response.ends_with(R"(]},"ok":true})")) return std::nullopt;
  out.logged_probability = real_value(*digits);
  return out;
}

}  // namespace bv::evaluate
