// Read-only access to the values of a document made by core's JSON reader.
#pragma once

#include <bv/tools_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bv::evaluate {

class JsonView {
 public:
  JsonView(const Document& document, std::size_t index) : document_(&document), index_(index) {}

  NodeKind kind() const { return node().kind(); }
  bool is_object() const { return kind() == NodeKind::object; }
  bool is_array() const { return kind() == NodeKind::array; }
  bool is_string() const { return kind() == NodeKind::string || kind() == NodeKind::escaped_string; }
  bool is_number() const {
    return kind() == NodeKind::unsigned_integer || kind() == NodeKind::signed_integer || kind() == NodeKind::real;
  }
  bool is_boolean() const { return kind() == NodeKind::true_literal || kind() == NodeKind::false_literal; }
  bool is_true() const { return kind() == NodeKind::true_literal; }

  std::string_view string() const { return document_->bytes(node()); }
  double number() const { return number_value(document_->bytes(node())).as_double(); }
  // A nonnegative integer written without fraction or exponent.
  std::optional<std::uint64_t> integer() const {
    if (kind() != NodeKind::unsigned_integer) return std::nullopt;
    return number_value(document_->bytes(node())).unsigned_integer;
  }

  // The value of an object's member, or nothing.
  std::optional<JsonView> member(std::string_view key) const {
    if (!is_object()) return std::nullopt;
    for (std::size_t at = index_ + 1; at < node().extent; at = document_->after(at + 1))
      if (document_->bytes(document_->nodes[at]) == key) return JsonView(*document_, at + 1);
    return std::nullopt;
  }
  // The keys of an object's members, in document order.
  std::vector<std::string_view> keys() const {
    std::vector<std::string_view> out;
    for (std::size_t at = index_ + 1; at < node().extent; at = document_->after(at + 1))
      out.push_back(document_->bytes(document_->nodes[at]));
    return out;
  }
  // The elements of an array, in order.
  std::vector<JsonView> elements() const {
    std::vector<JsonView> out;
    if (!is_array()) return out;
    for (std::size_t at = index_ + 1; at < node().extent; at = document_->after(at)) out.emplace_back(*document_, at);
    return out;
  }

 private:
  const Node& node() const { return document_->nodes[index_]; }
  const Document* document_;
  std::size_t index_;
};

}  // namespace bv::evaluate
