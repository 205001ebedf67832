/*
 * Words the faults of a record: unknown, duplicate or missing fields, and an array form of the
 * wrong length. The functions return bare strings without a position, so a caller that knows the
 * place in the text adds it.
 */
#include "bv/protocol/record_reader.h"

#include <charconv>

namespace bv {
namespace {

// A count's decimal digits, without a string of their own.
struct Count {
  // Twenty bytes hold the longest 64-bit count, 18446744073709551615. No terminator is written, so
  // the size is kept beside the digits.
  explicit Count(std::size_t value) : size(static_cast<std::size_t>(std::to_chars(text, text + 20, value).ptr - text)) {}
  // The view points into this object; the temporaries below last until the full expression around
  // joined ends.
  std::string_view view() const { return {text, size}; }
  char text[20];
  std::size_t size;
};

}  // namespace

void append_expected_names(std::string& out, std::span<const std::string_view> names) {
  if (names.empty()) {
    out += ", there are no fields";
    return;
  }
  // One name gives ", expected `a`", two give ", expected `a` or `b`", three give ", expected one
  // of `a`, `b`, `c`".
  out += names.size() > 2 ? ", expected one of " : ", expected ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += names.size() == 2 ? " or " : ", ";
    out += '`';
    out += names[k];
    out += '`';
  }
}

std::string unknown_field_message(std::string_view key, const RecordDesc& desc) {
  std::string message = joined({"unknown field `", key, "`"});
  append_expected_names(message, desc.fields);
  return message;
}

std::string duplicate_field_message(std::string_view key) { return joined({"duplicate field `", key, "`"}); }

std::string missing_field_message(std::string_view key) { return joined({"missing field `", key, "`"}); }

std::string too_few_values_message(std::size_t given, const RecordDesc& desc) {
  const std::size_t count = desc.fields.size();
  return joined({"invalid length ", Count(given).view(), ", expected ", desc.type_name, " with ",
                 Count(count).view(), count == 1 ? " element" : " elements"});
}

std::string too_many_values_message(std::size_t given, std::size_t field_count) {
  return joined({"invalid length ", Count(given).view(), ", expected ", Count(field_count).view(),
                 field_count == 1 ? " element in sequence" : " elements in sequence"});
}

}  // namespace bv
