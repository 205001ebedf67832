/*
 * Reads JSON into a tree that keeps scalars and keys as the text they were written with, so a tree
 * can be edited and written back without reformatting a number or an escape; only the blanks
 * between tokens are lost. The parser is a recursive descent over one shared position, and any
 * failure makes the whole parse return nothing. The last two functions need no tree: they cut a
 * piece out of a response by text search and return a view into the caller's buffer, which must
 * outlive the result.
 */
#include "json_tree.h"

namespace bv::differential {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Anything but blanks after the first value is a failure, so "1 2" gives no tree.
  std::optional<Node> document() {
    std::optional<Node> node = value(0);
    skip_blank();
    if (!node || at_ != text_.size()) return std::nullopt;
    return node;
  }

 private:
  // Bounds the recursion. The root is at depth 0, so 513 nested arrays are read and a 514th is
  // refused.
  static constexpr int kDeepest = 512;

  void skip_blank() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(char c) {
    skip_blank();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  std::optional<std::string> string_token() {
    const std::size_t start = at_;
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        // Steps over the escaped character, so the inner quote of "a\"b" does not end the string.
        // After a backslash at the very end the position passes the text's size, which the
        // comparisons with < tolerate.
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return std::string(text_.substr(start, at_ - start));
      }
    }
    return std::nullopt;
  }
  std::optional<Node> value(int depth) {
    if (depth > kDeepest) return std::nullopt;
    skip_blank();
    if (at_ >= text_.size()) return std::nullopt;
    Node node;
    if (take('[')) {
      node.kind = Node::Kind::array;
      if (take(']')) return node;
      do {
        // After a comma a value is required: in "[1,]" the call finds no characters before the
        // bracket and fails.
        std::optional<Node> item = value(depth + 1);
        if (!item) return std::nullopt;
        node.items.push_back(std::move(*item));
      } while (take(','));
      return take(']') ? std::optional<Node>(std::move(node)) : std::nullopt;
    }
    if (take('{')) {
      node.kind = Node::Kind::object;
      if (take('}')) return node;
      do {
        skip_blank();
        std::optional<std::string> key = string_token();
        if (!key || !take(':')) return std::nullopt;
        std::optional<Node> item = value(depth + 1);
        if (!item) return std::nullopt;
        // Drops the quotes but decodes no escapes, so a lookup has to use the key's written form.
        // keys and items grow together and share their indexes.
        node.keys.push_back(key->substr(1, key->size() - 2));
        node.items.push_back(std::move(*item));
      } while (take(','));
      return take('}') ? std::optional<Node>(std::move(node)) : std::nullopt;
    }
    if (text_[at_] == '"') {
      std::optional<std::string> raw = string_token();
      if (!raw) return std::nullopt;
      node.raw = std::move(*raw);
      return node;
    }
    const std::size_t start = at_;
    // Takes everything up to a separator without checking it as a number or literal, so "1x" is
    // kept as a scalar too.
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != ']' && text_[at_] != '}' && text_[at_] != ' ' &&
           text_[at_] != '\t' && text_[at_] != '\n' && text_[at_] != '\r')
      ++at_;
    if (at_ == start) return std::nullopt;
    node.raw = std::string(text_.substr(start, at_ - start));
    return node;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

void write(std::string& out, const Node& node) {
  switch (node.kind) {
    case Node::Kind::scalar: out += node.raw; return;
    case Node::Kind::array:
      out.push_back('[');
      for (std::size_t k = 0; k < node.items.size(); ++k) {
        if (k > 0) out.push_back(',');
        write(out, node.items[k]);
      }
      out.push_back(']');
      return;
    case Node::Kind::object:
      out.push_back('{');
      for (std::size_t k = 0; k < node.items.size(); ++k) {
        if (k > 0) out.push_back(',');
        // The key goes out undecoded between new quotes, which restores its original text.
        out += '"' + node.keys[k] + "\":";
        write(out, node.items[k]);
      }
      out.push_back('}');
      return;
  }
}

}  // namespace

// With duplicate keys the first one counts. The pointer goes into items and is invalid once
// members are added or removed.
Node* Node::member(std::string_view key) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == key) return &items[k];
  }
  return nullptr;
}

bool Node::remove(std::string_view key) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == key) {
      // Both erasures use the same index to keep keys and values paired. A later duplicate of the
      // key stays.
      keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(k));
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(k));
      return true;
    }
  }
  return false;
}

std::optional<Node> parse_tree(std::string_view text) { return Parser(text).document(); }

std::string write_tree(const Node& node) {
  std::string out;
  write(out, node);
  return out;
}

std::optional<std::string_view> success_data(std::string_view response) {
  constexpr std::string_view kHead = "{\"data\":";
  constexpr std::string_view kTail = ",\"ok\":true}";
  // The length check comes first so that head and tail cannot overlap and the subtraction below
  // cannot wrap. The match is exact: other spacing or another member order gives no data.
  if (response.size() < kHead.size() + kTail.size() || response.substr(0, kHead.size()) != kHead ||
      response.substr(response.size() - kTail.size()) != kTail)
    return std::nullopt;
  return response.substr(kHead.size(), response.size() - kHead.size() - kTail.size());
}

std::optional<std::string_view> integer_member(std::string_view json, std::string_view key) {
  const std::string pattern = "\"" + std::string(key) + "\":";
  // Finds the first occurrence at any depth and looks no further if no digit follows it. For key
  // "n", {"n":12} gives "12", while {"n":-1} and {"n": 12} give nothing.
  const std::size_t at = json.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + pattern.size();
  std::size_t end = start;
  while (end < json.size() && json[end] >= '0' && json[end] <= '9') ++end;
  if (end == start) return std::nullopt;
  return json.substr(start, end - start);
}

}  // namespace bv::differential
