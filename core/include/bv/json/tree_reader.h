// TextReader::read_tree: one loop over the bytes of a whole value, with an
// explicit stack of open containers. Ordinary tokens are taken inline; every
// other step goes to the reader's general building blocks at the very same
// point, so each fault is found where and as they find it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "bv/json/reader.h"

namespace bv {

inline bool TextReader::push_plain_string() {
  const std::size_t content = i_ + 1;
  const std::size_t close = plain_run_end(text_, content);
  if (close == text_.size() || text_[close] != '"') return false;
  push(NodeKind::string, content, close - content);
  i_ = close + 1;
  return true;
}

inline bool TextReader::push_plain_literal() {
  // Four bytes compared at once: "null", "true", or "alse" after the "f".
  const auto four = [](const char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
  };
  const char c = text_[i_];
  const std::size_t size = c == 'f' ? 5 : 4;
  if (text_.size() - i_ < size) return false;
  const char* at = text_.data() + i_ + (size - 4);
  const char* word = c == 'n' ? "null" : c == 't' ? "true" : "alse";
  if (four(at) != four(word)) return false;
  push(c == 'n' ? NodeKind::null : c == 't' ? NodeKind::true_literal : NodeKind::false_literal, i_, size);
  i_ += size;
  return true;
}

// The end of the run of digits from p: eight bytes at a time while eight
// remain (a byte is a digit when it is at least '0' and adding 0x46 leaves
// it below 0x80, the two tests made on all eight lanes at once), then byte by
// byte.
inline const char* digits_end(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  while (end - p >= 8) {
    std::uint64_t block;
    std::memcpy(&block, p, 8);
    const std::uint64_t not_digit = ((block - kOnes * '0') | (block + kOnes * 0x46)) & (kOnes * 0x80);
    if (not_digit != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return p + std::countr_zero(not_digit) / 8;
      }
      break;
    }
    p += 8;
  }
  while (p < end && *p >= '0' && *p <= '9') ++p;
  return p;
}

inline bool TextReader::push_plain_number() {
  // Numbers of ordinary size only: short integers, and doubles whose
  // exponent keeps them far from the range limit.
  const char* const begin = text_.data();
  const char* const end = begin + text_.size();
  const char* p = begin + i_;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end || !is_json_digit(*p)) return false;
  const char* digits = p;
  if (*p == '0') {
    ++p;
    if (p < end && is_json_digit(*p)) return false;
  } else {
    p = digits_end(p, end);
  }
  const std::ptrdiff_t integer_digits = p - digits;
  bool real = false;
  if (p < end && *p == '.') {
    real = true;
    ++p;
    if (p == end || !is_json_digit(*p)) return false;
    p = digits_end(p, end);
  }
  int exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    real = true;
    ++p;
    bool negative_exponent = false;
    if (p < end && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
    const char* exponent_digits = p;
    while (p < end && is_json_digit(*p)) {
      if (p - exponent_digits == 3) return false;  // a long exponent: the general step decides
      exponent = exponent * 10 + (*p++ - '0');
    }
    if (p == exponent_digits) return false;
    if (negative_exponent) exponent = -exponent;
  }
  NodeKind kind = NodeKind::real;
  if (!real) {
    if (integer_digits > 18) return false;
    if (!negative) {
      kind = NodeKind::unsigned_integer;
    } else if (*digits != '0') {
      kind = NodeKind::signed_integer;
    }
  } else if (integer_digits + exponent >= 308) {
    return false;
  }
  const std::size_t start = i_;
  i_ = static_cast<std::size_t>(p - begin);
  push(kind, start, i_ - start);
  return true;
}

inline Status TextReader::read_tree() {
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
        if (!push_plain_string()) BV_TRY(push_string());
        goto after_value;
      case '[': {
        const std::size_t at = i_;
        BV_TRY(enter_container());
        open_object[static_cast<std::size_t>(depth)] = false;
        open[depth++] = static_cast<std::uint32_t>(nodes.size());
        push(NodeKind::array, at, 0);
        bool more = true;
        if (i_ >= text_.size() || static_cast<unsigned char>(text_[i_]) <= ' ' || text_[i_] == ']') {
          BV_TRY(first_element(more));
        }
        if (!more) goto closed;
        goto value;
      }
      case '{': {
        const std::size_t at = i_;
        BV_TRY(enter_container());
        open_object[static_cast<std::size_t>(depth)] = true;
        open[depth++] = static_cast<std::uint32_t>(nodes.size());
        push(NodeKind::object, at, 0);
        if (i_ < text_.size() && text_[i_] == '"') goto key;
        bool more = false;
        BV_TRY(first_member(more));
        if (!more) goto closed;
        goto key;
      }
      default: {
        if (c == 'n' || c == 't' || c == 'f' ? push_plain_literal() : push_plain_number()) goto after_value;
        const std::size_t start = i_;
        NodeKind kind = NodeKind::null;
        BV_TRY(parse_scalar(kind));
        push(kind, start, i_ - start);
        goto after_value;
      }
    }
  }

key: {
  // At the opening quote of a member's key.
  if (!push_plain_string()) BV_TRY(push_string());
  if (i_ < text_.size() && text_[i_] == ':') {
    ++i_;
  } else {
    BV_TRY(member_colon());
  }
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
