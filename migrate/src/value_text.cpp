/*
 * Writes a parsed JSON value back as compact text, recursing into arrays and objects while
 * appending to one shared string, and looks up object members by a linear scan. An object's names
 * lie in `keys` and its values in `items`, paired by index, and both the writing and the lookup
 * lean on that.
 */
#include "value_text.h"

#include "bv/json/writer.h"

namespace bv::migrate {

void append_value(std::string& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::null: out += "null"; return;
    case Value::Kind::boolean: out += value.boolean ? "true" : "false"; return;
    case Value::Kind::unsigned_integer: out += std::to_string(value.unsigned_integer); return;
    case Value::Kind::signed_integer: out += std::to_string(value.signed_integer); return;
    case Value::Kind::real: append_double(out, value.real); return;
    case Value::Kind::string: append_json_string(out, value.text); return;
    case Value::Kind::array:
      out += '[';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        append_value(out, value.items[i]);
      }
      out += ']';
      return;
    case Value::Kind::object:
      out += '{';
      // Counts by `items` but reads `keys` at the same index, so `keys` must be at least as long.
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, value.keys[i]);
        out += ':';
        append_value(out, value.items[i]);
      }
      out += '}';
      return;
  }
}

std::string value_text(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

// The pointer leads into `object`, so it must not outlive it or a change to its items.
const Value* member(const Value& object, std::string_view key) {
  if (object.kind != Value::Kind::object) return nullptr;
  for (std::size_t i = 0; i < object.keys.size(); ++i)
    if (object.keys[i] == key) return &object.items[i];
  return nullptr;
}

}  // namespace bv::migrate
