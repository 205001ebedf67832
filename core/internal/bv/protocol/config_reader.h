// Typed reading of the configuration document over either cursor.
#pragma once

#include <array>
#include <string_view>

#include "bv/engine/config.h"
#include "bv/protocol/record_reader.h"

namespace bv {

inline constexpr std::array<std::string_view, 8> kConfigFields = {
    "seed", "roles", "contexts", "learning_rate", "exploration", "temperature", "decay", "max_update"};
inline constexpr std::array<std::string_view, 2> kRoleFields = {"id", "actions"};

inline constexpr RecordDesc kConfigDesc{"struct Config", "struct Config", kConfigFields, 8,
                                        expected_fields<kConfigFields>()};
inline constexpr RecordDesc kRoleDesc{"struct Role", "struct Role", kRoleFields, 2, expected_fields<kRoleFields>()};

// Room for this many entries of a list is made at once when the cursor
// cannot tell the list's length: typical lists then need one allocation.
inline constexpr std::size_t kFirstIdentifierRoom = 16;
inline constexpr std::size_t kFirstRoleRoom = 8;

template <class Cursor>
Status read_owned_string(Cursor& cursor, std::string& out) {
  std::string_view text;
  BV_TRY(cursor.read_string(text));
  out.assign(text);
  return {};
}

template <class Cursor>
Status read_identifier_list(Cursor& cursor, std::vector<std::string>& out) {
  return read_list(
      cursor,
      [&]() -> Status {
        std::string_view text;
        BV_TRY(cursor.read_string(text));
        out.emplace_back(text);
        return {};
      },
      [&](std::size_t count) { out.reserve(count != 0 ? count : kFirstIdentifierRoom); });
}

template <class Cursor>
Status read_role(Cursor& cursor, Role& role) {
  return read_record(cursor, kRoleDesc, [&](std::size_t field) -> Status {
    if (field == 0) return read_owned_string(cursor, role.id);
    return read_identifier_list(cursor, role.actions);
  });
}

template <class Cursor>
Status read_config(Cursor& cursor, Config& config) {
  return read_record(cursor, kConfigDesc, [&](std::size_t field) -> Status {
    switch (field) {
      case 0: return cursor.read_u64(config.seed);
      case 1:
        return read_list(
            cursor, [&]() -> Status { return read_role(cursor, config.roles.emplace_back()); },
            [&](std::size_t count) { config.roles.reserve(count != 0 ? count : kFirstRoleRoom); });
      case 2: return read_identifier_list(cursor, config.contexts);
      case 3: return cursor.read_f64(config.learning_rate);
      case 4: return cursor.read_f64(config.exploration);
      case 5: return cursor.read_f64(config.temperature);
      case 6: return cursor.read_f64(config.decay);
      default: return cursor.read_f64(config.max_update);
    }
  });
}

// Reads a configuration of the usual shape (one object of the fields,
// identifiers without escapes, numbers without exponents) in one pass.
// Returns false for any other text, which only the general reader judges;
// `config` may then have changed.
bool read_usual_config(std::string_view text, Config& config);
namespace usual {
class Reader;
}
// The same for the configuration object at the reader's position, within a
// larger text.
bool read_usual_config(usual::Reader& in, Config& config);
// The general reader of configuration texts alone, which judges every text.
Result<Config> read_general_config_text(std::string_view text);

}  // namespace bv
