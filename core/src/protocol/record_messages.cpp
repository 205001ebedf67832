#include "bv/protocol/record_reader.h"

namespace bv {

namespace {
void append_quoted(std::string& message, std::string_view name) {
  message += '`';
  message += name;
  message += '`';
}
}  // namespace

std::string unknown_field_message(std::string_view key, std::span<const std::string_view> fields) {
  std::string message;
  message.reserve(64 + key.size() + 4 * fields.size() + fields.size() * 12);
  message += "unknown field ";
  append_quoted(message, key);
  if (fields.empty()) return message += ", there are no fields";
  message += ", expected ";
  if (fields.size() > 2) message += "one of ";
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) message += fields.size() == 2 ? " or " : ", ";
    append_quoted(message, fields[k]);
  }
  return message;
}

std::string too_few_values_message(std::size_t given, const RecordDesc& desc) {
  const std::size_t count = desc.fields.size();
  return joined({"invalid length ", std::to_string(given), ", expected ", desc.length_name, " with ",
                 std::to_string(count), count == 1 ? " element" : " elements"});
}

std::string too_many_values_message(std::size_t given, std::size_t field_count) {
  return joined({"invalid length ", std::to_string(given), ", expected ", std::to_string(field_count),
                 field_count == 1 ? " element in sequence" : " elements in sequence"});
}

}  // namespace bv
