#include "bv/protocol/config_reader.h"

#include "bv/protocol/field_cursor.h"

namespace bv {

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
