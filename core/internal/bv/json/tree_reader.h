// TextReader::parse_value: one loop over the bytes of a whole value, with an
// explicit stack of open containers. Ordinary tokens are taken inline; every
// other step goes to the reader's general building blocks at the very same
// point, so each fault is found where and as they find it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "bv/json/lexer.h"
#include "bv/json/reader.h"

namespace bv {

[[gnu::always_inline]] inline Status TextReader::push_string() {
  const std::size_t quote = i_;
  std::string_view content;
  BV_TRY(parse_string(document_->arena, content));
  // A string without escapes is the text's own bytes, just after the quote.
  const bool escaped = content.data() != text_.data() + quote + 1;
  const char* const base = escaped ? document_->arena.data() : text_.data();
  push(escaped ? NodeKind::escaped_string : NodeKind::string, static_cast<std::size_t>(content.data() - base),
       content.size());
  return {};
}

inline Status TextReader::parse_value() {
  NodeList& nodes = document_->nodes;
  // Open containers: their node indexes; containers the caller opened count
  // against the nesting limit too.
  std::array<std::uint32_t, kMaxDepth> open;
  std::array<bool, kMaxDepth> open_object;  // whether each open container is an object
  int depth = 0;
  const auto in_object = [&] { return open_object[static_cast<std::size_t>(depth - 1)]; };

  // Each state ends by jumping to the next: a value, a key, or what follows a value.
value:
  skip_space();
  if (at_end()) return fault_reached("EOF while parsing a value");
  {
    const char c = text_[i_];
    switch (c) {
      case '"':
        BV_TRY(push_string());
        goto after_value;
      case '[':
      case '{': {
        const bool object = c == '{';
        const std::size_t at = i_;
        BV_TRY(enter_container());
        open_object[static_cast<std::size_t>(depth)] = object;
        open[depth++] = static_cast<std::uint32_t>(nodes.size());
        push(object ? NodeKind::object : NodeKind::array, at, 0);
        // A key's quote, or a value's first byte, straight after the bracket
        // needs no general step.
        const bool direct = i_ < text_.size() && (object ? text_[i_] == '"'
                                                         : static_cast<unsigned char>(text_[i_]) > ' ' && text_[i_] != ']');
        bool more = true;
        if (!direct) BV_TRY(object ? first_member(more) : first_element(more));
        if (!more) goto closed;
        if (object) goto key;
        goto value;
      }
      default: {
        // A whole literal or a plain number is taken at once.
        const std::size_t start = i_;
        NodeKind kind = NodeKind::null;
        PlainNumber number;
        if (c == 'n' || c == 't' || c == 'f') {
          i_ += scan_plain_literal(text_, i_, kind);
        } else if (scan_plain_number(text_.data() + i_, text_.data() + text_.size(), number)) {
          kind = number.kind;
          i_ = static_cast<std::size_t>(number.end - text_.data());
        }
        if (i_ == start) BV_TRY(parse_scalar(kind));
        push(kind, start, i_ - start);
        goto after_value;
      }
    }
  }

key: {
  // At the opening quote of a member's key.
  BV_TRY(push_string());
  BV_TRY(member_colon());
  goto value;
}

after_value:
  if (depth == 0) return {};
  {
    // The usual separators first; anything else goes to the general step.
    bool more = false;
    if (in_object()) {
      if (i_ + 1 < text_.size() && text_[i_] == ',' && text_[i_ + 1] == '"') {
        ++i_;
        goto key;
      }
      if (i_ < text_.size() && text_[i_] == '}') {
        ++i_;
        goto closed;
      }
      BV_TRY(next_member(more));
      if (more) goto key;
    } else {
      if (i_ + 1 < text_.size() && text_[i_] == ',' && static_cast<unsigned char>(text_[i_ + 1]) > ' ' &&
          text_[i_ + 1] != ']') {
        ++i_;
        goto value;
      }
      if (i_ < text_.size() && text_[i_] == ']') {
        ++i_;
        goto closed;
      }
      BV_TRY(next_element(more));
      if (more) goto value;
    }
  }

closed:
  nodes[open[--depth]].extent = static_cast<std::uint32_t>(nodes.size());
  leave_container();
  goto after_value;
}

}  // namespace bv
