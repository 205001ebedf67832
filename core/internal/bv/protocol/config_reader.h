// The fields of the configuration and of a role, the one table each that
// both readers of configurations are made from.
#pragma once

#include <string_view>
#include <tuple>

#include "bv/engine/config.h"
#include "bv/protocol/record_reader.h"

namespace bv {

inline constexpr std::tuple kConfigTable{
    Field<Config, std::uint64_t>{"seed", &Config::seed},
    Field<Config, std::vector<Role>>{"roles", &Config::roles},
    Field<Config, std::vector<std::string>>{"contexts", &Config::contexts},
    Field<Config, double>{kParameterFields[0].name, kParameterFields[0].member},
    Field<Config, double>{kParameterFields[1].name, kParameterFields[1].member},
    Field<Config, double>{kParameterFields[2].name, kParameterFields[2].member},
    Field<Config, double>{kParameterFields[3].name, kParameterFields[3].member},
    Field<Config, double>{kParameterFields[4].name, kParameterFields[4].member},
};
inline constexpr std::tuple kRoleTable{
    Field<Role, std::string>{"id", &Role::id},
    Field<Role, std::vector<std::string>>{"actions", &Role::actions},
};

// Reads a configuration document straight from text: the plain reader
// first, and when it declines, the full reader from the first byte. Faults
// carry the " at line L column C" suffix; the caller adds any prefix.
Result<Config> read_config_text(std::string_view text);

inline constexpr RecordDesc kConfigDesc = record_desc<kConfigTable>("struct Config");
inline constexpr RecordDesc kRoleDesc = record_desc<kRoleTable>("struct Role");

// Reads a plain configuration (one object of the fields, identifiers without
// escapes, plain numbers) in one pass. Returns false for any other text,
// faulty or not; `config` may then have changed.
bool read_plain_config(std::string_view text, Config& config);
namespace plain {
class Reader;
}
// The same for the configuration object at the reader's position, within a
// larger text.
bool read_plain_config(plain::Reader& in, Config& config);
// The full reader of configuration texts alone, which judges every text.
Result<Config> read_full_config_text(std::string_view text);

}  // namespace bv
