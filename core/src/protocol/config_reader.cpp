// The readers of configuration texts. Configurations in the shape hosts
// write them (one object with the eight fields, roles as objects,
// identifiers without escapes, numbers not near a double's range) are read
// in one pass by the plain reader; any other, a faulty one included, is
// declined whole and left to the full reader, which places every fault by
// line and column.
#include "bv/protocol/config_reader.h"

#include <string>
#include <string_view>
#include <vector>

#include "bv/protocol/field_cursor.h"
#include "bv/protocol/plain_reader.h"

namespace bv {
namespace {

using PlainReader = plain::Reader;

// Room for this many entries of a list is made at once: typical lists then
// need one allocation.
constexpr std::size_t kFirstIdentifierRoom = 16;
constexpr std::size_t kFirstRoleRoom = 8;

// A field's value by the type it goes into.
template <class Value>
bool read_plain_value(PlainReader& in, Value& out) {
  return in.read(out);
}
bool read_plain_value(PlainReader& in, Role& role);

bool read_plain_value(PlainReader& in, std::vector<std::string>& out) {
  out.reserve(kFirstIdentifierRoom);
  return in.take('[') && plain::read_elements(in, [&] {
           std::string_view name;
           if (!in.read(name)) return false;
           out.emplace_back(name);
           return true;
         });
}

bool read_plain_value(PlainReader& in, Role& role) {
  return in.take('{') &&
         plain::read_table_members<kRoleTable>(in, role, [&](auto& member) { return read_plain_value(in, member); });
}

bool read_plain_value(PlainReader& in, std::vector<Role>& out) {
  out.reserve(kFirstRoleRoom);
  return in.take('[') && plain::read_elements(in, [&] { return read_plain_value(in, out.emplace_back()); });
}

}  // namespace

bool read_plain_config(std::string_view text, Config& config) {
  PlainReader in(text);
  return read_plain_config(in, config) && in.finish();
}

bool read_plain_config(plain::Reader& in, Config& config) {
  return in.take('{') && plain::read_table_members<kConfigTable>(
                             in, config, [&](auto& member) { return read_plain_value(in, member); });
}

Result<Config> read_config_text(std::string_view text) {
  if (Config config; read_plain_config(text, config)) return config;
  return read_full_config_text(text);
}

Status read_value(FieldCursor& cursor, Config& out) {
  return read_table_record<kConfigTable>(cursor, kConfigDesc, out, [&](auto& member) { return read_value(cursor, member); });
}

Status read_value(FieldCursor& cursor, Role& out) {
  return read_table_record<kRoleTable>(cursor, kRoleDesc, out, [&](auto& member) { return read_value(cursor, member); });
}

Result<Config> read_full_config_text(std::string_view text) {
  std::string strings;
  TextReader reader(text);
  FieldCursor cursor(reader, strings, FieldFaults::placed);
  Config config;
  Status read = read_value(cursor, config);
  if (read.ok()) read = reader.finish();
  if (!read.ok()) return std::move(read).error();
  return config;
}

}  // namespace bv
