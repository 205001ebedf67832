/*
 * Writes a configuration as JSON by walking its field table: each member goes to the write_value
 * overload for its type, and roles and lists call those overloads again for what they hold.
 */
#include "bv/protocol/documents_writer.h"
#include "bv/engine/config.h"
#include "bv/json/writer.h"
#include "bv/protocol/config_reader.h"
#include "bv/protocol/record_writer.h"

namespace bv {
namespace {

void write_value(JsonWriter& out, std::uint64_t value) { out.uint(value); }
void write_value(JsonWriter& out, double value) { out.real(value); }
void write_value(JsonWriter& out, const std::string& text) { out.string(text); }
// Declared ahead so that the Role overload can reach it for list members.
template <class T>
void write_value(JsonWriter& out, const std::vector<T>& list);

void write_value(JsonWriter& out, const Role& role) {
  write_table_record<kRoleTable>(out, role, [&](const auto& member) { write_value(out, member); });
}

template <class T>
void write_value(JsonWriter& out, const std::vector<T>& list) {
  out.put('[');
  // An empty list comes out as [].
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k > 0) out.put(',');
    write_value(out, list[k]);
  }
  out.put(']');
}

}  // namespace

void write_config(JsonWriter& out, const Config& config) {
  write_table_record<kConfigTable>(out, config, [&](const auto& member) { write_value(out, member); });
}

}  // namespace bv
