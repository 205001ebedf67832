// A small tree over JSON text that keeps every scalar as the text it was
// written with, so that a document the library wrote can be altered in one
// place and written back otherwise unchanged. It reads only well-formed
// JSON (the library's own responses); it is no judge of faulty text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv::differential {

struct Node {
  enum class Kind { scalar, array, object };
  Kind kind = Kind::scalar;
  std::string raw;                // scalar: its text, quotes included
  std::vector<std::string> keys;  // object: the keys, unquoted and unescaped as written
  std::vector<Node> items;        // array elements or object values

  static Node scalar(std::string raw_text) {
    Node node;
    node.raw = std::move(raw_text);
    return node;
  }
  // The value under `key`, or null.
  Node* member(std::string_view key);
  // Removes the member `key`; false when there is none.
  bool remove(std::string_view key);
};

std::optional<Node> parse_tree(std::string_view text);
std::string write_tree(const Node& node);

// The "data" text of a success response, or nothing for an error response.
std::optional<std::string_view> success_data(std::string_view response);
// The text of the integer member `key` inside `json` (first occurrence).
std::optional<std::string_view> integer_member(std::string_view json, std::string_view key);

}  // namespace bv::differential
