#include "bv/protocol/record_reader.h"

#include <charconv>

namespace bv {
namespace {

// A count's decimal digits, without a string of their own.
struct Count {
  explicit Count(std::size_t value) : size(static_cast<std::size_t>(std::to_chars(text, text + 20, value).ptr - text)) {}
  std::string_view view() const { return {text, size}; }
  char text[20];
  std::size_t size;
};

}  // namespace

std::string unknown_field_message(std::string_view key, const RecordDesc& desc) {
  return joined({"unknown field `", key, "`", desc.expected});
}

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
