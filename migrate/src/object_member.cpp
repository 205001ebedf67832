/*
 * Scans the keys in order and returns the item at the matching position, without copying it.
 */
#include "object_member.h"

namespace bv::migrate {

const Value* member(const Value& object, std::string_view key) {
  if (object.kind != Value::Kind::object) return nullptr;
  for (std::size_t i = 0; i < object.keys.size(); ++i)
    if (object.keys[i] == key) return &object.items[i];
  return nullptr;
}

}  // namespace bv::migrate
